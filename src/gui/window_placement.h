#pragma once

#include <QList>
#include <QRect>

namespace tonegate {

// Where a window stored at `frame` opens among the screens' available areas (the primary one
// first): where it was while its title bar can still be grabbed on some screen; otherwise, say
// after a monitor has gone, centred on the primary screen and no larger than it.
QRect PlaceOnScreens(const QRect& frame, const QList<QRect>& screens);

}  // namespace tonegate
