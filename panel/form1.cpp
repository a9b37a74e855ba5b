#include "panel/form1.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenuBar>
#include <QShortcut>
#include <QTimer>

#include "link/catalogue.h"
#include "link/parameters.h"
#include "link/setting_text.h"
#include "ui/accessibility.h"
#include "ui/pictures.h"
#include "ui/window_layout.h"
#include "widgets/display_label.h"

using platform::ColorButton;

namespace {

// A repaint of the whole window takes some 11 ms, in which no tick runs. While the
// window is disabled for a download, a report or a reset, its repaint is held back so
// that the link goes at its own pace: until the window is enabled again (then 2 ms
// later, the next tick first) or for at most 100 ms, after which a longer wait shows
// its disabled window.
constexpr int kRepaintAfterEnableMsecs = 2;
constexpr int kRepaintHoldMsecs = 100;

}  // namespace

Form1::Form1(platform::SerialPort& port, platform::Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), MSComm1(port), CommonDialog1(dialogs), link_(port, *this) {
  setObjectName(QStringLiteral("form1"));
  setWindowTitle(QStringLiteral("ZQ-4 V1.0"));  // the offline reset sets the model's title
  quitProgram = [] { QCoreApplication::quit(); };
  presetFolder = presets::DialogFolder(QCoreApplication::applicationDirPath());
  ImageList1 = {ui::pitchPicture(1), ui::pitchPicture(2)};
  ui::applyWindowFont(*this);
  buildControls();
  ui::applyWindowLayout(*this, Panel, Labels);
  wireEvents();
  // The window is created with Mute disabled: the panel is not connected.
  Mute->setEnabled(false);
  repaintHold_ = new QTimer(this);
  repaintHold_->setObjectName(QStringLiteral("RepaintHold"));
  repaintHold_->setSingleShot(true);
  repaintHold_->setTimerType(Qt::PreciseTimer);
  connect(repaintHold_, &QTimer::timeout, this, &Form1::endRepaintHold);
  RunTimer = new zq::link::TickDriver(link_, zq::link::TickScheduler::Mode::Quiet, this);
  RunTimer->setObjectName(QStringLiteral("RunTimer"));
}

// The tick must not run into a window that is being taken apart.
Form1::~Form1() { RunTimer->stop(); }

void Form1::startRunTimer() { RunTimer->start(); }

void Form1::completeWindow() {
  if (completed_) return;
  completed_ = true;
  ui::applyAccessibility(this);
}

// Disabling the whole window repaints every control. The repaint that ends a hold is
// made then and there: a repaint that was already asked for when updates were turned
// off is lost, and Qt asks for no further one, so the window would stop showing
// changes.
void Form1::SetWindowEnabled(bool enabled) {
  if (!enabled && isEnabled() && isVisible() && (updatesEnabled() || repaintHold_->isActive())) {
    // (Disabled again within the 2 ms after being enabled: the hold starts afresh.)
    setUpdatesEnabled(false);
    repaintHold_->start(kRepaintHoldMsecs);
  } else if (enabled && repaintHold_->isActive()) {
    repaintHold_->start(kRepaintAfterEnableMsecs);
  }
  setEnabled(enabled);
}

void Form1::endRepaintHold() {
  setUpdatesEnabled(true);
  repaint();
}

void Form1::buildControls() {
  Panel = new QWidget(this);
  Panel->setObjectName(QStringLiteral("ClientArea"));
  setCentralWidget(Panel);

  // One slider and one display label for every slider of the catalogue, one display
  // label for each spin button.
  for (const wire::Parameter& p : wire::catalogue()) {
    const QString name = QString::fromLatin1(p.name);
    if (p.control == wire::Control::Slider) {
      auto* s = new platform::TipSlider(Panel);
      s->setObjectName(name);
      s->setRange(p.designMin, p.designMax);
      Slider[p.number] = s;
    }
    if (p.control == wire::Control::Slider || p.control == wire::Control::SpinButton) {
      auto* d = new platform::DisplayLabel(Panel);
      d->setObjectName(name + QStringLiteral("Display"));
      Display[p.number] = d;
    }
  }
  auto spin = [this](const char* name, int max) {
    auto* s = new platform::SpinButton(Panel);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(1, max);
    s->setAutoRepeatDelay(100);
    // The design-time value; OffLineStatus sets the start value, which then counts
    // as a change and runs the spin-button rule.
    s->blockSignals(true);
    s->setValue(max);
    s->blockSignals(false);
    return s;
  };
  MaxMusicVolume = spin("MaxMusicVolume", 62);
  MaxMicVolume = spin("MaxMicVolume", 42);

  auto group = [this](auto& buttons, const char* name, QStringList captions) {
    for (int i = 0; i < static_cast<int>(buttons.size()); ++i) {
      auto* b = new ColorButton(Panel);
      b->setObjectName(QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(i));
      if (i < captions.size()) b->setText(captions[i]);
      buttons[i] = b;
    }
  };
  // The design-time captions are the five-channel model's; OffLineStatus applies the model.
  const auto captions = [](int parameter) {
    return wire::buttonCaptions(*wire::byNumber(parameter), wire::Model::FiveChannel);
  };
  group(MusicSelect, "MusicSelect", captions(10));
  group(MusicVocal, "MusicVocal", captions(9));
  group(MusicPitch, "MusicPitch", captions(8));
  MusicPitch[5]->setPicture(1, ImageList1[0]);
  group(FeedbackMode, "FeedbackMode", captions(15));
  group(RunMode, "RunMode", {"效果1", "效果2", "效果3", "效果4", "效果5"});

  Mute = new ColorButton(Panel);
  Mute->setObjectName(QStringLiteral("Mute"));
  Mute->setText(QStringLiteral("静音"));
  SaveMode = new ColorButton(Panel);
  SaveMode->setObjectName(QStringLiteral("SaveMode"));
  SaveMode->setText(QStringLiteral("储存"));

  SurroundMode1 = new QRadioButton(captions(11).value(0), Panel);
  SurroundMode1->setObjectName(QStringLiteral("SurroundMode1"));
  SurroundMode2 = new QRadioButton(captions(11).value(1), Panel);
  SurroundMode2->setObjectName(QStringLiteral("SurroundMode2"));

  LoadFile = new QCheckBox(QStringLiteral("LoadFile"), Panel);
  LoadFile->setObjectName(QStringLiteral("LoadFile"));
  LoadFile->setVisible(false);  // never shown: a flag that is ticked while connected

  ComSelect = new platform::PortComboBox(Panel);
  ComSelect->setObjectName(QStringLiteral("ComSelect"));

  StatusDisplay = new QLabel(QStringLiteral("当前状态：脱机"), Panel);
  StatusDisplay->setObjectName(QStringLiteral("StatusDisplay"));

  auto menu = [this](const char* name, const QString& caption) {
    auto* a = new QAction(caption, this);
    a->setObjectName(QString::fromLatin1(name));
    menuBar()->addAction(a);
    return a;
  };
  MenuOpenFile = menu("MenuOpenFile", QStringLiteral("打开文件"));
  MenuSaveFile = menu("MenuSaveFile", QStringLiteral("保存文件"));
  MenuConnect = menu("MenuConnect", QStringLiteral("连接设备"));
  MenuOffline = menu("MenuOffline", QStringLiteral("脱开设备"));
  MenuReset = menu("MenuReset", QStringLiteral("设备复位"));
  MenuSaveInit = menu("MenuSaveInit", QStringLiteral("保存为初始值"));
  MenuChineseEnglish = menu("MenuChineseEnglish", QStringLiteral("中/英文"));
  MenuExit = menu("MenuExit", QStringLiteral("退出"));
}

void Form1::wireEvents() {
  for (int n = 1; n <= wire::kParameterCount; ++n) {
    if (Slider[n])
      connect(Slider[n], &platform::TipSlider::scrolled, this, [this, n] { SliderScroll(n); });
  }
  connect(MaxMusicVolume, &platform::SpinButton::changed, this,
          [this] { SpinChange(wire::param::MaxMusicVolume); });
  connect(MaxMicVolume, &platform::SpinButton::changed, this,
          [this] { SpinChange(wire::param::MaxMicVolume); });

  auto clicks = [this](auto& buttons, void (Form1::*handler)(int)) {
    for (int i = 0; i < static_cast<int>(buttons.size()); ++i)
      connect(buttons[i], &QPushButton::clicked, this, [this, handler, i] { (this->*handler)(i); });
  };
  clicks(MusicSelect, &Form1::MusicSelectClick);
  clicks(MusicVocal, &Form1::MusicVocalClick);
  clicks(MusicPitch, &Form1::MusicPitchClick);
  clicks(FeedbackMode, &Form1::FeedbackModeClick);
  clicks(RunMode, &Form1::RunModeClick);
  connect(Mute, &QPushButton::clicked, this, &Form1::MuteClick);
  connect(SaveMode, &QPushButton::clicked, this, &Form1::SaveModeClick);
  for (int i = 0; i < static_cast<int>(RunMode.size()); ++i) {
    auto* key = new QShortcut(QKeySequence(Qt::Key_1 + i), this);
    key->setObjectName(QStringLiteral("RunModeKey(%1)").arg(i));
    connect(key, &QShortcut::activated, this, [this, i] { RunModeKey(i); });
  }
  // An option's click handling runs whenever it becomes selected, by the user or by
  // the program; setChecked from code raises only toggled.
  connect(SurroundMode1, &QRadioButton::toggled, this, [this](bool on) {
    if (on) SurroundModeClick(1);
  });
  connect(SurroundMode2, &QRadioButton::toggled, this, [this](bool on) {
    if (on) SurroundModeClick(2);
  });

  connect(ComSelect, &platform::PortComboBox::droppedDown, this, &Form1::ComSelectDropDown);
  connect(ComSelect, &QComboBox::activated, this, [this](int) { ComSelectClick(); });

  connect(MenuOpenFile, &QAction::triggered, this, &Form1::MenuOpenFileClick);
  connect(MenuSaveFile, &QAction::triggered, this, &Form1::MenuSaveFileClick);
  connect(MenuConnect, &QAction::triggered, this, &Form1::MenuConnectClick);
  connect(MenuOffline, &QAction::triggered, this, &Form1::MenuOfflineClick);
  connect(MenuReset, &QAction::triggered, this, &Form1::MenuResetClick);
  connect(MenuSaveInit, &QAction::triggered, this, &Form1::MenuSaveInitClick);
  connect(MenuChineseEnglish, &QAction::triggered, this, &Form1::ChineseEnglishSwitch);
  connect(MenuExit, &QAction::triggered, this, &Form1::MenuExitClick);
}

void Form1::closeEvent(QCloseEvent* event) {
  // Closing the window acts like exit.
  if (!link_.finished()) MenuExitClick();
  event->accept();
}

void Form1::endProgram() {
  RunTimer->stop();
  if (quitProgram) quitProgram();
}
