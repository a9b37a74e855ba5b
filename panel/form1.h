#pragma once
// The main window. It owns every control, the link to the processor, the 1 ms timer
// and the file dialogs for the whole run of the program. The value of every parameter
// lives in its control; there is no model object. The link reaches the window only
// through zq::link::PanelSide, which the window implements.
//
// Its procedures are implemented by subsystem, all in panel/: the slider and
// spin-button handlers, the button groups, OffLineStatus, showing reports, the link's
// events, port scan and selection, the device commands, loading and saving preset
// files (with presets/'s format and files), and the window itself,
// ChineseEnglishSwitch and the messages (form1_texts.cpp), which call into ui/ with
// the widgets they act on.
#include <QByteArray>
#include <QCheckBox>
#include <QHash>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QRadioButton>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>

#include "link/link.h"
#include "link/setting_text.h"
#include "link/tick_driver.h"
#include "platform/dialogs.h"
#include "platform/serial_port.h"
#include "presets/dialog_folder.h"
#include "widgets/color_button.h"
#include "widgets/display_label.h"
#include "widgets/port_combo_box.h"
#include "widgets/spin_button.h"
#include "widgets/tip_slider.h"

class QAction;
namespace wire {
struct Parameter;
}
namespace presets {
struct Record;
}

class Form1 : public QMainWindow, private zq::link::PanelSide {
  Q_OBJECT
  // The panel's timed state, each counter a property: the test that holds the quiet
  // scheduler to one tick per millisecond compares every property of the window.
  Q_PROPERTY(qint16 saveBlinkTicks READ saveBlinkTicks)

 public:
  Form1(platform::SerialPort& port, platform::Dialogs& dialogs, QWidget* parent = nullptr);
  ~Form1() override;

  // What the window's first paint does not need, made once it is shown: the names,
  // buddies, focus order, keys and announcements for keyboard and screen-reader users.
  // Once; a second call does nothing.
  void completeWindow();
  // Window start-up: offline defaults, port scan, first port opened (or the no-port
  // message). Run once the window is shown, so that a message has a window behind it.
  void FormLoad();
  // Starts RunTimer, which runs Tick() on a grid of real milliseconds until the program
  // ends; while the tick would only count down, the panel sleeps.
  void startRunTimer();
  // What ends the program; tests replace it.
  void setQuitProgram(std::function<void()> quit) { quitProgram = std::move(quit); }
  // Where the preset dialogs start; tests give a folder of their own.
  void setPresetFolder(const presets::DialogFolder& folder) { presetFolder = folder; }
  // The centre key's two pictures, 1 "PitchPY" and 2 "PitchPG".
  const std::array<QPixmap, 2>& imageList1() const { return ImageList1; }

  // ---- the link (link/link.h) and its events (panel/link_events.cpp) ----
  zq::link::Link& link() { return link_; }
  const zq::link::Link& link() const { return link_; }
  // One tick of the link (RunTimer runs it).
  void Tick() { link_.Tick(); }
  // Ticks left of the SaveMode store window (0 or less: none).
  int16_t saveBlinkTicks() const { return SaveBlinkTicks; }
  // When RunTimer's ticks run, and how many have passed (run or slept through).
  const zq::link::TickScheduler& tickScheduler() const { return RunTimer->scheduler(); }
  // The value byte the bulk download sends for a preset parameter, read from the panel.
  int DownloadValue(int parameter) const;

  // ---- showing reports (panel/report_display.cpp) ----
  void DisplayConnect();

  // ---- port scan and selection (panel/port_selection.cpp) ----
  void ScanComPort();
  void ComSelectDropDown();
  void ComSelectClick();

  // ---- device commands (panel/device_commands.cpp) ----
  void MenuConnectClick();
  void MenuOfflineClick();
  void MenuResetClick();
  void MenuSaveInitClick();
  void MenuExitClick();

  // ---- continuous controls (panel/continuous_controls.cpp) ----
  void SliderScroll(int parameter);
  void SpinChange(int parameter);
  // The value byte a slider stands for now (Max - reading, and so on).
  int SliderValue(int parameter) const;
  // The value byte the slider's handler sends: read back from its display label where
  // the label is the value itself ("42", "100Hz", "OFF"), else SliderValue.
  int SentSliderValue(int parameter) const;
  // Moves a slider to a value byte and writes its display label; sends nothing.
  void ShowSliderValue(int parameter, int valueByte);

  // ---- selector groups and toggles (panel/selector_groups.cpp) ----
  void MusicSelectClick(int index);
  void MusicVocalClick(int index);
  void MusicPitchClick(int index);
  void FeedbackModeClick(int index);
  void RunModeClick(int index);
  // The key 1 to 5 (index 0 to 4): while the store window is open it stores that
  // effect mode at once, wherever the keyboard is; otherwise it does nothing.
  void RunModeKey(int index);
  void SurroundModeClick(int which);  // 1 or 2
  void MuteClick();
  void SaveModeClick();
  // Repaint a group with button `index` selected, without its click handling.
  void MarkGroup(std::span<platform::ColorButton* const> group, int index);
  void MarkPitch(int index);
  // Index of the first button of a group that is not button face (size if none).
  static int SelectedIndex(std::span<platform::ColorButton* const> group);
  int SelectedPitch() const;
  // The value byte a preset selector (8 key, 9 vocal mode, 11 surround mode, 15
  // feedback) stands for now, and showing one without the groups' click handling
  // (selecting a surround option runs that option's own handling).
  int SelectorValue(int parameter) const;
  void ShowSelectorValue(int parameter, int value);

  // ---- offline state (panel/offline_status.cpp) ----
  // The processor model the panel is for, the stereo ZQ-5100 unless told otherwise
  // before start-up; every OffLineStatus applies it.
  void setModel(wire::Model model) { model_ = model; }
  void OffLineStatus();

  // ---- presets (preset_load.cpp, preset_save.cpp) ----
  void MenuOpenFileClick();
  void MenuSaveFileClick();

  // ---- texts and messages (panel/form1_texts.cpp) ----
  bool IsChinese() const;
  void ChineseEnglishSwitch();
  void DisplayNotCom();
  void DisplaySelectCom();
  void DisplayError();
  void DisplayOffline();
  void DisplayFileError();
  // Any other message, with the application title.
  void ShowMessage(const QString& text);
  // `text`, and below it why a network line went down, when it did.
  QString withLineReason(const QString& text) const;

  // ---- state read from the window ----
  // Connected exactly while Mute is enabled (its own state, not the window's).
  bool Connected() const { return Mute->isEnabledTo(this); }
  void SetWindowEnabled(bool enabled);
  bool WindowEnabled() const { return isEnabled(); }
  // The end of the hold on repaints that disabling the window began (its timer
  // "RepaintHold" runs it): the window is repainted at once.
  void endRepaintHold();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // What ends the program, and where the preset dialogs start (the program's folder,
  // the documents folder or the folder of the file last chosen).
  std::function<void()> quitProgram;
  presets::DialogFolder presetFolder;
  uint8_t ModelVariant = 2;                  // 1 five-channel, 2 stereo
  wire::Model model_ = wire::Model::Stereo;  // the model the reset applies

  // The controls. Tests reach them by their object names.
  QWidget* Panel = nullptr;                           // the client area, 1010 x 615
  std::array<platform::TipSlider*, 39> Slider{};      // by parameter number
  std::array<platform::DisplayLabel*, 39> Display{};  // display labels, by parameter number
  platform::SpinButton* MaxMusicVolume = nullptr;
  platform::SpinButton* MaxMicVolume = nullptr;
  std::array<platform::ColorButton*, 5> MusicSelect{};
  std::array<platform::ColorButton*, 4> MusicVocal{};
  std::array<platform::ColorButton*, 11> MusicPitch{};
  std::array<platform::ColorButton*, 4> FeedbackMode{};
  std::array<platform::ColorButton*, 5> RunMode{};
  platform::ColorButton* Mute = nullptr;
  platform::ColorButton* SaveMode = nullptr;
  QRadioButton* SurroundMode1 = nullptr;
  QRadioButton* SurroundMode2 = nullptr;
  QCheckBox* LoadFile = nullptr;
  platform::PortComboBox* ComSelect = nullptr;
  QLabel* StatusDisplay = nullptr;
  QHash<QString, QLabel*> Labels;     // static captions by name: Label100, Label503, ...
  std::array<QPixmap, 2> ImageList1;  // 1 "PitchPY", 2 "PitchPG" (index 0 and 1)

  QAction* MenuOpenFile = nullptr;
  QAction* MenuSaveFile = nullptr;
  QAction* MenuConnect = nullptr;
  QAction* MenuOffline = nullptr;
  QAction* MenuReset = nullptr;
  QAction* MenuSaveInit = nullptr;
  QAction* MenuChineseEnglish = nullptr;
  QAction* MenuExit = nullptr;

  platform::SerialPort& MSComm1;
  platform::Dialogs& CommonDialog1;
  int16_t SaveBlinkTicks = 0;  // the SaveMode store window, counted down by the tick
  zq::link::TickDriver* RunTimer = nullptr;
  QTimer* repaintHold_ = nullptr;  // while it runs, the disabled window is not repainted
  bool completed_ = false;         // completeWindow has run

  void buildControls();
  // Showing a taken report (panel/report_display.cpp).
  void showReport(const wire::Parameter& p, uint8_t value);
  void showLimit(platform::SpinButton* spin, int parameter, int volumeParameter, int v);
  void showMusicSelect(int v);
  void endOfReport();
  // One preset record shown on its control, and the value a record stores now.
  void applyRecord(const presets::Record& r, int v);
  int storedValue(const presets::Record& r) const;
  void wireEvents();
  void endProgram();
  void selectPortEntry(int index);
  // The ports the last scan found held by other programs, with what the scan found out
  // (a lock file); who has them open is looked up only for the message that names them.
  struct PortInUse {
    int number;
    QString detail;
  };
  QList<PortInUse> portsInUse_;
  // Opens the port of the entry the list shows; false when there is none or it fails.
  bool reopenShownPort();

  // zq::link::PanelSide
  void reportTaken(uint8_t code, uint8_t value) override;
  void reportEnded() override;
  int downloadValue(int parameter) override { return DownloadValue(parameter); }
  void downloadFinished() override;
  void linkLost() override;
  void reportOverdue() override;
  void commandFailed(int parameter) override;
  void storeInitialValuesConfirmed() override;
  void panelStage() override;
  int panelIdleTicks() override;
  void skipPanelIdleTicks(int n) override;

  zq::link::Link link_;
};
