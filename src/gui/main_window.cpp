/*
 * Builds the main window's widgets and menus, connects them to the engine and implements the UI
 * port through which the engine reports back. The constructor creates the widgets without an
 * engine; Attach must follow to set the engine and create the dialogs, and Start then runs the
 * engine's start-up and copies the settings into the window. User actions flow into the settings
 * or into engine calls: a waterfall press or drag sets the frequency box, whose change tunes the
 * engine and redraws the markers. Geometry changes are coalesced into one queued store, and
 * minimising or hiding to the tray can suspend the waterfall.
 */
#include "gui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "base/round.h"
#include "engine/engine.h"
#include "gui/about_dialog.h"
#include "gui/artwork.h"
#include "gui/calibration_dialog.h"
#include "gui/mixer.h"
#include "gui/modem_dialog.h"
#include "gui/monitor_view.h"
#include "gui/qt_text.h"
#include "gui/settings_dialog.h"
#include "gui/waterfall_strip.h"
#include "gui/window_placement.h"

namespace tonegate {
namespace {

// Fixed height of the top bar and of each group frame in it.
constexpr int kTopBarHeight = 33;
// Room for the level meter beside the classic controls of a channel.
constexpr int kChannelGroupWidth = 305;
constexpr int kCommonGroupWidth = 292;

// The number of titles sets the status table's column count.
const QStringList kStatusColumnTitles{"MyCall",     "DestCall",  "Status",     "Sent pkts",
                                      "Sent bytes", "Rcvd pkts", "Rcvd bytes", "Rcvd FC",
                                      "CPS TX",     "CPS RX",    "Direction"};

// The primary screen's available area comes first, then each other screen's, so the list starts
// with the primary one whenever there is one.
QList<QRect> AvailableScreens() {
  QList<QRect> screens;
  if (const QScreen* primary = QGuiApplication::primaryScreen()) screens.append(primary->availableGeometry());
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (screen != QGuiApplication::primaryScreen()) screens.append(screen->availableGeometry());
  }
  return screens;
}

}  // namespace

// Only widgets are built here; whatever needs the engine waits for Attach, which is why the
// threshold and "Hold pointers" handlers check engine_.
TForm1::TForm1(MessagePresenter& messages, QWidget* parent)
    : QMainWindow(parent), messages_(messages), palette_(BuildPalette()) {
  setWindowIcon(ProgramIcon());
  setWindowTitle(QStringLiteral("Tonegate"));

  topBar_ = new QFrame;
  topBar_->setFixedHeight(kTopBarHeight);
  // Small type, so the longest modem names fit the fixed-width channel groups.
  QFont barFont = topBar_->font();
  barFont.setPointSize(8);
  topBar_->setFont(barFont);
  auto* bar = new QHBoxLayout(topBar_);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->setSpacing(0);
  groups_[1] = BuildChannelGroup(1);
  groups_[2] = BuildChannelGroup(2);
  commonGroup_ = BuildCommonGroup();
  bar->addWidget(groups_[1]);
  bar->addWidget(groups_[2]);
  bar->addWidget(commonGroup_);
  // Keeps the fixed-size groups packed to the left when the window is wider.
  bar->addStretch(1);

  monitor_ = new MonitorView;

  // One row to start with; ShowStatusTable resizes it to the rows it gets.
  statusTable_ = new QTableWidget(1, static_cast<int>(kStatusColumnTitles.size()));
  statusTable_->setHorizontalHeaderLabels(kStatusColumnTitles);
  statusTable_->verticalHeader()->hide();
  statusTable_->verticalHeader()->setDefaultSectionSize(kStatusRowHeight);
  statusTable_->horizontalHeader()->setDefaultSectionSize(68);
  statusTable_->horizontalHeader()->setFixedHeight(kStatusRowHeight + 2);
  statusTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  statusTable_->setSelectionMode(QAbstractItemView::NoSelection);
  statusTable_->setFocusPolicy(Qt::NoFocus);
  // Keeps the table's usable width constant whether or not its rows overflow the fixed height.
  statusTable_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  statusTable_->setFixedHeight(kStatusTableHeight);

  // Each strip's signals carry their channel through the lambda captures; Released clears the drag
  // flag, so drags are ignored until the next press.
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    strips_[channel] = new WaterfallStrip;
    connect(strips_[channel], &WaterfallStrip::Pressed, this,
            [this, channel](int x) { StripPressed(channel, x); });
    connect(strips_[channel], &WaterfallStrip::Dragged, this,
            [this, channel](int x) { StripDragged(channel, x); });
    connect(strips_[channel], &WaterfallStrip::Released, this,
            [this, channel] { dragging_[channel] = false; });
  }

  auto* central = new QWidget;
  auto* panes = new QVBoxLayout(central);
  panes->setContentsMargins(0, 0, 0, 0);
  panes->setSpacing(0);
  panes->addWidget(topBar_);
  // The monitor takes all height left over; the other panes keep their own sizes.
  panes->addWidget(monitor_, 1);
  panes->addWidget(statusTable_);
  panes->addWidget(strips_[1]);
  panes->addWidget(strips_[2]);
  // Takes the room the monitor leaves when it is hidden, so the other panes stay at the top.
  panes->addStretch(0);
  setCentralWidget(central);

  // Must come after the monitor exists, because the menus connect to it and take its copy action.
  BuildMenus();
  BuildTray();
}

TForm1::~TForm1() = default;

QFrame* TForm1::BuildChannelGroup(int channel) {
  auto* group = new QFrame;
  group->setFrameShape(QFrame::StyledPanel);
  group->setFixedSize(kChannelGroupWidth, kTopBarHeight);
  auto* layout = new QHBoxLayout(group);
  layout->setContentsMargins(3, 2, 3, 2);
  layout->setSpacing(3);
  layout->addWidget(new QLabel(channel == 1 ? QStringLiteral("A:") : QStringLiteral("B:")));

  auto* selector = new QComboBox;
  for (const std::string& name : SortedModemNames()) selector->addItem(Text(name));
  selector->setFocusPolicy(Qt::ClickFocus);
  // Key presses and wheel turns on the selector are handled in eventFilter.
  selector->installEventFilter(this);
  selector->setMinimumContentsLength(14);
  selector->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // activated fires only on a user's choice, so setCurrentText in ModemApplied does not call
  // ModemChosen back.
  connect(selector, &QComboBox::activated, this, [this, channel] { ModemChosen(channel); });
  selectors_[channel] = selector;
  layout->addWidget(selector, 1);

  auto* box = new QSpinBox;
  box->setRange(1, 24000);
  // Set before the connection below, so the initial value tunes nothing. Later programmatic
  // setValue calls (from the strips and ModemApplied) do emit valueChanged, which is how they
  // reach the engine's Tune.
  box->setValue(1700);
  box->setFixedWidth(56);
  connect(box, &QSpinBox::valueChanged, this,
          [this, channel](int value) { FrequencyBoxChanged(channel, value); });
  frequencyBoxes_[channel] = box;
  layout->addWidget(box);

  meters_[channel] = new LevelMeter;
  layout->addWidget(meters_[channel]);

  lamps_[channel] = new DcdLamp;
  lamps_[channel]->setToolTip(channel == 1 ? QStringLiteral("DCD ch. A") : QStringLiteral("DCD ch. B"));
  layout->addWidget(lamps_[channel]);
  return group;
}

QFrame* TForm1::BuildCommonGroup() {
  auto* group = new QFrame;
  group->setFrameShape(QFrame::StyledPanel);
  group->setFixedSize(kCommonGroupWidth, kTopBarHeight);
  auto* layout = new QHBoxLayout(group);
  layout->setContentsMargins(4, 0, 4, 0);
  layout->setSpacing(4);
  layout->addWidget(new QLabel(QStringLiteral("DCD threshold")));
  threshold_ = new QSlider(Qt::Horizontal);
  threshold_->setRange(0, 100);
  threshold_->setTickInterval(10);
  threshold_->setTickPosition(QSlider::TicksBothSides);
  threshold_->setPageStep(10);
  connect(threshold_, &QSlider::valueChanged, this, [this](int value) {
    // Writes straight into the live settings; before Attach the value only stays on the slider.
    if (engine_) engine_->MutableConfig().DCDThreshold = static_cast<std::uint16_t>(value);
  });
  layout->addWidget(threshold_, 1);
  holdPointers_ = new QCheckBox(QStringLiteral("Hold pointers"));
  connect(holdPointers_, &QCheckBox::toggled, this, [this](bool on) {
    if (engine_) engine_->MutableConfig().HoldPnt = on;
  });
  layout->addWidget(holdPointers_);
  return group;
}

void TForm1::BuildMenus() {
  QMenu* settings = menuBar()->addMenu(QStringLiteral("&Settings"));
  connect(settings->addAction(QStringLiteral("&Output volume")), &QAction::triggered, this,
          [this] { StartMixer(MixerView::kPlayback); });
  connect(settings->addAction(QStringLiteral("&Input Volume")), &QAction::triggered, this,
          [this] { StartMixer(MixerView::kCapture); });
  settings->addSeparator();
  connect(settings->addAction(QStringLiteral("&Devices")), &QAction::triggered, this,
          &TForm1::OpenDeviceSettings);
  connect(settings->addAction(QStringLiteral("&Modems")), &QAction::triggered, this,
          &TForm1::OpenModemSettings);
  settings->addSeparator();
  quit_ = settings->addAction(QStringLiteral("&Quit"));
  quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(quit_, &QAction::triggered, this, &TForm1::Quit);

  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  // All four view items share one handler, which reads every item's check state, not only the one
  // toggled.
  const auto item = [&](const char* text) {
    QAction* action = view->addAction(QString::fromLatin1(text));
    action->setCheckable(true);
    connect(action, &QAction::toggled, this, &TForm1::ViewItemToggled);
    return action;
  };
  viewFirst_ = item("&First waterfall");
  viewSecond_ = item("&Second waterfall");
  viewTable_ = item("Status &table");
  viewMonitor_ = item("&Monitor");
  view->addSeparator();
  connect(view->addAction(QStringLiteral("Fo&nt Settings")), &QAction::triggered, this, &TForm1::ChooseFont);

  QAction* clear = menuBar()->addAction(QStringLiteral("&Clear monitor"));
  clear->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  connect(clear, &QAction::triggered, monitor_, &QPlainTextEdit::clear);
  connect(menuBar()->addAction(QStringLiteral("Ca&libration")), &QAction::triggered, this,
          [this] { calibration_->exec(); });
  connect(menuBar()->addAction(QStringLiteral("&About")), &QAction::triggered, this,
          [this] { about_->exec(); });
  // The monitor gives up the focus with every new line, so its copy key works from the whole window.
  addAction(monitor_->CopyTextAction());
}

void TForm1::BuildTray() {
  // Without a tray to return from, minimising keeps the window on the task bar.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  tray_ = new QSystemTrayIcon(TrayIcon(kTrayIdle), this);
  tray_->setToolTip(QStringLiteral("AX.25 Tonegate"));
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) RestoreFromTray();
  });
  // Some desktops' trays offer nothing but a menu.
  trayMenu_ = new QMenu(this);
  // Its text is set just before the menu appears, from the window's visibility at that moment.
  QAction* showHide = trayMenu_->addAction(QString());
  connect(trayMenu_, &QMenu::aboutToShow, this, [this, showHide] {
    showHide->setText(isVisible() && !isMinimized() ? QStringLiteral("&Hide") : QStringLiteral("&Show"));
  });
  connect(showHide, &QAction::triggered, this, [this] {
    if (isVisible() && !isMinimized()) {
      HideToTray();
    } else {
      RestoreFromTray();
    }
  });
  trayMenu_->addSeparator();
  connect(trayMenu_->addAction(QStringLiteral("&Quit")), &QAction::triggered, this, &TForm1::Quit);
  tray_->setContextMenu(trayMenu_);
  tray_->show();
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void TForm1::Attach(Engine& engine) {
  // The dialogs need the engine, so they are created here instead of in the constructor.
  engine_ = &engine;
  about_ = new TForm2(this);
  settingsDialog_ = new TForm3(engine, messages_, this);
  connect(settingsDialog_, &TForm3::Applied, this, [this](bool ratesApplied) {
    // The scale is redrawn only when the dialog reports that the rates were applied; channel B's
    // group is shown or hidden after every apply.
    if (ratesApplied) DrawScale();
    ShowChannelB();
  });
  modemDialog_ = new TForm5(engine, messages_, this);
  calibration_ = new TForm6(engine, this);
}

void TForm1::Start() {
  // The engine's start-up comes first, so the window's state below is taken from the settings it
  // holds after starting.
  engine_->Start();
  ApplyWindowSettings();
  ShowChannelB();
  // LayoutPanes reads the View flags, while the check marks set in ApplyWindowSettings come from
  // the Window flags; both come from the settings.
  LayoutPanes();
  DrawScale();
  DrawMarkers(1);
  DrawMarkers(2);
}

void TForm1::ApplyWindowSettings() {
  const Settings& s = engine_->Config();
  const QRect frame =
      PlaceOnScreens(QRect(s.Window.Left, s.Window.Top, s.Window.Width, s.Window.Height), AvailableScreens());
  move(frame.topLeft());
  resize(frame.size());
  // Maximised only after the move and resize, so the stored normal geometry is kept for when the
  // window is restored.
  if (s.Window.Maximized) setWindowState(windowState() | Qt::WindowMaximized);
  // The check marks come from the file; their toggles must not run the layout before it exists.
  for (QAction* action : {viewFirst_, viewSecond_, viewTable_, viewMonitor_}) action->blockSignals(true);
  viewFirst_->setChecked(s.Window.Waterfall1);
  viewSecond_->setChecked(s.Window.Waterfall2);
  viewTable_->setChecked(s.Window.StatTable);
  viewMonitor_->setChecked(s.Window.Monitor);
  for (QAction* action : {viewFirst_, viewSecond_, viewTable_, viewMonitor_}) action->blockSignals(false);
  // This and the slider's setValue below emit their signals, which write the same values back into
  // the settings.
  holdPointers_->setChecked(s.HoldPnt);
  QFont font(Text(s.Font.Name));
  // A stored size of 0 or less falls back to 9 points.
  font.setPointSize(s.Font.Size > 0 ? s.Font.Size : 9);
  monitor_->setFont(font);
  monitor_->SetLineLimit(s.NRMonitorLines);
  threshold_->setValue(s.DCDThreshold);
}

void TForm1::GeometryChanged() {
  // Coalesces a burst of move, resize and state events: the first queues one StoreGeometry, and
  // later calls return until it has run.
  if (geometryPending_) return;
  geometryPending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        geometryPending_ = false;
        StoreGeometry();
      },
      Qt::QueuedConnection);
}

void TForm1::StoreGeometry() {
  // Minimised (or hidden in the tray) the window keeps the geometry it will come back with.
  if (engine_ == nullptr || isMinimized()) return;
  WindowSettings& w = engine_->MutableConfig().Window;
  w.Maximized = isMaximized();
  // A maximised window comes back maximised; its size and position for later are the normal ones.
  if (isMaximized() || isFullScreen()) return;
  w.Left = x();
  w.Top = y();
  w.Width = width();
  w.Height = height();
}

void TForm1::Shutdown() {
  // Runs once: later calls, such as a close after Quit, return here.
  if (shutDown_ || engine_ == nullptr) return;
  // Set before the engine's shutdown so ShowMessage waits for the user on anything reported while
  // shutting down.
  shutDown_ = true;
  // Stored first so the settings written during shutdown carry the last geometry.
  StoreGeometry();
  engine_->Shutdown();
  if (tray_) tray_->hide();
}

void TForm1::Quit() {
  // Goes through close() so every way of quitting runs closeEvent and its shutdown.
  close();
}

void TForm1::closeEvent(QCloseEvent* event) {
  Shutdown();
  event->accept();
  // Ends the application outright instead of waiting for the last window to close.
  QApplication::quit();
}

void TForm1::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  GeometryChanged();
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  GeometryChanged();
}

void TForm1::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Geometry and waterfall suspension need the engine; other change events stop here.
  if (event->type() != QEvent::WindowStateChange || engine_ == nullptr) return;
  GeometryChanged();
  if (isMinimized()) {
    // The waterfall is suspended only when the StopWF setting asks for it, and always resumed when
    // the window is no longer minimised.
    if (engine_->Config().StopWF) engine_->SetWaterfallSuspended(true);
    // With a tray, the minimised window is also hidden, deferred until this state-change event has
    // been handled.
    if (tray_) QTimer::singleShot(0, this, &QWidget::hide);
  } else {
    engine_->SetWaterfallSuspended(false);
  }
}

// StoreGeometry skips minimised windows, so Maximized still holds the state from before
// minimising.
void TForm1::RestoreFromTray() {
  // A window minimised while maximised comes back maximised.
  if (engine_->Config().Window.Maximized) {
    showMaximized();
  } else {
    showNormal();
  }
  raise();
  activateWindow();
  engine_->SetWaterfallSuspended(false);
}

// Hides without minimising, so changeEvent does not run; the waterfall is suspended here under the
// same StopWF rule.
void TForm1::HideToTray() {
  if (engine_->Config().StopWF) engine_->SetWaterfallSuspended(true);
  hide();
}

// ---------------------------------------------------------------------------------------------
// Layout

void TForm1::ShowChannelB() {
  // Only channel B's top-bar group is affected; its waterfall follows the View flags in
  // LayoutPanes.
  groups_[2]->setVisible(engine_->Config().DualChan);
}

void TForm1::LayoutPanes() {
  const ViewFlags& view = engine_->Config().View;
  monitor_->setVisible(view.Monitor);
  statusTable_->setVisible(view.StatusTable);
  strips_[1]->setVisible(view.FirstWaterfall);
  strips_[2]->setVisible(view.SecondWaterfall);
  // Scrolls after the visibility change, which can alter the monitor's size.
  monitor_->ScrollToEnd();
}

void TForm1::ViewItemToggled() {
  Settings& s = engine_->MutableConfig();
  // Writes both the Window flags, which hold the check marks, and the View flags, which
  // LayoutPanes reads, so they agree.
  s.Window.Waterfall1 = s.View.FirstWaterfall = viewFirst_->isChecked();
  s.Window.Waterfall2 = s.View.SecondWaterfall = viewSecond_->isChecked();
  s.Window.StatTable = s.View.StatusTable = viewTable_->isChecked();
  s.Window.Monitor = s.View.Monitor = viewMonitor_->isChecked();
  LayoutPanes();
}

// ---------------------------------------------------------------------------------------------
// Waterfalls and tuning

void TForm1::DrawScale() {
  // Both strips get the same scale, from the single receive rate.
  for (WaterfallStrip* strip : strips_) strip->SetScale(engine_->Config().RXRate);
}

void TForm1::DrawMarkers(int channel) {
  const Settings& s = engine_->Config();
  const ChannelSettings& c = s.Channel[channel];
  // Marker positions derive from the channel's receive frequency and modem shift at the common
  // receive rate.
  strips_[channel]->DrawMarkers(MarkerPositions(c.RXFreq, c.ModemShift, s.RXRate));
}

void TForm1::WaterfallLine(int channel, std::span<const std::uint8_t, kWaterfallWidth> levels) {
  strips_[channel]->AddLine(levels, engine_->Config().DispMode, palette_);
  DrawMarkers(channel);
}

void TForm1::FrequencyBoxChanged(int channel, int value) {
  // The markers move only when Tune returns true; before Attach the box changes nothing.
  if (engine_ && engine_->Tune(channel, static_cast<float>(value))) DrawMarkers(channel);
}

void TForm1::StripPressed(int channel, int x) {
  // "Hold pointers" blocks tuning by mouse. The box's setValue clamps to 1 .. 24000 and emits
  // valueChanged only if the value changes, which then runs FrequencyBoxChanged and Tune.
  if (holdPointers_->isChecked()) return;
  dragging_[channel] = true;
  frequencyBoxes_[channel]->setValue(engine_->TuneToPointer(channel, x));
}

void TForm1::StripDragged(int channel, int x) {
  // Drags count only after a press on the same strip that "Hold pointers" did not block.
  if (holdPointers_->isChecked() || !dragging_[channel]) return;
  frequencyBoxes_[channel]->setValue(engine_->TuneToPointer(channel, x));
}

void TForm1::ModemChosen(int channel) {
  engine_->SetModemType(channel, selectors_[channel]->currentText().toStdString());
  // Drops the focus so later keys cannot step through the list.
  selectors_[channel]->clearFocus();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // The modem type changes only by an explicit choice from the list.
  for (QComboBox* selector : selectors_) {
    if (watched != selector) continue;
    // A key press drops the focus and is swallowed, and a wheel turn is swallowed, so only a
    // choice from the popup list reaches activated.
    if (event->type() == QEvent::KeyPress) {
      selector->clearFocus();
      return true;
    }
    if (event->type() == QEvent::Wheel) return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// What the engine shows

void TForm1::ShowMessage(MessageKind kind, const std::string& text) {
  // Notices and status lines need no answer: they go into the monitor instead of a box.
  if (kind == MessageKind::Notice || kind == MessageKind::Status) {
    monitor_->AddLine({text, MonitorColour::kNotice, std::nullopt});
    return;
  }
  // What goes wrong while the window closes (saving the settings) must be read before it is gone.
  if (shutDown_) {
    messages_.ShowAndWait(this, kind, Text(text));
  } else {
    messages_.Show(this, kind, Text(text));
  }
}

void TForm1::SetTitle(const std::string& title) {
  setWindowTitle(Text(title));
}

void TForm1::ModemApplied(int channel) {
  const ChannelSettings& c = engine_->Config().Channel[channel];
  // A type out of range falls back to the first entry of kModemTypes.
  const std::uint32_t type = c.ModemType < kModemTypeCount ? c.ModemType : 0;
  selectors_[channel]->setCurrentText(QString::fromLatin1(
      kModemTypes[type].Name.data(), static_cast<qsizetype>(kModemTypes[type].Name.size())));
  // Rounded to whole Hz; if that differs from the box, the box's valueChanged passes the rounded
  // value to Tune.
  frequencyBoxes_[channel]->setValue(static_cast<int>(Round(c.RXFreq)));
  DrawMarkers(channel);
}

void TForm1::AddMonitorLine(const MonitorLine& line) {
  monitor_->AddLine(line);
}

void TForm1::SetDcdLamp(int channel, bool busy) {
  lamps_[channel]->SetState(busy ? LampState::kBusy : LampState::kFree);
}

void TForm1::ShowInputLevel(int channel, const LevelReading& reading) {
  meters_[channel]->SetReading(reading);
}

void TForm1::ShowTrayIcon(int icon) {
  // Kept even without a tray, so TrayImage reports the latest icon.
  trayImage_ = icon;
  if (tray_) tray_->setIcon(TrayIcon(icon));
}

void TForm1::ShowStatusTable(const std::vector<StatusRow>& rows) {
  // Surplus rows are dropped; existing cells are reused and missing ones created, one per value in
  // each row.
  statusTable_->setRowCount(static_cast<int>(rows.size()));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t column = 0; column < rows[r].size(); ++column) {
      QTableWidgetItem* item = statusTable_->item(static_cast<int>(r), static_cast<int>(column));
      if (item == nullptr) {
        item = new QTableWidgetItem;
        statusTable_->setItem(static_cast<int>(r), static_cast<int>(column), item);
      }
      item->setText(Text(rows[r][column]));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Menu commands

void TForm1::ApplyMonitorFont(const QFont& font) {
  monitor_->setFont(font);
  FontSettings& f = engine_->MutableConfig().Font;
  f.Name = font.family().toStdString();
  f.Size = font.pointSize();
  // The new font is saved at once.
  engine_->SaveSettings();
}

void TForm1::ChooseFont() {
  bool ok = false;
  const QFont font = QFontDialog::getFont(&ok, monitor_->font(), this, QStringLiteral("Font Settings"));
  if (ok) ApplyMonitorFont(font);
}

void TForm1::StartMixer(MixerView view) {
  const std::optional<MixerCommand> mixer =
      ChooseMixer(view, [](const QString& name) { return !QStandardPaths::findExecutable(name).isEmpty(); });
  if (!mixer) {
    messages_.Show(this, MessageKind::Warning, QString::fromLatin1(kNoMixerMessage));
    return;
  }
  // Started detached, so it runs on independently of this window.
  if (!QProcess::startDetached(mixer->Program, mixer->Arguments)) {
    messages_.Show(this, MessageKind::Warning, QStringLiteral("Cannot start ") + mixer->Program);
  }
}

void TForm1::OpenDeviceSettings() {
  // Refilled on each opening before the modal loop starts, so the dialog shows the current
  // settings.
  settingsDialog_->Fill();
  settingsDialog_->exec();
}

void TForm1::OpenModemSettings() {
  modemDialog_->Fill();
  modemDialog_->exec();
}

}  // namespace tonegate
