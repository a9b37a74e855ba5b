// The soak: the real panel (offscreen) on the virtual processor's pseudo-terminal for a
// long while, with random user input and random faults of the processor. Every write
// of the panel is checked as it is made; memory, CPU and the ticks are sampled every
// 10 s. It fails (exit status 1) on a write that breaks the link's rules, a hang (the
// event loop or the tick still for 2 s), memory that grows by more than 1 MiB after
// the first minute, or a virtual processor that ends; a crash ends it with the signal.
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

long rssKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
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
      }
    });
    connect(&vproc_, &QProcess::finished, this,
            [] { fail(QStringLiteral("the virtual processor ended")); });
    connect(&act_, &QTimer::timeout, this, [this] { act(); });
    connect(&fault_, &QTimer::timeout, this, [this] { misbehave(); });
    connect(&beat_, &QTimer::timeout, this, [this] { beat(); });
    connect(&sample_, &QTimer::timeout, this, [this] { sample(); });
    act_.setSingleShot(true);
    fault_.setSingleShot(true);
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
    if (ms >= seconds_ * 1000LL) finish();
  }

  void sample() {
    const int64_t s = clock_.elapsed() / 1000;
    const long rss = rssKiB();
    const long long cpu = cpuTicks();
    const double percent = 100.0 * static_cast<double>(cpu - lastCpu_) / ::sysconf(_SC_CLK_TCK) /
                           (kSampleMsecs / 1000.0);
    lastCpu_ = cpu;
    if (s >= 60 && baselineKiB_ == 0) baselineKiB_ = rss;
    maxKiB_ = std::max(maxKiB_, rss);
    if (s >= 60) maxAfterMinuteKiB_ = std::max(maxAfterMinuteKiB_, rss);
    std::printf(
        "soak: t=%4llds rss=%ld KiB cpu=%.1f%% ticks=%lld actions=%d processor-commands=%d "
        "writes=%lld connections=%d messages=%d\n",
        static_cast<long long>(s), rss, percent,
        static_cast<long long>(form_.tickScheduler().ticks()), actions_, faults_, writes,
        connections_, dialogs_.messages);
    std::fflush(stdout);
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
    disconnect(&vproc_, nullptr, this, nullptr);
    type("fault clear");
    form_.MenuExitClick();
    std::printf(
        "soak: passed: %d s, %lld ticks, %d user actions, %d processor commands, %lld writes "
        "checked, %d connections, %d messages; RSS %ld KiB at one minute, at most %ld KiB "
        "after it (%ld KiB over the run)\n",
        seconds_, static_cast<long long>(form_.tickScheduler().ticks()), actions_, faults_, writes,
        connections_, dialogs_.messages, baselineKiB_, maxAfterMinuteKiB_, maxKiB_);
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
  QTimer act_, fault_, beat_, sample_;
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
