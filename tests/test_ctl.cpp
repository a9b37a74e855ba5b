// zq-ctl as a user runs it: the real program against the real virtual processor on a
// pseudo-terminal (and, for the saved preset, the real panel). Every wait is bounded
// by the processes' own ends; no test waits for a time to pass.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "panel/form1.h"
#include "platform/port_map.h"
#include "platform/qt_serial_port.h"
#include "support/controls.h"
#include "support/fake_dialogs.h"
#include "support/preset_cases.h"

namespace {

constexpr int kProcessMsecs = 30000;  // only against a hang: every command ends by itself

struct Result {
  int status = -1;
  QString out;
  QString err;
};

QProcessEnvironment englishEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("LC_ALL"));
  env.remove(QStringLiteral("LC_MESSAGES"));
  env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
  return env;
}

Result zqCtl(const QStringList& arguments, QProcessEnvironment env = englishEnvironment()) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(ZQ_CTL_PATH), arguments);
  p.closeWriteChannel();
  Result r;
  if (!p.waitForFinished(kProcessMsecs)) {
    p.kill();
    p.waitForFinished();
    r.err = QStringLiteral("zq-ctl did not end");
    return r;
  }
  r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

QString describe(const Result& r) {
  return QStringLiteral("status %1\nout: %2\nerr: %3").arg(r.status).arg(r.out, r.err);
}

// The virtual processor on a pseudo-terminal of its own, for one test.
class VirtualProcessor {
 public:
  explicit VirtualProcessor(const QStringList& options = {}) {
    link_ = dir_.filePath(QStringLiteral("ttyZQ"));
    const QStringList arguments = QStringList{QStringLiteral("--link"), link_} + options;
    process_.setStandardErrorFile(QProcess::nullDevice());  // its log of the traffic
    process_.start(QStringLiteral(ZQ_VPROC_PATH), arguments);
    // Its first line is the path of the line, once the line is there.
    if (process_.waitForStarted() && process_.waitForReadyRead(kProcessMsecs))
      started_ = process_.readLine().trimmed() == link_.toLocal8Bit();
  }
  ~VirtualProcessor() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
  }
  bool started() const { return started_; }
  const QString& link() const { return link_; }
  // A command on its front panel.
  void type(const QByteArray& line) {
    process_.write(line + "\n");
    process_.waitForBytesWritten(kProcessMsecs);
  }

 private:
  QTemporaryDir dir_;
  QString link_;
  QProcess process_;
  bool started_ = false;
};

// A pseudo-terminal that nobody answers; what zq-ctl writes to it can be read back.
class SilentLine {
 public:
  SilentLine() {
    char name[256];
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) == 0) {
      path_ = QString::fromLocal8Bit(name);
      ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
  }
  ~SilentLine() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  const QString& path() const { return path_; }
  QByteArray written() {
    QByteArray all;
    char bytes[256];
    ssize_t n;
    while ((n = ::read(master_, bytes, sizeof bytes)) > 0) all.append(bytes, n);
    return all;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  QString path_;
};

QJsonObject showJson(const QString& link) {
  const Result r =
      zqCtl({QStringLiteral("-p"), link, QStringLiteral("show"), QStringLiteral("--json")});
  if (r.status != 0) qWarning().noquote() << describe(r);
  return QJsonDocument::fromJson(r.out.toUtf8()).object();
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& content) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

}  // namespace

class TestCtl : public QObject {
  Q_OBJECT

 private slots:
  // What is wrong with the command line, a value or a file is found before anything
  // reaches the line: the line stays silent.
  void refusesBeforeSending_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("lang");
    const QString en = QStringLiteral("C.UTF-8");
    QTest::newRow("no command") << QStringList{} << 2 << "no command given" << en;
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2 << "unknown command" << en;
    QTest::newRow("missing argument") << QStringList{"recall"} << 2 << "recall takes one" << en;
    QTest::newRow("extra argument") << QStringList{"show", "x"} << 2 << "show takes no" << en;
    QTest::newRow("unknown option") << QStringList{"--frob", "show"} << 2 << "frob" << en;
    QTest::newRow("unknown model") << QStringList{"--model", "zq-9", "show"} << 2 << "zq-9" << en;
    QTest::newRow("port out of range") << QStringList{"-p", "17", "show"} << 2 << "17" << en;
    QTest::newRow("not NAME=VALUE") << QStringList{"set", "MusicVolume"} << 2 << "NAME=VALUE" << en;
    QTest::newRow("no such effect mode")
        << QStringList{"recall", "6"} << 1 << "effect mode 6" << en;
    QTest::newRow("unknown setting") << QStringList{"set", "Volume=3"} << 1 << "Volume" << en;
    QTest::newRow("value out of range")
        << QStringList{"set", "MusicVolume=30", "MusicEQ100Hz=+11dB"} << 1
        << "MusicEQ100Hz=+11dB is refused: MusicEQ100Hz takes -10dB .. +10dB" << en;
    QTest::newRow("byte the panel never sends")
        << QStringList{"--raw", "set", "MusicSelect=4"} << 1 << "0 .. 3, 5" << en;
    QTest::newRow("five-channel setting on the stereo model")
        << QStringList{"set", "SurroundMode=L-R"} << 1 << "--model zq-4" << en;
    QTest::newRow("invalid preset") << QStringList{"send", "BAD"} << 1 << "line 7" << en;
    QTest::newRow("in Chinese") << QStringList{"recall", "6"} << 1 << "效果模式 6 不存在"
                                << QStringLiteral("zh_CN.UTF-8");
  }
  void refusesBeforeSending() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, lang);
    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("bad.dat"));
    QVERIFY(writeFile(bad, withLine(7, "08:020//Effect Level")));
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^BAD$")), bad);
    SilentLine line;
    QVERIFY(!line.path().isEmpty());
    if (!arguments.contains(QStringLiteral("-p")))
      arguments = QStringList{"-p", line.path()} + arguments;
    QProcessEnvironment env = englishEnvironment();
    env.insert(QStringLiteral("LANG"), lang);
    const Result r = zqCtl(arguments, env);
    QVERIFY2(r.status == status, qPrintable(describe(r)));
    QVERIFY2(r.err.contains(message), qPrintable(describe(r)));
    QCOMPARE(r.err.count(QLatin1Char('\n')), 1);  // one line
    QCOMPARE(line.written().toHex(' '), QByteArray());
  }

  void portProblems() {
    const Result missing = zqCtl({"-p", "/nonexistent/ttyZQ", "show"});
    QVERIFY2(missing.status == 3, qPrintable(describe(missing)));
    QVERIFY(missing.err.contains(QStringLiteral("/nonexistent/ttyZQ: no such device")));
    QProcessEnvironment env = englishEnvironment();
    env.insert(QStringLiteral("ZQ_PANEL_PORTS"), QStringLiteral("/nonexistent/a::/nonexistent/c"));
    const Result free = zqCtl({"-p", "2", "show"}, env);
    QVERIFY2(free.status == 3, qPrintable(describe(free)));
    QVERIFY(free.err.contains(QStringLiteral("COM 2: no device")));
    const Result ports = zqCtl({"ports"}, env);
    QCOMPARE(ports.status, 0);
    const QStringList lines = ports.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 16);
    QVERIFY(lines[0].startsWith(QStringLiteral("COM 1")));
    QVERIFY(lines[0].contains(QStringLiteral("/nonexistent/a")));
    QVERIFY(lines[0].endsWith(QStringLiteral("no such device")));
    QVERIFY(lines[15].startsWith(QStringLiteral("COM 16")));
  }

  // A device path with colons (every /dev/serial/by-path name has them) is one path,
  // not a list.
  void aPathWithColonsIsOnePath() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pci-0000:00:14.0-usb-0:2:1.0-port0"));
    QProcess vproc;
    vproc.start(QStringLiteral(ZQ_VPROC_PATH),
                {QStringLiteral("--quiet"), QStringLiteral("--link"), path});
    QVERIFY(vproc.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(path); }, kProcessMsecs));
    const Result show = zqCtl({"-p", path, "show"});
    vproc.terminate();
    vproc.waitForFinished();
    QVERIFY2(show.status == 0, qPrintable(describe(show)));
  }

  void setThenShow() {
    VirtualProcessor vproc;
    QVERIFY(vproc.started());
    const QStringList changes{"MusicEQ100Hz=-6dB", "MusicBalance=L-3", "SubwoofLpf=120",
                              "MusicSelect=dvd",   "MusicPitch=#2",    "AutoLevel=OFF",
                              "MaxMusicVolume=40", "FeedbackMode=2",   "MicEQ8kHz=+10"};
    const Result set = zqCtl(QStringList{"-p", vproc.link(), "set"} + changes);
    QVERIFY2(set.status == 0, qPrintable(describe(set)));
    const QJsonObject settings =
        showJson(vproc.link()).value(QStringLiteral("settings")).toObject();
    const QList<std::tuple<QString, int, QString>> expected{
        {"MusicEQ100Hz", 4, "-6dB"},  {"MusicBalance", 7, "L-3"}, {"SubwoofLpf", 120, "120Hz"},
        {"MusicSelect", 3, "DVD"},    {"MusicPitch", 7, "#2"},    {"AutoLevel", 0, "OFF"},
        {"MaxMusicVolume", 40, "40"}, {"FeedbackMode", 2, "2"},   {"MicEQ8kHz", 20, "+10dB"}};
    for (const auto& [name, byte, text] : expected) {
      const QJsonObject s = settings.value(name).toObject();
      QCOMPARE(s.value(QStringLiteral("byte")).toInt(-1), byte);
      QCOMPARE(s.value(QStringLiteral("text")).toString(), text);
    }
    QCOMPARE(settings.size(), 31);  // the stereo model has no centre or surround
    // --raw in both directions.
    QCOMPARE(zqCtl({"-p", vproc.link(), "--raw", "set", "MusicBalance=13"}).status, 0);
    const Result raw = zqCtl({"-p", vproc.link(), "--raw", "show"});
    QVERIFY(raw.out.contains(QRegularExpression(QStringLiteral("\nMusicBalance +13\n"))));
    const Result text = zqCtl({"-p", vproc.link(), "show"});
    QVERIFY(text.out.contains(QRegularExpression(QStringLiteral("\nMusicBalance +R-3\n"))));
    QVERIFY(text.out.endsWith(QStringLiteral("Mute               OFF\n")));
  }

  // A volume above the limit in force after the command (a limit set earlier in it, or
  // lowered after it) would be held at the limit by the processor: the command is
  // refused and nothing is sent.
  void volumeAboveItsLimitIsRefused_data() {
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("musicVolume");  // afterwards, as the processor reports it
    QTest::addColumn<QString>("message");
    QTest::newRow("within the new limit")
        << QStringList{"MaxMusicVolume=30", "MusicVolume=20"} << 0 << 20 << QString();
    QTest::newRow("above the new limit")
        << QStringList{"MaxMusicVolume=10", "MusicVolume=20"} << 1 << 30
        << "MusicVolume=20 is above MaxMusicVolume=10: the processor would hold it at 10";
    QTest::newRow("the limit lowered after it")
        << QStringList{"MusicVolume=20", "MaxMusicVolume=10"} << 1 << 30
        << "MusicVolume=20 is above MaxMusicVolume=10";
    QTest::newRow("microphone, above the present limit")
        << QStringList{"MaxMicVolume=5", "MicVolume=6"} << 1 << 30 << "MicVolume=6";
  }
  void volumeAboveItsLimitIsRefused() {
    QFETCH(QStringList, changes);
    QFETCH(int, status);
    QFETCH(int, musicVolume);
    QFETCH(QString, message);
    VirtualProcessor vproc;
    QVERIFY(vproc.started());
    const Result set = zqCtl(QStringList{"-p", vproc.link(), "set"} + changes);
    QVERIFY2(set.status == status, qPrintable(describe(set)));
    if (!message.isEmpty()) QVERIFY2(set.err.contains(message), qPrintable(set.err));
    const QJsonObject settings =
        showJson(vproc.link()).value(QStringLiteral("settings")).toObject();
    QCOMPARE(settings.value(QStringLiteral("MusicVolume"))
                 .toObject()
                 .value(QStringLiteral("byte"))
                 .toInt(-1),
             musicVolume);
    if (status != 0)  // nothing was sent: the limits are as they were
      QCOMPARE(settings.value(QStringLiteral("MaxMusicVolume"))
                   .toObject()
                   .value(QStringLiteral("byte"))
                   .toInt(-1),
               62);
  }

  void fiveChannelModel() {
    VirtualProcessor vproc({QStringLiteral("--model"), QStringLiteral("zq-4")});
    QVERIFY(vproc.started());
    const Result set = zqCtl({"-p", vproc.link(), "--model", "zq-4", "set", "SurroundMode=L-R",
                              "MusicSelect=VCR", "CenterVolume=3"});
    QVERIFY2(set.status == 0, qPrintable(describe(set)));
    const Result show = zqCtl({"-p", vproc.link(), "--model", "zq-4", "--json", "show"});
    const QJsonObject settings = QJsonDocument::fromJson(show.out.toUtf8())
                                     .object()
                                     .value(QStringLiteral("settings"))
                                     .toObject();
    QCOMPARE(settings.size(), 34);
    QCOMPARE(settings.value(QStringLiteral("SurroundMode"))
                 .toObject()
                 .value(QStringLiteral("text"))
                 .toString(),
             QStringLiteral("L-R"));
    QCOMPARE(settings.value(QStringLiteral("MusicSelect"))
                 .toObject()
                 .value(QStringLiteral("byte"))
                 .toInt(),
             2);
    QCOMPARE(settings.value(QStringLiteral("CenterVolume"))
                 .toObject()
                 .value(QStringLiteral("byte"))
                 .toInt(),
             3);
  }

  // save, then send of the same file, leaves the processor as it was; the file is the
  // panel's own save of the same state, byte for byte, and it survives a reset.
  void saveAndSend() {
    VirtualProcessor vproc;
    QVERIFY(vproc.started());
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("saved.dat"));
    QCOMPARE(zqCtl({"-p", vproc.link(), "set", "EchoDelayL=250", "MusicBalance=R-10",
                    "MusicPitch=b5", "SubwoofLpf=40Hz", "MusicEQ3k3Hz=+3dB", "MusicVocal=L-R",
                    "SingSubwoofVolume=20", "MusicVolume=12"})
                 .status,
             0);
    const QJsonObject before = showJson(vproc.link());
    const Result save = zqCtl({"-p", vproc.link(), "save", saved});
    QVERIFY2(save.status == 0, qPrintable(describe(save)));
    QCOMPARE(readFile(saved).size(), 585);

    {
      const QString panelSaved = dir.filePath(QStringLiteral("panel.dat"));
      platform::QtSerialPort port(platform::PortMap::fromList(vproc.link()));
      platform::FakeDialogs dialogs;
      dialogs.saveAnswers << panelSaved;
      Form1 form(port, dialogs);
      form.setQuitProgram([] {});
      form.FormLoad();
      form.startRunTimer();
      form.MenuConnectClick();
      QTRY_VERIFY_WITH_TIMEOUT(form.Connected(), kProcessMsecs);
      form.MenuSaveFileClick();
      form.MenuExitClick();
      QCOMPARE(readFile(panelSaved), readFile(saved));
    }

    const Result send = zqCtl({"-p", vproc.link(), "send", saved});
    QVERIFY2(send.status == 0, qPrintable(describe(send)));
    QCOMPARE(showJson(vproc.link()), before);

    QCOMPARE(zqCtl({"-p", vproc.link(), "reset"}).status, 0);
    QVERIFY(showJson(vproc.link()) != before);
    QCOMPARE(zqCtl({"-p", vproc.link(), "send", saved}).status, 0);
    const QString again = dir.filePath(QStringLiteral("again.dat"));
    QCOMPARE(zqCtl({"-p", vproc.link(), "save", again}).status, 0);
    QCOMPARE(readFile(again), readFile(saved));

    // A link that another user planted in a shared folder is not written through (the
    // rule itself is the whole-file writer's test).
    if (::geteuid() == 0) {
      const QString shared = dir.filePath(QStringLiteral("shared"));
      QVERIFY(QDir().mkdir(shared));
      ::chmod(QFile::encodeName(shared).constData(), 01777);
      const QString planted = shared + QStringLiteral("/x.dat");
      QVERIFY(QFile::link(saved, planted));
      QVERIFY(::lchown(QFile::encodeName(planted).constData(), 65534, 65534) == 0);
      const QByteArray kept = readFile(saved);
      const Result refused = zqCtl({"-p", vproc.link(), "save", planted});
      QCOMPARE(refused.status, 1);
      QVERIFY2(refused.err.contains(QStringLiteral("symbolic link of another user")),
               qPrintable(describe(refused)));
      QCOMPARE(readFile(saved), kept);
    }
  }

  // The panel's verdict on the preset cases of the reader's own test, as files.
  void checksPresetFiles() {
    QTemporaryDir dir;
    const QList<PresetCase> cases = presetCases();
    QStringList paths;
    for (int i = 0; i < cases.size(); ++i) {
      paths << dir.filePath(QStringLiteral("case%1.dat").arg(i));
      QVERIFY(writeFile(paths.last(), cases[i].content));
    }
    paths << QStringLiteral("/dev/null") << dir.filePath(QStringLiteral("missing.dat"));
    const Result r = zqCtl(QStringList{"check"} + paths);
    QVERIFY2(r.status == 1, qPrintable(describe(r)));
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), paths.size());
    for (int i = 0; i < cases.size(); ++i) {
      const PresetCase& c = cases[i];
      const QString& line = lines[i];
      QVERIFY2(line.startsWith(paths[i] + QLatin1Char(':')), qPrintable(line));
      if (c.fault == presets::PresetFault::None) {
        QVERIFY2(line.endsWith(QStringLiteral(": valid")), qPrintable(c.name + (" " + line)));
        continue;
      }
      QVERIFY2(line.contains(QStringLiteral(": invalid: ")), qPrintable(line));
      const QString where = c.fault == presets::PresetFault::MissingLine
                                ? QStringLiteral("before line %1 ").arg(c.faultLine)
                                : QStringLiteral("line %1 ").arg(c.faultLine);
      QVERIFY2(line.contains(where), qPrintable(c.name + (" " + line)));
      if (c.begins)
        QVERIFY2(line.endsWith(QStringLiteral("(it begins with %1)").arg(c.begins)),
                 qPrintable(c.name + (" " + line)));
    }
    QVERIFY(lines[cases.size()].endsWith(QStringLiteral("/dev/null: not a regular file")));
    QVERIFY(lines[cases.size() + 1].contains(QStringLiteral("cannot be read")));
    QCOMPARE(zqCtl({"check", QStringLiteral(ZQ_TEST_DATA "/varied.dat")}).status, 0);
  }

  // A processor that is silent, refuses everything, goes away mid-report or is of the
  // other model: one line and the status, after exactly the transmissions of the
  // retransmission schedule.
  void failingProcessor_data() {
    QTest::addColumn<QString>("fault");  // none when empty
    QTest::addColumn<QString>("model");  // what zq-ctl is told the processor is
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("connects");  // connect frames written
    QTest::newRow("silent") << "silent"
                            << "zq-5100" << 4 << "no answer from the processor" << 10;
    QTest::newRow("refusing") << "nak"
                              << "zq-5100" << 1 << "the processor refused connect (zq-5100)" << 10;
    QTest::newRow("gone mid-report") << "vanish=report:5,back=never"
                                     << "zq-5100" << 4 << "vanished" << 1;
    QTest::newRow("other model")
        << ""
        << "zq-4" << 4
        << "acknowledged the connect but sent no report: perhaps it is the other model "
           "(give --model zq-5100)"
        << 1;
  }
  void failingProcessor() {
    QFETCH(QString, fault);
    QFETCH(QString, model);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(int, connects);
    VirtualProcessor vproc(fault.isEmpty() ? QStringList()
                                           : QStringList{QStringLiteral("--fault"), fault});
    QVERIFY(vproc.started());
    const Result r = zqCtl({"-p", vproc.link(), "--model", model, "--trace", "show"});
    QVERIFY2(r.status == status, qPrintable(describe(r)));
    QStringList messages;
    for (const QString& l : r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
      if (l.startsWith(QStringLiteral("zq-ctl: "))) messages << l;
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].contains(message), qPrintable(messages[0]));
    QCOMPARE(int(r.err.count(QStringLiteral("  connect (%1)\n").arg(model))), connects);
    QVERIFY(r.out.isEmpty());
  }

  // The trace of a whole connect: the connect, its acknowledgement, the stereo model's
  // 31 reports each taken, the go-offline frame.
  void traceShowsAWholeConnect() {
    VirtualProcessor vproc;
    QVERIFY(vproc.started());
    const Result r = zqCtl({"-p", vproc.link(), "--trace", "show"});
    QCOMPARE(r.status, 0);
    const QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QRegularExpression layout(
        QStringLiteral("^\\+\\d+\\.\\d{3} ms  (->|<-) [0-9a-f]{2}( [0-9a-f]{2})*  \\S"));
    for (const QString& l : lines) QVERIFY2(layout.match(l).hasMatch(), qPrintable(l));
    QVERIFY(lines.first().endsWith(QStringLiteral("-> aa 00 02 53  connect (zq-5100)")));
    QVERIFY(lines[1].endsWith(QStringLiteral("<- aa  ack")));
    QCOMPARE(int(r.err.count(QStringLiteral("-> aa  taken"))), 31);
    QVERIFY(r.err.contains(QStringLiteral("<- aa 22 0a 29  MicEQ8kHz = 10 (0dB)")));
    QVERIFY(lines.last().endsWith(QStringLiteral("-> aa 00 00 55  go offline")));
  }

  void watchUntilInterrupted() {
    VirtualProcessor vproc;
    QVERIFY(vproc.started());
    QProcess watch;
    watch.setProcessEnvironment(englishEnvironment());
    watch.start(QStringLiteral(ZQ_CTL_PATH), {"-p", vproc.link(), "--trace", "watch"});
    QVERIFY(watch.waitForStarted());
    QByteArray trace;
    watch.setReadChannel(QProcess::StandardError);
    // Connected once the last report frame has been answered.
    while (!trace.contains("MicEQ8kHz = 10 (0dB)\n") || !trace.endsWith("taken\n")) {
      QVERIFY2(watch.waitForReadyRead(kProcessMsecs), trace.constData());
      trace += watch.readAllStandardError();
    }
    vproc.type("set MusicVolume 44");
    vproc.type("mute");
    QByteArray out;
    watch.setReadChannel(QProcess::StandardOutput);
    while (!out.contains("Mute ON\n")) {
      QVERIFY2(watch.waitForReadyRead(kProcessMsecs), out.constData());
      out += watch.readAllStandardOutput();
    }
    QCOMPARE(out, QByteArray("MusicVolume 44\nMute ON\n"));
    ::kill(static_cast<pid_t>(watch.processId()), SIGINT);
    QVERIFY(watch.waitForFinished(kProcessMsecs));
    QCOMPARE(watch.exitCode(), 0);
    trace += watch.readAllStandardError();
    QVERIFY(trace.trimmed().endsWith("-> aa 00 00 55  go offline"));
  }
};

QTEST_MAIN(TestCtl)
#include "test_ctl.moc"
