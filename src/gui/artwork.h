#pragma once

#include <QIcon>
#include <QPixmap>

namespace tonegate {

// Pictures the program draws for itself: the tray icons (idle, frame received, transmitting),
// the window icon and the picture of the about box.
QIcon TrayIcon(int state);
QIcon ProgramIcon();
QPixmap AboutPicture();

}  // namespace tonegate
