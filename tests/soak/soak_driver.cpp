// The soak: the real panel (offscreen) on the virtual processor's pseudo-terminal for a
// long while, with random user input and random faults of the processor. Every write
// of the panel is checked as it is made; memory (the panel's and the processor's), CPU
// and the ticks are sampled every 10 s. At random points and at the end the faults
// stop and, once connected on the clean line, a user makes a few changes: then every
// setting the panel shows must be what the processor holds (nothing lost). It fails
// (exit status 1) on a write that breaks the link's rules, a hang (the event loop or
// the tick still for 2 s), a setting that differs, memory of either program that grows
// by more than 1 MiB after the first minute, or a virtual processor that ends; a crash
// ends it with the signal.
//
//   zq-soak [--seconds N] [--seed S] [--vproc PATH]
#include <signal.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "link/catalogue.h"
#include "panel/form1.h"
#include "platform/dialogs.h"
#include "platform/port_map.h"
#include "platform/qt_serial_port.h"
#include "support/controls.h"
#include "support/watched_port.h"

namespace {

constexpr int kSampleMsecs = 10'000;
constexpr int kHangMsecs = 2'000;
constexpr long kGrowthLimitKiB = 1024;
// The processor's own: a flood of 1 MiB (queued whole for a line that reads slowly)
// leaves its buffers in the allocator's pool, which its resident memory keeps.
constexpr long kProcessorGrowthLimitKiB = 4096;

std::atomic<int64_t> lastBeatMs{0};
std::atomic<pid_t> vprocPid{0};

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

[[noreturn]] void fail(const QString& why) {
  std::fprintf(stderr, "soak: FAILED: %s\n", why.toLocal8Bit().constData());
  std::fflush(stderr);
  if (const pid_t pid = vprocPid.load(); pid > 0) ::kill(pid, SIGKILL);
  std::_Exit(1);
}

// Resident memory of a process ("self" for this one), in KiB.
long rssKiB(const QString& process = QStringLiteral("self")) {
  QFile status(QStringLiteral("/proc/%1/status").arg(process));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
  return 0;
}

// User and system time of this process, in clock ticks.
long long cpuTicks() {
  QFile stat(QStringLiteral("/proc/self/stat"));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray all = stat.readAll();
  // Fields after the command name in parentheses; utime and stime are 14 and 15.
  const QList<QByteArray> f = all.mid(all.lastIndexOf(')') + 2).split(' ');
  return f.size() > 12 ? f[11].toLongLong() + f[12].toLongLong() : 0;
}

// The user answers every box at once; file dialogs return what the soak chose.
class SoakDialogs : public platform::Dialogs {
 public:
  int messages = 0;
  QString lastMessage;
  QString openAnswer;
  QString saveAnswer;
  void message(const QString&, const QString& text) override {
    if (text.trimmed().isEmpty()) fail(QStringLiteral("an empty message"));
    ++messages;
    lastMessage = text;
  }
  QString openFileName(const platform::FileDialogRequest&) override { return openAnswer; }
  QString saveFileName(const platform::FileDialogRequest&) override { return saveAnswer; }
};

class Soak : public QObject {
 public:
  Soak(Form1& form, SoakDialogs& dialogs, QProcess& vproc, const QString& folder, int seconds,
       quint32 seed)
      : form_(form),
        dialogs_(dialogs),
        vproc_(vproc),
        folder_(folder),
        seconds_(seconds),
        random_(seed) {
    QFile bad(folder_ + QStringLiteral("/bad.dat"));
    if (bad.open(QIODevice::WriteOnly)) bad.write("not a preset\n");
    connect(&vproc_, &QProcess::readyReadStandardOutput, this, [this] {
      while (vproc_.canReadLine()) {
        const QByteArray line = vproc_.readLine();
        if (line.contains("(try: help)")) fail(QStringLiteral("zq-vproc refused: ") + line);
        readStatusLine(line);
      }
    });
    connect(&check_, &QTimer::timeout, this, [this] { checkStep(); });
    connect(&vproc_, &QProcess::finished, this,
            [] { fail(QStringLiteral("the virtual processor ended")); });
    connect(&act_, &QTimer::timeout, this, [this] { act(); });
    connect(&fault_, &QTimer::timeout, this, [this] { misbehave(); });
    connect(&beat_, &QTimer::timeout, this, [this] { beat(); });
    connect(&sample_, &QTimer::timeout, this, [this] { sample(); });
    act_.setSingleShot(true);
    fault_.setSingleShot(true);
    nextCheckMs_ = 25'000 + pick(20'000);
  }

  void start() {
    clock_.start();
    lastCpu_ = cpuTicks();
    lastTickSeen_ = form_.tickScheduler().ticks();
    lastTickChangeMs_ = 0;
    act_.start(100);
    fault_.start(2000);
    beat_.start(100);
    sample_.start(kSampleMsecs);
    std::printf("soak: %d s, seed %u\n", seconds_, seed());
    std::fflush(stdout);
  }

  quint32 seed() const { return seedValue_; }
  void setSeedValue(quint32 s) { seedValue_ = s; }

 private:
  int pick(int n) { return static_cast<int>(random_.bounded(n)); }

  void type(const QByteArray& command) {
    vproc_.write(command + '\n');
    ++faults_;
  }

  // The processor misbehaves, or its front panel is used, every 0.5 to 4 s.
  void misbehave() {
    static const char* const kWords[] = {"fault silent",
                                         "fault nak",
                                         "fault nak=3",
                                         "fault garbage=500",
                                         "fault split=0.5ms",
                                         "fault split=1ms",
                                         "fault split=2ms,at=2",
                                         "fault burst=200",
                                         "fault flood=64K",
                                         "fault vanish",
                                         "fault vanish=report:5,back=500ms",
                                         "fault vanish=frame:3",
                                         "mute",
                                         "report",
                                         "reset",
                                         "raw AA 01 3F 15",
                                         "raw AA 55 AA"};
    const int n = sizeof kWords / sizeof kWords[0];
    const int roll = pick(100);
    if (roll < 40) {
      type("fault clear");
    } else if (roll < 45) {
      type(QByteArray("set MusicVolume ") + QByteArray::number(pick(63)));
    } else if (roll < 48) {
      type(QByteArray("recall ") + QByteArray::number(1 + pick(5)));
    } else if (roll < 49) {
      type("fault flood=1M");
    } else {
      type(kWords[pick(n)]);
    }
    fault_.start(500 + pick(3500));
  }

  template <typename Button>
  void click(Button* b) {
    if (b && b->isEnabled()) b->click();
  }
  void trigger(QAction* a) {
    if (a->isEnabled() && form_.isEnabled()) a->trigger();
  }

  // ---- nothing lost ----
  // A check: the faults stop; on the clean line the panel connects anew (its report
  // brings every setting), a user makes a few changes, each acknowledged; once nothing
  // is in flight and the processor's last report is answered, the processor is asked
  // for its settings, which must be the panel's.
  enum class Check { Off, Connecting, Changing, Settling, Asked };

  void beginCheck(bool last) {
    lastCheck_ = last;
    act_.stop();
    fault_.stop();
    type("fault clear");
    check_.start(50);
    checkPhase_ = Check::Connecting;
    checkStartMs_ = clock_.elapsed();
    sawOffline_ = false;
  }

  // Only what a user changes with a frame of its own: sliders, spin buttons, groups, mute.
  void cleanChange() {
    const int roll = pick(10);
    if (roll < 6) {
      QList<platform::TipSlider*> sliders;
      for (int n = 1; n <= wire::kParameterCount; ++n)
        if (platform::TipSlider* s = slider(form_, n); s && s->isEnabled()) sliders << s;
      if (!sliders.isEmpty())
        sliders[pick(sliders.size())]->triggerAction(pick(2) ? QAbstractSlider::SliderPageStepAdd
                                                             : QAbstractSlider::SliderPageStepSub);
    } else if (roll < 7) {
      platform::SpinButton* s = control<platform::SpinButton>(form_, "MaxMusicVolume");
      click(pick(2) ? s->upArrow() : s->downArrow());
    } else if (roll < 9) {
      click(pick(2) ? buttons(form_, "MusicVocal")[pick(4)]
                    : buttons(form_, "MusicPitch")[pick(11)]);
    } else {
      click(button(form_, "Mute"));
    }
  }

  bool linkIdle() const {
    return form_.Connected() && form_.WindowEnabled() && !form_.link().CommandInFlight() &&
           form_.link().state().DownloadStep == 0;
  }

  void checkStep() {
    const int64_t ms = clock_.elapsed();
    if (ms - checkStartMs_ > 30'000)
      fail(QStringLiteral("nothing lost: no connection or no quiet line within 30 s of the "
                          "faults' end (connected %1, window %2, in flight %3, port open %4, "
                          "last message \"%5\")")
               .arg(form_.Connected())
               .arg(form_.WindowEnabled())
               .arg(form_.link().CommandInFlight())
               .arg(form_.link().port().isOpen())
               .arg(dialogs_.lastMessage));
    switch (checkPhase_) {
      case Check::Connecting:
        // Connected anew on the clean line: what earlier faults changed is reported. The
        // panel first goes fully offline (a connect begun under the faults is let end)
        // and stays so for a second, so that what the faults sent has drained.
        if (!form_.Connected() &&
            control<platform::PortComboBox>(form_, "ComSelect")->isEnabled()) {
          if (!sawOffline_) offlineSinceMs_ = ms;
          sawOffline_ = true;
        }
        if (form_.Connected() && !sawOffline_) {
          if (form_.WindowEnabled() && !form_.link().CommandInFlight())
            trigger(action(form_, "MenuOffline"));
        } else if (form_.Connected() && form_.WindowEnabled()) {
          checkPhase_ = Check::Changing;
          changesLeft_ = 5 + pick(10);
        } else if (!form_.link().port().isOpen() && sawOffline_ &&
                   control<platform::PortComboBox>(form_, "ComSelect")->isEnabled()) {
          form_.ComSelectDropDown();
        } else if (sawOffline_ && ms - offlineSinceMs_ >= 1000 &&
                   control<platform::PortComboBox>(form_, "ComSelect")->isEnabled() &&
                   form_.WindowEnabled() && !form_.link().CommandInFlight()) {
          // Offline (not connecting: a connect given again would restart the report).
          trigger(action(form_, "MenuConnect"));
        }
        return;
      case Check::Changing:
        if (!form_.Connected()) {
          // Lost (a loaded machine held the panel up): connect anew and start over.
          checkPhase_ = Check::Connecting;
          ++checkLost_;
          return;
        }
        if (!linkIdle()) return;
        if (changesLeft_-- > 0) {
          cleanChange();
          return;
        }
        checkPhase_ = Check::Settling;
        quietSinceMs_ = ms;
        return;
      case Check::Settling:
        // The processor's last frames (a report, a mute) answered: idle for 300 ms.
        if (!linkIdle()) quietSinceMs_ = ms;
        if (ms - quietSinceMs_ < 300) return;
        status_.clear();
        checkPhase_ = Check::Asked;
        type("status");
        return;
      case Check::Asked:
        return;  // readStatusLine() ends it
      case Check::Off:
        return;
    }
  }

  // "panel: connected, sound: muted" and "  NN Name             = VVV (power-on P)".
  void readStatusLine(const QByteArray& line) {
    if (checkPhase_ != Check::Asked) return;
    const QByteArray t = line.trimmed();
    if (t.startsWith("panel: ")) {
      processorMuted_ = t.endsWith("muted");
      return;
    }
    const int equals = t.indexOf(" = ");
    if (equals < 0) return;
    bool ok = false;
    const int parameter = t.left(t.indexOf(' ')).toInt(&ok);
    if (!ok) return;
    status_[parameter] = t.mid(equals + 3).trimmed().split(' ').first().toInt();
    if (parameter == wire::param::MicEQ8kHz) compareSettings();  // the last line
  }

  // The value byte the panel shows for a parameter, -1 where it has no control of its own.
  int panelValue(const wire::Parameter& p) const {
    if (p.number == wire::param::MusicSelect) {  // the input (red of 0..3), 4 for Auto
      const auto group = buttons(form_, "MusicSelect");
      int v = 0;
      for (int i = 0; i < 4; ++i)
        if (group[i]->backColor() == platform::kSelectionRed) v = i;
      return v | (group[4]->backColor() == platform::kSelectionRed ? 4 : 0);
    }
    switch (p.control) {
      case wire::Control::SpinButton:
        return control<platform::SpinButton>(form_, p.name)->value();
      case wire::Control::Slider:
      case wire::Control::ButtonGroup:
      case wire::Control::OptionPair:
        return form_.DownloadValue(p.number);
      default:
        return -1;
    }
  }

  void compareSettings() {
    QStringList differ;
    for (auto it = status_.cbegin(); it != status_.cend(); ++it) {
      const wire::Parameter* p = wire::byNumber(it.key());
      if (!p) continue;
      const int shown = panelValue(*p);
      if (shown >= 0 && shown != it.value())
        differ
            << QStringLiteral("%1 panel %2, processor %3").arg(p->name).arg(shown).arg(it.value());
    }
    const bool panelMuted = button(form_, "Mute")->backColor() == platform::kSelectionRed;
    if (panelMuted != processorMuted_)
      differ << QStringLiteral("Mute panel %1, processor %2").arg(panelMuted).arg(processorMuted_);
    if (status_.size() < 20) differ << QStringLiteral("the processor's status was not read");
    if (!differ.isEmpty() && !askedAgain_) {
      askedAgain_ = true;  // once more after a quiet while, before it counts
      checkPhase_ = Check::Settling;
      quietSinceMs_ = clock_.elapsed();
      return;
    }
    askedAgain_ = false;
    if (!differ.isEmpty())
      fail(QStringLiteral("nothing lost: ") + differ.join(QStringLiteral("; ")));
    ++checks_;
    checkPhase_ = Check::Off;
    check_.stop();
    if (lastCheck_) {
      finish();
      return;
    }
    nextCheckMs_ = clock_.elapsed() + 25'000 + pick(20'000);
    act_.start(10);
    fault_.start(500);
  }

  // A user at the panel: every 5 to 150 ms one move, click or menu command.
  void act() {
    const bool offline = !form_.Connected();
    const int roll = pick(100);
    if (offline && roll < 15) {
      // Offline, the user mostly tries to get connected again.
      if (!form_.link().port().isOpen() &&
          control<platform::PortComboBox>(form_, "ComSelect")->isEnabled())
        form_.ComSelectDropDown();
      else
        trigger(action(form_, "MenuConnect"));
    } else if (roll < 45) {
      QList<platform::TipSlider*> sliders;
      for (int n = 1; n <= wire::kParameterCount; ++n)
        if (platform::TipSlider* s = slider(form_, n); s && s->isEnabled()) sliders << s;
      static const QAbstractSlider::SliderAction kMoves[] = {
          QAbstractSlider::SliderSingleStepAdd, QAbstractSlider::SliderSingleStepSub,
          QAbstractSlider::SliderPageStepAdd,   QAbstractSlider::SliderPageStepSub,
          QAbstractSlider::SliderToMinimum,     QAbstractSlider::SliderToMaximum};
      if (!sliders.isEmpty()) sliders[pick(sliders.size())]->triggerAction(kMoves[pick(6)]);
    } else if (roll < 50) {
      platform::SpinButton* s = pick(2) ? control<platform::SpinButton>(form_, "MaxMusicVolume")
                                        : control<platform::SpinButton>(form_, "MaxMicVolume");
      click(pick(2) ? s->upArrow() : s->downArrow());
    } else if (roll < 70) {
      switch (pick(8)) {
        case 0:
          click(buttons(form_, "MusicSelect")[pick(5)]);
          break;
        case 1:
          click(buttons(form_, "MusicVocal")[pick(4)]);
          break;
        case 2:
          click(buttons(form_, "MusicPitch")[pick(11)]);
          break;
        case 3:
          click(buttons(form_, "FeedbackMode")[pick(4)]);
          break;
        case 4:
          click(buttons(form_, "RunMode")[pick(5)]);
          break;
        case 5:
          click(button(form_, "Mute"));
          break;
        case 6:
          click(button(form_, "SaveMode"));
          break;
        default:
          click(pick(2) ? control<QRadioButton>(form_, "SurroundMode1")
                        : control<QRadioButton>(form_, "SurroundMode2"));
          break;
      }
    } else if (roll < 74) {
      trigger(action(form_, "MenuChineseEnglish"));
    } else if (roll < 78) {
      const QString names[] = {folder_ + QStringLiteral("/saved.dat"),
                               folder_ + QStringLiteral("/bad.dat"), QString()};
      dialogs_.openAnswer = names[pick(3)];
      trigger(action(form_, "MenuOpenFile"));
    } else if (roll < 80) {
      dialogs_.saveAnswer = folder_ + QStringLiteral("/saved.dat");
      trigger(action(form_, "MenuSaveFile"));
    } else if (roll < 82) {
      trigger(action(form_, "MenuReset"));
    } else if (roll < 83) {
      trigger(action(form_, "MenuSaveInit"));
    } else if (roll < 85) {
      trigger(action(form_, "MenuOffline"));
    } else if (roll < 87) {
      trigger(action(form_, "MenuConnect"));
    }
    ++actions_;
    act_.start(5 + pick(146));
  }

  void beat() {
    const int64_t ms = clock_.elapsed();
    lastBeatMs = nowMs();
    const int64_t ticks = form_.tickScheduler().ticks();
    if (ticks != lastTickSeen_) {
      lastTickSeen_ = ticks;
      lastTickChangeMs_ = ms;
    } else if (ms - lastTickChangeMs_ > kHangMsecs) {
      fail(QStringLiteral("no tick for %1 ms").arg(ms - lastTickChangeMs_));
    }
    if (form_.Connected() && !wasConnected_) ++connections_;
    wasConnected_ = form_.Connected();
    if (checkPhase_ != Check::Off) return;
    if (ms >= seconds_ * 1000LL)
      beginCheck(true);
    else if (ms >= nextCheckMs_ && ms + 10'000 < seconds_ * 1000LL)
      beginCheck(false);
  }

  void sample() {
    const int64_t s = clock_.elapsed() / 1000;
    const long rss = rssKiB();
    const long vprocRss = rssKiB(QString::number(vprocPid.load()));
    const long long cpu = cpuTicks();
    const double percent = 100.0 * static_cast<double>(cpu - lastCpu_) / ::sysconf(_SC_CLK_TCK) /
                           (kSampleMsecs / 1000.0);
    lastCpu_ = cpu;
    if (s >= 60 && baselineKiB_ == 0) baselineKiB_ = rss;
    maxKiB_ = std::max(maxKiB_, rss);
    if (s >= 60) maxAfterMinuteKiB_ = std::max(maxAfterMinuteKiB_, rss);
    if (s >= 60 && vprocBaselineKiB_ == 0) vprocBaselineKiB_ = vprocRss;
    if (s >= 60) vprocMaxKiB_ = std::max(vprocMaxKiB_, vprocRss);
    std::printf(
        "soak: t=%4llds rss=%ld KiB vproc-rss=%ld KiB cpu=%.1f%% ticks=%lld actions=%d "
        "processor-commands=%d writes=%lld connections=%d messages=%d checks=%d\n",
        static_cast<long long>(s), rss, vprocRss, percent,
        static_cast<long long>(form_.tickScheduler().ticks()), actions_, faults_, writes,
        connections_, dialogs_.messages, checks_);
    std::fflush(stdout);
    if (vprocBaselineKiB_ != 0 && vprocRss > vprocBaselineKiB_ + kProcessorGrowthLimitKiB)
      fail(QStringLiteral("zq-vproc's memory grew from %1 KiB at one minute to %2 KiB")
               .arg(vprocBaselineKiB_)
               .arg(vprocRss));
    if (baselineKiB_ != 0 && rss > baselineKiB_ + kGrowthLimitKiB)
      fail(QStringLiteral("memory grew from %1 KiB at one minute to %2 KiB")
               .arg(baselineKiB_)
               .arg(rss));
  }

  void finish() {
    act_.stop();
    fault_.stop();
    beat_.stop();
    sample_.stop();
    check_.stop();
    disconnect(&vproc_, nullptr, this, nullptr);
    type("fault clear");
    form_.MenuExitClick();
    std::printf(
        "soak: passed: %d s, %lld ticks, %d user actions, %d processor commands, %lld writes "
        "checked, %d connections, %d messages, %d checks of every setting; RSS %ld KiB at "
        "one minute, at most %ld KiB after it (%ld KiB over the run); zq-vproc %ld KiB at one "
        "minute, at most %ld KiB after it\n",
        seconds_, static_cast<long long>(form_.tickScheduler().ticks()), actions_, faults_, writes,
        connections_, dialogs_.messages, checks_, baselineKiB_, maxAfterMinuteKiB_, maxKiB_,
        vprocBaselineKiB_, vprocMaxKiB_);
    std::fflush(stdout);
    QCoreApplication::quit();
  }

 public:
  long long writes = 0;

 private:
  Form1& form_;
  SoakDialogs& dialogs_;
  QProcess& vproc_;
  QString folder_;
  int seconds_;
  QRandomGenerator random_;
  quint32 seedValue_ = 0;
  QElapsedTimer clock_;
  QTimer act_, fault_, beat_, sample_, check_;
  Check checkPhase_ = Check::Off;
  bool lastCheck_ = false;
  int64_t checkStartMs_ = 0;
  int64_t nextCheckMs_ = 0;
  int64_t quietSinceMs_ = 0;
  int changesLeft_ = 0;
  int checkLost_ = 0;  // connections lost during a check's changes (a held-up machine)
  bool sawOffline_ = false;
  int64_t offlineSinceMs_ = 0;
  bool askedAgain_ = false;
  int checks_ = 0;
  QMap<int, int> status_;  // the processor's settings by parameter number
  bool processorMuted_ = false;
  long vprocBaselineKiB_ = 0;
  long vprocMaxKiB_ = 0;
  int64_t lastTickSeen_ = 0;
  int64_t lastTickChangeMs_ = 0;
  long long lastCpu_ = 0;
  long baselineKiB_ = 0;
  long maxKiB_ = 0;
  long maxAfterMinuteKiB_ = 0;
  int actions_ = 0;
  int faults_ = 0;
  int connections_ = 0;
  bool wasConnected_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setStyle(QStringLiteral("Fusion"));
  QApplication::setQuitOnLastWindowClosed(false);
  QCommandLineParser parser;
  const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("Length."),
                                         QStringLiteral("N"), QStringLiteral("120"));
  const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Random seed."),
                                      QStringLiteral("S"));
  const QCommandLineOption vprocOption(QStringLiteral("vproc"), QStringLiteral("zq-vproc."),
                                       QStringLiteral("PATH"), QStringLiteral(ZQ_VPROC_PATH));
  parser.addOptions({secondsOption, seedOption, vprocOption});
  parser.addHelpOption();
  parser.process(app);
  const int seconds = parser.value(secondsOption).toInt();
  const quint32 seed = parser.isSet(seedOption) ? parser.value(seedOption).toUInt()
                                                : QRandomGenerator::system()->generate();

  QTemporaryDir folder;
  const QString linkPath = folder.filePath(QStringLiteral("ttyZQ"));
  QProcess vproc;
  vproc.start(parser.value(vprocOption),
              {QStringLiteral("--link"), linkPath, QStringLiteral("--quiet")});
  if (!vproc.waitForStarted(5000)) fail(QStringLiteral("zq-vproc does not start"));
  vprocPid = static_cast<pid_t>(vproc.processId());
  QElapsedTimer up;
  up.start();
  while (!QFileInfo(linkPath).isSymLink() && up.elapsed() < 5000) vproc.waitForReadyRead(50);
  if (!QFileInfo(linkPath).isSymLink()) fail(QStringLiteral("zq-vproc made no line"));

  platform::QtSerialPort serial(platform::PortMap::fromList(linkPath));
  WatchedPort port(serial);
  SoakDialogs dialogs;
  Form1 form(port, dialogs);
  form.setQuitProgram([] {});
  Soak soak(form, dialogs, vproc, folder.path(), seconds, seed);
  soak.setSeedValue(seed);
  port.onWrite = [&](const QByteArray& bytes) {
    const QString why = writeFault(bytes, !form.Connected());
    if (!why.isEmpty()) fail(QStringLiteral("invariant: ") + why);
    ++soak.writes;
  };
  form.OffLineStatus();
  form.show();
  form.completeWindow();
  form.startRunTimer();
  form.FormLoad();

  // Watches the event loop from outside: a loop that does not come back for 2 s is a hang.
  lastBeatMs = nowMs();
  std::atomic<bool> done{false};
  std::thread watchdog([&done] {
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (nowMs() - lastBeatMs > kHangMsecs) fail(QStringLiteral("the event loop hangs"));
    }
  });
  soak.start();
  const int status = app.exec();
  done = true;
  watchdog.join();
  vproc.terminate();
  vproc.waitForFinished(5000);
  return status;
}
