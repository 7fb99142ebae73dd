#include "app/run_window.h"

#include <QApplication>

#include "gui/main_window.h"
#include "gui/message_presenter.h"

namespace tonegate {

int RunWindow(int& argc, char** argv, const Options& options) {
  QApplication application(argc, argv);
  application.setApplicationName(QStringLiteral("Tonegate"));
  // Matches the installed desktop entry, so desktops show the window under its menu entry.
  QGuiApplication::setDesktopFileName(QStringLiteral(TONEGATE_DESKTOP_ID));
  // Hidden in the tray, the window is no reason to stop when a message box closes.
  QApplication::setQuitOnLastWindowClosed(false);
  BoxPresenter messages;
  TForm1 window(messages);
  Station station(options, window);
  window.Attach(station.Tnc());
  station.AdviseOnSound("Choose the capture device in Settings > Devices.",
                        "Choose the playback device in Settings > Devices.");
  const std::unique_ptr<QSocketNotifier> signalNotifier = QuitOnSignals(application);
  station.QuitAfterInput(application);
  window.Start();
  window.show();
  const int result = application.exec();
  window.Shutdown();
  return result;
}

}  // namespace tonegate
