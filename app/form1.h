#pragma once
// The main window. It owns every control, the serial port, the 1 ms timer, the file
// dialogs and the window-level fields of the link for the whole run of the program.
// The value of every parameter lives in its control; there is no model object.
//
// Its procedures are implemented by subsystem:
//   link/     SendComFrame, SendCommand, Tick, ReadComData, port scan and selection,
//             the device commands
//   panel/    the slider and spin-button handlers, the button groups, OffLineStatus
//   presets/  loading and saving preset files
//   ui/       the window layout, ChineseEnglishSwitch and the messages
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

#include "link/tick_scheduler.h"
#include "platform/color_button.h"
#include "platform/dialogs.h"
#include "platform/port_combo_box.h"
#include "platform/serial_port.h"
#include "platform/spin_button.h"
#include "platform/tip_slider.h"

class QAction;

class Form1 : public QMainWindow, public zq::link::Tickable {
  Q_OBJECT

 public:
  Form1(platform::SerialPort& port, platform::Dialogs& dialogs, QWidget* parent = nullptr);
  ~Form1() override;

  // Window start-up: offline defaults, port scan, first port opened (or the no-port
  // message). Run once the window is shown, so that a message has a window behind it.
  void FormLoad();
  // Starts RunTimer, which calls Tick() every millisecond until the program ends.
  void startRunTimer();
  // What ends the program; tests replace it.
  std::function<void()> quitProgram;
  // The folder preset dialogs start in (the program's folder).
  QString programFolder;

  // ---- command record and frame (link/command_frame.cpp) ----
  std::array<uint8_t, 4> TxFrame{};
  uint8_t TxParam = 0;  // parameter of the command in flight, 0 = none
  uint8_t TxValue = 0;
  int16_t TxWaitTicks = 0;  // ticks left to wait for the acknowledgement
  uint8_t TxRetries = 0;    // transmissions left
  void SendComFrame();
  void SendCommand(int parameter, int value, int firstWait = 50);
  bool CommandInFlight() const { return TxParam != 0 || TxWaitTicks != 0; }
  // The record back to idle: nothing awaited, nothing retransmitted.
  void ClearCommand() {
    TxParam = 0;
    TxValue = 0;
    TxWaitTicks = 0;
    TxRetries = 0;
  }

  // ---- link supervisor (link/tick.cpp) ----
  int16_t LinkWatchdogTicks = 0;  // 0 = watchdog off
  QByteArray RxData;
  int16_t RxLastCount = 0;
  uint8_t RxStableTicks = 0;
  uint8_t DownloadStep = 0;  // 0 = no download, 1..27
  int16_t SaveBlinkTicks = 0;
  void Tick();
  // What the tick scheduler asks (link/idle_ticks.cpp): how many of the next ticks
  // would only count down, and accounting for such ticks in one step.
  void tick() override { Tick(); }
  int idleTicks() override;
  void skipIdleTicks(int n) override;
  // The value byte the bulk download sends at a step (1..26), read from the panel.
  int DownloadValue(int parameter) const;

  // ---- decoder (link/decoder.cpp) ----
  QByteArray RxReply{1, '\x55'};
  uint8_t RxCode = 0;
  uint8_t RxValue = 0;
  void ReadComData();
  void DisplayConnect();

  // ---- port scan and selection (link/port_selection.cpp) ----
  void ScanComPort();
  void ComSelectDropDown();
  void ComSelectClick();

  // ---- device commands (link/device_commands.cpp) ----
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
  // Moves a slider to a value byte and writes its display label; sends nothing.
  void ShowSliderValue(int parameter, int valueByte);

  // ---- selector groups and toggles (panel/selector_groups.cpp) ----
  void MusicSelectClick(int index);
  void MusicVocalClick(int index);
  void MusicPitchClick(int index);
  void FeedbackModeClick(int index);
  void RunModeClick(int index);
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
  uint8_t ModelVariant = 2;  // 1 five-channel, 2 stereo
  void OffLineStatus();

  // ---- presets (presets/preset_load.cpp, presets/preset_save.cpp) ----
  void MenuOpenFileClick();
  void MenuSaveFileClick();

  // ---- texts and messages (ui/language.cpp) ----
  bool IsChinese() const;
  void ChineseEnglishSwitch();
  void DisplayNotCom();
  void DisplaySelectCom();
  void DisplayError();
  void DisplayOffline();
  void DisplayFileError();
  // Any other message, with the application title.
  void ShowMessage(const QString& text);

  // ---- state read from the window ----
  // Connected exactly while Mute is enabled (its own state, not the window's).
  bool Connected() const { return Mute->isEnabledTo(this); }
  void SetWindowEnabled(bool enabled) { setEnabled(enabled); }
  bool WindowEnabled() const { return isEnabled(); }

  // ---- controls ----
  QWidget* Panel = nullptr;                       // the client area, 1010 x 615
  std::array<platform::TipSlider*, 39> Slider{};  // by parameter number
  std::array<QLabel*, 39> Display{};              // display labels, by parameter number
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

  QTimer* RunTimer = nullptr;
  platform::SerialPort& MSComm1;
  platform::Dialogs& CommonDialog1;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildControls();
  void wireEvents();
  void endProgram();

  bool inTick_ = false;
  bool ending_ = false;
};
