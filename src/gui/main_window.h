#pragma once

#include <QMainWindow>

#include "base/per_channel.h"
#include "engine/ui_port.h"
#include "gui/indicators.h"
#include "gui/message_presenter.h"
#include "gui/waterfall_geometry.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QMenu;
class QSlider;
class QSpinBox;
class QSystemTrayIcon;
class QTableWidget;

namespace tonegate {

class Engine;
class MonitorView;
class WaterfallStrip;
class TForm2;
class TForm3;
class TForm5;
class TForm6;
enum class MixerView;

inline constexpr int kStatusRowHeight = 18;
inline constexpr int kStatusTableHeight = 132;

// The main window (TForm1): the top bar with both channels' modem selectors, frequency boxes, input
// level meters and DCD lamps and the common DCD threshold and "Hold pointers" controls; the
// monitor; the status table; the two waterfalls. It shows what the engine reports through the UI
// port and turns the user's actions into engine operations. Its geometry goes into the settings as
// it changes, so every save writes it.
class TForm1 final : public QMainWindow, public UiPort {
  Q_OBJECT

 public:
  explicit TForm1(MessagePresenter& messages, QWidget* parent = nullptr);
  ~TForm1() override;

  // The engine this window shows; it must use this window as its UI port.
  void Attach(Engine& engine);
  // The engine's start-up, then the window takes its state from the settings.
  void Start();
  // Stores the window's state into the settings and runs the engine's shutdown (once).
  void Shutdown();
  // Ends the program as closing the window does ("Quit", Ctrl+Q, the tray menu).
  void Quit();

  // UiPort
  void ShowMessage(MessageKind kind, const std::string& text) override;
  void SetTitle(const std::string& title) override;
  void ModemApplied(int channel) override;
  void AddMonitorLine(const MonitorLine& line) override;
  void SetDcdLamp(int channel, bool busy) override;
  void WaterfallLine(int channel, std::span<const std::uint8_t, kWaterfallWidth> levels) override;
  void ShowTrayIcon(int icon) override;
  void ShowStatusTable(const std::vector<StatusRow>& rows) override;
  void ShowInputLevel(int channel, const LevelReading& reading) override;

  void ShowChannelB();
  void LayoutPanes();
  void DrawScale();
  void DrawMarkers(int channel);
  void ApplyMonitorFont(const QFont& font);

  // The dialogs behind the menu items, filled and shown modally.
  void OpenDeviceSettings();
  void OpenModemSettings();

  // Parts, for the dialogs and for tests.
  WaterfallStrip* Strip(int channel) const { return strips_[channel]; }
  QSpinBox* FrequencyBox(int channel) const { return frequencyBoxes_[channel]; }
  QComboBox* ModemSelector(int channel) const { return selectors_[channel]; }
  DcdLamp* Lamp(int channel) const { return lamps_[channel]; }
  LevelMeter* Meter(int channel) const { return meters_[channel]; }
  QFrame* ChannelGroup(int channel) const { return groups_[channel]; }
  QFrame* CommonGroup() const { return commonGroup_; }
  QSlider* ThresholdSlider() const { return threshold_; }
  QCheckBox* HoldPointers() const { return holdPointers_; }
  QTableWidget* StatusTable() const { return statusTable_; }
  MonitorView* Monitor() const { return monitor_; }
  QAction* FirstWaterfallItem() const { return viewFirst_; }
  QAction* SecondWaterfallItem() const { return viewSecond_; }
  QAction* StatusTableItem() const { return viewTable_; }
  QAction* MonitorItem() const { return viewMonitor_; }
  QAction* QuitItem() const { return quit_; }
  // The tray icon's context menu; null where the desktop has no tray.
  QMenu* TrayMenu() const { return trayMenu_; }
  int TrayImage() const { return trayImage_; }
  bool Dragging(int channel) const { return dragging_[channel]; }
  TForm2& AboutBox() const { return *about_; }
  TForm3& SettingsDialog() const { return *settingsDialog_; }
  TForm5& ModemDialog() const { return *modemDialog_; }
  TForm6& CalibrationWindow() const { return *calibration_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QFrame* BuildChannelGroup(int channel);
  QFrame* BuildCommonGroup();
  void BuildMenus();
  void BuildTray();
  void ApplyWindowSettings();
  // Notes the geometry once the window system has finished a change (a move, a resize and a
  // state change can come in any order).
  void GeometryChanged();
  void StoreGeometry();
  void ViewItemToggled();
  void FrequencyBoxChanged(int channel, int value);
  void StripPressed(int channel, int x);
  void StripDragged(int channel, int x);
  void ModemChosen(int channel);
  void ChooseFont();
  void StartMixer(MixerView view);
  void RestoreFromTray();
  void HideToTray();

  MessagePresenter& messages_;
  Engine* engine_ = nullptr;
  bool shutDown_ = false;
  bool geometryPending_ = false;
  Palette palette_;

  PerChannel<QFrame*> groups_{};
  PerChannel<QComboBox*> selectors_{};
  PerChannel<QSpinBox*> frequencyBoxes_{};
  PerChannel<DcdLamp*> lamps_{};
  PerChannel<LevelMeter*> meters_{};
  PerChannel<WaterfallStrip*> strips_{};
  PerChannel<bool> dragging_{};
  QFrame* commonGroup_ = nullptr;
  QSlider* threshold_ = nullptr;
  QCheckBox* holdPointers_ = nullptr;
  QFrame* topBar_ = nullptr;
  MonitorView* monitor_ = nullptr;
  QTableWidget* statusTable_ = nullptr;

  QAction* viewFirst_ = nullptr;
  QAction* viewSecond_ = nullptr;
  QAction* viewTable_ = nullptr;
  QAction* viewMonitor_ = nullptr;
  QAction* quit_ = nullptr;

  QSystemTrayIcon* tray_ = nullptr;
  QMenu* trayMenu_ = nullptr;
  int trayImage_ = 0;

  // Owned as child windows.
  TForm2* about_ = nullptr;
  TForm3* settingsDialog_ = nullptr;
  TForm5* modemDialog_ = nullptr;
  TForm6* calibration_ = nullptr;
};

}  // namespace tonegate
