// The fault matrix on a real line: the real panel (its QSerialPort, its timer and event
// loop, fake message boxes) on the pseudo-terminal of the real virtual processor, which
// misbehaves on request. One row per fault: what the panel shows and writes, that it
// does not spin afterwards, and that it connects again once the fault is gone. Every
// wait is bounded; time passes only as it does on a line.
#include <fcntl.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

#include "link/frame.h"
#include "link/parameters.h"
#include "link/texts.h"
#include "panel/form1.h"
#include "platform/port_map.h"
#include "platform/qt_serial_port.h"
#include "support/controls.h"
#include "support/fake_dialogs.h"
#include "support/program.h"
#include "support/unprivileged_user.h"
#include "support/wait_for.h"
#include "support/watched_port.h"

namespace {

using namespace wire::param;

const QByteArray kConnect = wire::frameBytes(SystemCommand, wire::command::ConnectStereo);
constexpr char kTaken = '\xAA';
constexpr char kRefused = '\x55';

// The bulk download's order of parameters, one per acknowledgement.
constexpr int kDownloadOrder[] = {
    MusicPitch,   MusicVocal,   AutoLevel,         SurroundMode, MusicBalance, SubwoofLpf,
    FeedbackMode, MicNoiseGate, SingSubwoofVolume, EffectLevel,  EchoLevel,    ReverbLevel,
    EchoRepat,    EchoDelayL,   EchoDelayR,        ReverbDelay,  MusicEQ100Hz, MusicEQ330Hz,
    MusicEQ1kHz,  MusicEQ3k3Hz, MusicEQ10kHz,      MicEQ100Hz,   MicEQ300Hz,   MicEQ900Hz,
    MicEQ2k7Hz,   MicEQ8kHz};

bool waitFor(const std::function<bool()>& done, int msecs) { return waitInEventLoop(done, msecs); }

void runFor(int msecs) {
  waitFor([] { return false; }, msecs);
}

// User and system time of this process so far, in clock ticks.
long long cpuTicks() {
  QFile stat(QStringLiteral("/proc/self/stat"));
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  const QByteArray all = stat.readAll();
  const QList<QByteArray> f = all.mid(all.lastIndexOf(')') + 2).split(' ');
  return f.size() > 12 ? f[11].toLongLong() + f[12].toLongLong() : -1;
}

// The share of one core the process used while its event loop ran for `msecs`.
// A spin takes a whole core. Under AddressSanitizer every step costs several times as
// much, and the noise that the garbage row's processor keeps sending then takes 5 to 12 %
// of a core where it takes 2 to 5 % without it.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kMaxCpuPercent = 30.0;
#else
constexpr double kMaxCpuPercent = 10.0;
#endif

double cpuPercentOver(int msecs) {
  const long long before = cpuTicks();
  QElapsedTimer clock;
  clock.start();
  runFor(msecs);
  const double seconds = clock.elapsed() / 1000.0;
  return 100.0 * static_cast<double>(cpuTicks() - before) / ::sysconf(_SC_CLK_TCK) / seconds;
}

// The virtual processor, with its standard input open for fault commands.
struct Processor {
  QTemporaryDir dir;
  QString link = dir.filePath(QStringLiteral("ttyZQ"));
  std::unique_ptr<test::Program> program;

  bool start(const QStringList& faults) {
    QStringList arguments{QStringLiteral("--link"), link, QStringLiteral("--quiet")};
    for (const QString& f : faults) arguments << QStringLiteral("--fault") << f;
    program = std::make_unique<test::Program>(QStringLiteral(ZQ_VPROC_PATH), arguments);
    return waitFor([this] { return QFileInfo(link).isSymLink(); }, 5000);
  }
  // Types a command and returns its one line of answer.
  QByteArray type(const QByteArray& command) {
    const QByteArray answer = program->ask(command, "\n");
    return answer.left(answer.indexOf('\n')).trimmed();
  }
  QString device() const { return QFileInfo(link).symLinkTarget(); }
};

// Another program that holds the terminal for itself (TIOCEXCL), until released; it
// gives up its claim (TIOCNXCL) as it closes, as a well-behaved program does.
class Holder {
 public:
  bool hold(const QString& device) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return false;
    const QByteArray path = QFile::encodeName(device);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      const char ok = (fd >= 0 && ::ioctl(fd, TIOCEXCL) == 0) ? 1 : 0;
      (void)!::write(ready[1], &ok, 1);
      char byte;
      (void)!::read(release[0], &byte, 1);  // until the test closes its end
      if (fd >= 0) ::ioctl(fd, TIOCNXCL);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char ok = 0;
    const bool answered = ::read(ready[0], &ok, 1) == 1;
    ::close(ready[0]);
    return pid_ > 0 && answered && ok == 1;
  }
  void release() {
    if (release_ >= 0) ::close(release_);
    release_ = -1;
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  ~Holder() { release(); }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

// The identity an ordinary user has: root's id when the test runs as root (it becomes
// that user for the row), its own otherwise.
uid_t ordinaryUid() {
  if (::geteuid() != 0) return ::geteuid();
  const passwd* pw = ::getpwnam("nobody");
  return pw ? pw->pw_uid : 65534;
}
gid_t ordinaryGid() {
  if (::geteuid() != 0) return ::getegid();
  const passwd* pw = ::getpwnam("nobody");
  return pw ? pw->pw_gid : 65534;
}

}  // namespace

class FaultMatrixTest : public QObject {
  Q_OBJECT

  struct Write {
    QByteArray bytes;
    qint64 atMs;
  };

  std::unique_ptr<Processor> vproc_;
  std::unique_ptr<platform::QtSerialPort> serial_;
  std::unique_ptr<WatchedPort> port_;
  QString panelDevice_;
  platform::FakeDialogs dialogs_;
  std::unique_ptr<Form1> form_;
  QList<Write> writes_;  // what the panel put on the line (the port open)
  QStringList broken_;   // writes that broke the link's rules
  // Each reply byte with the read it answers: a reply follows the decoder's one read.
  struct Answer {
    QByteArray read;
    char reply;
  };
  QList<Answer> answers_;
  QByteArray lastRead_;
  bool readAnswered_ = true;
  qint64 lastReplyAt_ = 0;
  QElapsedTimer clock_;

  Form1& f() { return *form_; }

  void openPanel(const QString& device) {
    serial_ = std::make_unique<platform::QtSerialPort>(platform::PortMap::fromList(device));
    panelDevice_ = device;
    port_ = std::make_unique<WatchedPort>(*serial_);
    port_->onWrite = [this](const QByteArray& bytes) {
      const QString why = writeFault(bytes, !form_->Connected());
      if (!why.isEmpty()) broken_ << why;
      if (!serial_->isOpen()) return;
      writes_ << Write{bytes, clock_.elapsed()};
      if (bytes.size() != 1) return;
      if (readAnswered_) broken_ << QStringLiteral("a reply without a read of its own");
      answers_ << Answer{lastRead_, bytes[0]};
      lastReplyAt_ = clock_.elapsed();
      readAnswered_ = true;
    };
    port_->onRead = [this](const QByteArray& bytes) {
      lastRead_ = bytes;
      readAnswered_ = false;
    };
    form_ = std::make_unique<Form1>(*port_, dialogs_);
    form_->setQuitProgram([] {});
    form_->startRunTimer();
    form_->FormLoad();
  }
  void closePanel() {
    form_.reset();
    port_.reset();
    serial_.reset();
  }

  QList<QByteArray> frames() const {
    QList<QByteArray> all;
    for (const Write& w : writes_)
      if (w.bytes.size() == 4) all << w.bytes;
    return all;
  }
  QList<qint64> timesOf(const QByteArray& frame) const {
    QList<qint64> times;
    for (const Write& w : writes_)
      if (w.bytes == frame) times << w.atMs;
    return times;
  }
  int replies(char reply) const {
    int n = 0;
    for (const Write& w : writes_) n += w.bytes == QByteArray(1, reply);
    return n;
  }
  QStringList messages() const { return dialogs_.texts(); }

  bool connectPanel() {
    f().MenuConnectClick();
    return waitFor([this] { return f().Connected(); }, 5000);
  }

  // The frames the download sends for the panel's present values.
  QList<QByteArray> downloadFrames() {
    QList<QByteArray> all;
    for (int p : kDownloadOrder) all << wire::frameBytes(p, f().DownloadValue(p));
    return all;
  }
  void loadPreset() {
    dialogs_.openAnswers = QStringList{QStringLiteral(ZQ_TEST_DATA "/varied.dat")};
    f().MenuOpenFileClick();
  }

  // The offline state as the offline reset leaves it.
  void verifyOffline() {
    QVERIFY(!f().Connected());
    QVERIFY(action(f(), "MenuConnect")->isEnabled());
    QVERIFY(!action(f(), "MenuOffline")->isEnabled());
    QVERIFY(control<platform::PortComboBox>(f(), "ComSelect")->isEnabledTo(form_.get()));
    QVERIFY(f().WindowEnabled());
    QCOMPARE(f().link().state().LinkWatchdogTicks, int16_t{0});
    QCOMPARE(f().link().state().DownloadStep, uint8_t{0});
    QVERIFY(!f().link().CommandInFlight());
  }

  // After the fault: no spin, and with the fault cleared the panel connects again the
  // way a user would (going offline first, or opening the port list to find the line).
  void verifyRecovers() {
    const double cpu = cpuPercentOver(600);
    qInfo("CPU afterwards: %.1f %% of a core", cpu);
    QVERIFY2(cpu < kMaxCpuPercent, qPrintable(QStringLiteral("%1 % of a core").arg(cpu)));
    QCOMPARE(vproc_->type("fault clear"), QByteArray("faults cleared"));
    QVERIFY(waitFor([this] { return QFileInfo::exists(panelDevice_); }, 5000));
    const qsizetype shown = dialogs_.messages.size();
    if (f().Connected()) f().MenuOfflineClick();
    if (!serial_->isOpen()) f().ComSelectDropDown();
    QVERIFY(serial_->isOpen());
    QVERIFY(connectPanel());
    QCOMPARE(dialogs_.messages.size(), shown);
    QVERIFY2(broken_.isEmpty(), qPrintable(broken_.join(QLatin1Char('\n'))));
  }

  // ---- the rows ----

  // Nobody answers the connect, or the processor refuses it: ten transmissions 50 ticks
  // apart, then the send-failure message and the offline state.
  void connectNeverAcknowledged() {
    f().MenuConnectClick();
    QVERIFY(!control<platform::PortComboBox>(f(), "ComSelect")->isEnabledTo(form_.get()));
    QVERIFY(waitFor([this] { return !messages().isEmpty(); }, 3000));
    QCOMPARE(messages(), QStringList{ui::texts::kSendError.in(true)});
    verifyOffline();
    QCOMPARE(frames(), QList<QByteArray>(10, kConnect));
    QCOMPARE(replies(kTaken) + replies(kRefused), 0);
    const QList<qint64> at = timesOf(kConnect);
    for (int i = 1; i < at.size(); ++i) QVERIFY2(at[i] - at[i - 1] >= 45, "50 ticks apart");
  }

  void silentWhileConnecting() { connectNeverAcknowledged(); }
  void nakEveryFrame() { connectNeverAcknowledged(); }

  // The processor goes quiet under a live link: after 500 silent ticks the panel says
  // the processor is off line and resets, writing nothing more. The silence is counted
  // from the last reception (answered a few ticks after it), not from the command that
  // silenced the processor, whose answer can come late on a busy machine.
  void silentWhileConnected() {
    QVERIFY(connectPanel());
    writes_.clear();
    qint64 shownAt = -1;
    dialogs_.whileMessageShown = [&](const platform::FakeDialogs::Message&) {
      if (shownAt < 0) shownAt = clock_.elapsed();
    };
    QCOMPARE(vproc_->type("fault silent"), QByteArray("fault silent"));
    QVERIFY(waitFor([this] { return !messages().isEmpty(); }, 3000));
    QVERIFY2(shownAt - lastReplyAt_ >= 450,
             qPrintable(QStringLiteral("%1 ms after the last reply").arg(shownAt - lastReplyAt_)));
    QCOMPARE(messages(), QStringList{ui::texts::kOffline.in(true)});
    verifyOffline();
    QCOMPARE(frames(), QList<QByteArray>{});
  }

  // One frame of a preset's download refused: sent again after its wait, and the
  // download completes with every setting in order.
  void nakOnceDuringDownload() {
    QVERIFY(connectPanel());
    QCOMPARE(vproc_->type("fault nak=3"), QByteArray("fault nak=3"));
    writes_.clear();
    loadPreset();
    QVERIFY(!f().WindowEnabled());
    QVERIFY(waitFor([this] { return f().WindowEnabled(); }, 5000));
    QCOMPARE(f().link().state().DownloadStep, uint8_t{0});
    QVERIFY(f().Connected());
    QCOMPARE(messages(), QStringList{});
    QList<QByteArray> expected = downloadFrames();
    expected.insert(2, expected[2]);
    QCOMPARE(frames(), expected);
    const QList<qint64> at = timesOf(expected[2]);
    QVERIFY(at[1] - at[0] >= 45);
  }

  // Noise between the processor's frames: each read that holds noise is refused with
  // one reply byte, the link stays up and a move still gets through.
  void garbage() {
    QVERIFY(connectPanel());
    QCOMPARE(vproc_->type("fault garbage=100"), QByteArray("fault garbage=100"));
    runFor(300);
    writes_.clear();
    slider(f(), MusicEQ100Hz)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    const QByteArray move = wire::frameBytes(MusicEQ100Hz, 9);
    QVERIFY(
        waitFor([&] { return frames().contains(move) && !f().link().CommandInFlight(); }, 3000));
    runFor(700);
    QVERIFY(f().Connected());
    QCOMPARE(messages(), QStringList{});
    for (const QByteArray& frame : frames()) QCOMPARE(frame.toHex(' '), move.toHex(' '));
    QVERIFY(replies(kRefused) > 0);
  }

  // Frames that arrive a byte at a time: the receive count settles only once it has
  // stood still for two ticks, so a frame whose pieces are under two ticks apart is
  // read whole, and taken. How many pieces a busy machine holds up longer is luck; what
  // the panel does with each read is not: every read that holds a whole frame is taken,
  // every piece is refused with one 0x55 and leaves nothing behind, so that the next
  // whole frame is taken again. A report cut at its last frame is connected again, as a
  // user would; a panel that decoded without settling would never connect.
  void splitFrames() {
    for (int attempt = 0; attempt < 5 && !f().Connected(); ++attempt) connectPanel();
    QVERIFY(f().Connected());
    QCOMPARE(messages(), QStringList{});
    QVERIFY(answers_.size() >= 31);  // every frame of the report answered
    QByteArray limit;                // the last volume limit taken
    for (const Answer& a : answers_) {
      const bool frame = a.read.size() >= 4 && wire::isWellFormed(a.read.left(4));
      if (frame && static_cast<uint8_t>(a.read[1]) == MaxMusicVolume - 1) limit = a.read;
      QVERIFY2(a.reply == (frame ? kTaken : kRefused),
               qPrintable(QStringLiteral("%1 answered %2")
                              .arg(QString::fromLatin1(a.read.toHex(' ')))
                              .arg(QString::fromLatin1(QByteArray(1, a.reply).toHex()))));
    }
    // A frame taken is shown (the report's first, the music volume's limit, here).
    if (!limit.isEmpty())
      QCOMPARE(display(f(), MaxMusicVolume)->text(),
               QString::number(static_cast<uint8_t>(limit[2])));
  }

  // A hundred frames back to back: each settled read is one frame answered once, the
  // rest dropped; the link stays up.
  void burst() {
    QVERIFY(connectPanel());
    writes_.clear();
    QCOMPARE(vproc_->type("fault burst=100"), QByteArray("fault burst=100"));
    runFor(600);
    QVERIFY(f().Connected());
    QCOMPARE(messages(), QStringList{});
    QCOMPARE(frames(), QList<QByteArray>{});
    QVERIFY2(replies(kTaken) + replies(kRefused) <= 6, "one reply per settled read");
  }

  // A mebibyte of noise: read in pieces and refused, never taken for an
  // acknowledgement or a frame; the link stays up.
  void flood() {
    QVERIFY(connectPanel());
    writes_.clear();
    QCOMPARE(vproc_->type("fault flood=1M"), QByteArray("fault flood=1M"));
    QVERIFY(waitFor([this] { return replies(kRefused) > 0; }, 3000));
    // Over once the panel has refused nothing for half a second.
    QVERIFY(waitFor(
        [this] {
          for (qsizetype i = writes_.size() - 1; i >= 0; --i)
            if (writes_[i].bytes == QByteArray(1, kRefused))
              return clock_.elapsed() - writes_[i].atMs > 500;
          return true;
        },
        30000));
    QVERIFY(f().Connected());
    QCOMPARE(messages(), QStringList{});
    QCOMPARE(frames(), QList<QByteArray>{});
  }

  // The processor acknowledges the connect at once and begins its report only after a
  // pause longer than the watchdog's 500 ticks: the panel waits for it (only the
  // report's bound runs until its first frame) and connects, with nothing shown.
  void lateReport(int pauseMs) {
    f().MenuConnectClick();
    QVERIFY(waitFor([this] { return f().Connected() || !messages().isEmpty(); },
                    zq::link::Link::kReportTicks + 5000));
    QCOMPARE(messages(), QStringList{});
    QVERIFY(f().Connected());
    QCOMPARE(frames(), QList<QByteArray>{kConnect});
    // The first reply answers the report's first frame, which came after the pause.
    qint64 firstReplyAt = -1;
    for (const Write& w : writes_)
      if (w.bytes.size() == 1 && firstReplyAt < 0) firstReplyAt = w.atMs;
    QVERIFY2(firstReplyAt - timesOf(kConnect).first() >= pauseMs - 50,
             qPrintable(QStringLiteral("first reply %1 ms after the connect")
                            .arg(firstReplyAt - timesOf(kConnect).first())));
  }
  void reportAfter700ms() { lateReport(700); }
  void reportAfter3s() { lateReport(3000); }

  // The line goes away after five frames of the report (a USB adapter pulled): the
  // port is closed, 500 silent ticks after the last reception the panel says the
  // processor is off line, well within the report's bound, and nothing more is written.
  void vanishDuringReport() {
    f().MenuConnectClick();
    qint64 shownAt = -1;
    dialogs_.whileMessageShown = [&](const platform::FakeDialogs::Message&) {
      if (shownAt < 0) shownAt = clock_.elapsed();
    };
    QVERIFY(waitFor([this] { return !messages().isEmpty(); }, zq::link::Link::kReportTicks));
    QVERIFY2(
        shownAt - timesOf(kConnect).first() < zq::link::Link::kReportTicks,
        qPrintable(
            QStringLiteral("%1 ms after the connect").arg(shownAt - timesOf(kConnect).first())));
    QCOMPARE(messages(), QStringList{ui::texts::kOffline.in(true)});
    verifyOffline();
    QVERIFY(!serial_->isOpen());
    QCOMPARE(frames(), QList<QByteArray>{kConnect});
    // The fifth frame's reply may find the line already gone.
    QVERIFY(replies(kTaken) == 4 || replies(kTaken) == 5);
    QCOMPARE(replies(kRefused), 0);
  }

  // The line goes away after the fifth setting of a download was taken: the sixth is
  // the last frame on the line, the watchdog ends the link before the transmissions
  // run out, and the download is over.
  void vanishDuringDownload() {
    QVERIFY(connectPanel());
    QCOMPARE(vproc_->type("fault vanish=frame:5,back=300ms"),
             QByteArray("fault vanish=frame:5,back=300ms"));
    writes_.clear();
    loadPreset();
    const QList<QByteArray> download = downloadFrames();
    QVERIFY(waitFor([this] { return !messages().isEmpty(); }, 3000));
    QCOMPARE(messages(), QStringList{ui::texts::kOffline.in(true)});
    verifyOffline();
    QVERIFY(!serial_->isOpen());
    QList<QByteArray> sent = frames();
    sent.erase(std::unique(sent.begin(), sent.end()), sent.end());
    QCOMPARE(sent, download.mid(0, 6));
  }

  // A port that another program holds for itself is not listed, and the user is told
  // that it is in use (by whom, where the system tells); once it is let go, opening the
  // list finds it.
  void portHeldByAnotherProgram() {
    const QString device = vproc_->device();
    if (::geteuid() == 0)
      QCOMPARE(::chown(QFile::encodeName(device), ordinaryUid(), ordinaryGid()), 0);
    Holder holder;
    QVERIFY(holder.hold(device));
    UnprivilegedUser user;
    if (!user.ok())
      QSKIP(qPrintable(QStringLiteral("cannot run as an ordinary user: ") + user.why()));
    openPanel(device);
    QCOMPARE(messages().size(), 1);
    const QString inUse = messages().first();
    QVERIFY2(inUse.startsWith(
                 ui::texts::kPortsInUse.in(true).arg(QStringLiteral("COM 1 (%1)").arg(device))),
             qPrintable(inUse));
    QCOMPARE(control<platform::PortComboBox>(f(), "ComSelect")->count(), 0);
    QVERIFY(!serial_->isOpen());
    f().MenuConnectClick();
    QCOMPARE(messages(), (QStringList{inUse, ui::texts::kSelectCom.in(true)}));
    QVERIFY(writes_.isEmpty());
    holder.release();
    verifyRecovers();
    closePanel();
  }

  // A device the user may not open is listed (it is there) and, when chosen, the
  // message names it and the reason; once allowed, opening the list opens it.
  void deviceWithoutPermission() {
    const QByteArray device = QFile::encodeName(vproc_->device());
    if (::geteuid() == 0) QCOMPARE(::chown(device, ordinaryUid(), ordinaryGid()), 0);
    QCOMPARE(::chmod(device, 0), 0);
    UnprivilegedUser user;
    if (!user.ok())
      QSKIP(qPrintable(QStringLiteral("cannot run as an ordinary user: ") + user.why()));
    openPanel(QFile::decodeName(device));
    QCOMPARE(control<platform::PortComboBox>(f(), "ComSelect")->count(), 1);
    QVERIFY(!serial_->isOpen());
    QCOMPARE(messages(), QStringList{ui::texts::kPortOpenFailed.in(true).arg(
                             QStringLiteral("COM 1"), QFile::decodeName(device),
                             ui::texts::kPortPermission.in(true))});
    f().MenuConnectClick();
    QCOMPARE(messages().last(), ui::texts::kSelectCom.in(true));
    QVERIFY(writes_.isEmpty());
    QCOMPARE(::chmod(device, 0600), 0);
    verifyRecovers();
    closePanel();
  }

  struct Row {
    const char* name;
    QStringList faults;  // given to the processor from its start
    bool ordinaryUser;   // the row opens the panel itself, as an ordinary user
    void (FaultMatrixTest::*run)();
  };
  const QList<Row> rows_{
      {"silent while connecting", {"silent"}, false, &FaultMatrixTest::silentWhileConnecting},
      {"silent while connected", {}, false, &FaultMatrixTest::silentWhileConnected},
      {"nak every frame", {"nak"}, false, &FaultMatrixTest::nakEveryFrame},
      {"nak once during a download", {}, false, &FaultMatrixTest::nakOnceDuringDownload},
      {"garbage", {}, false, &FaultMatrixTest::garbage},
      {"split frames, 0.5 ms", {"split=0.5ms"}, false, &FaultMatrixTest::splitFrames},
      {"split frames, 1 ms", {"split=1ms"}, false, &FaultMatrixTest::splitFrames},
      {"burst", {}, false, &FaultMatrixTest::burst},
      {"flood of 1 MiB", {}, false, &FaultMatrixTest::flood},
      {"report 700 ms after the acknowledgement",
       {"late=700ms"},
       false,
       &FaultMatrixTest::reportAfter700ms},
      {"report 3 s after the acknowledgement", {"late=3s"}, false, &FaultMatrixTest::reportAfter3s},
      {"vanish during the report",
       {"vanish=report:5,back=300ms"},
       false,
       &FaultMatrixTest::vanishDuringReport},
      {"vanish during the download", {}, false, &FaultMatrixTest::vanishDuringDownload},
      {"port held by another program", {}, true, &FaultMatrixTest::portHeldByAnotherProgram},
      {"device without permission", {}, true, &FaultMatrixTest::deviceWithoutPermission},
  };

 private slots:
  void cleanup() {
    closePanel();
    vproc_.reset();
    writes_.clear();
    broken_.clear();
    answers_.clear();
    readAnswered_ = true;
    dialogs_.whileMessageShown = nullptr;
    dialogs_.messages.clear();
    dialogs_.openAnswers.clear();
  }

  void fault_data() {
    QTest::addColumn<int>("row");
    for (int i = 0; i < rows_.size(); ++i) QTest::newRow(rows_[i].name) << i;
  }
  void fault() {
    QFETCH(int, row);
    const Row& r = rows_[row];
    clock_.start();
    vproc_ = std::make_unique<Processor>();
    QVERIFY(vproc_->start(r.faults));
    if (r.ordinaryUser) {
      (this->*r.run)();  // opens the panel, recovers and closes it as that user
      return;
    }
    openPanel(vproc_->link);
    QCOMPARE(control<platform::PortComboBox>(f(), "ComSelect")->currentText(),
             QStringLiteral("COM 1"));
    QVERIFY(serial_->isOpen());
    (this->*r.run)();
    if (QTest::currentTestFailed()) return;
    verifyRecovers();
  }
};

QTEST_MAIN(FaultMatrixTest)
#include "test_fault_matrix.moc"
