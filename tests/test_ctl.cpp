// zq-ctl as a user runs it: the real program against the real virtual processor on a
// pseudo-terminal (and, for the saved preset, the real panel). Every wait is bounded
// by the processes' own ends; no test waits for a time to pass.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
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
#include "support/test_parts.h"
#include "support/wait_for.h"
#include "support/zq_ctl_process.h"

namespace {

constexpr int kProcessMsecs = 30000;  // only against a hang: every command ends by itself

// LC_ALL and LC_MESSAGES take precedence over LANG. They are removed so that LANG alone decides
// the language, which also lets a test switch to Chinese by replacing that one variable.
QProcessEnvironment englishEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("LC_ALL"));
  env.remove(QStringLiteral("LC_MESSAGES"));
  env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
  // A run without a port must not reach a hub of the machine's own.
  env.insert(QStringLiteral("ZQ_HUB"), QStringLiteral("none"));
  return env;
}

// Runs zq-ctl once to its end and returns its status and both outputs. `input` is what it reads on
// standard input, used by "send -".
Result zqCtl(const QStringList& arguments, QProcessEnvironment env = englishEnvironment(),
             const QByteArray& input = {}) {
  return runZqCtl(arguments, env, kProcessMsecs, input);
}

QString describe(const Result& r) {
  // The two outputs go into one arg() call, which replaces both places in a single pass. With
  // separate calls, a %3 inside the standard output would be taken for the place of the error
  // text.
  return QStringLiteral("status %1\nout: %2\nerr: %3").arg(r.status).arg(r.out, r.err);
}

// The virtual processor on a pseudo-terminal of its own, for one test.
class VirtualProcessor {
 public:
  explicit VirtualProcessor(const QStringList& options = {})
      : link_(dir_.filePath(QStringLiteral("ttyZQ"))),
        // Its log of the traffic goes unread: the test waits for zq-ctl outside the
        // event loop.
        program_(QStringLiteral(ZQ_VPROC_PATH),
                 QStringList{QStringLiteral("--link"), link_} + options,
                 {.errorFile = QProcess::nullDevice()}),
        // Its first line is the path of the line, once the line is there.
        started_(program_.firstLine() == link_) {}
  bool started() const { return started_; }
  const QString& link() const { return link_; }
  // A command on its front panel.
  void type(const QByteArray& line) { program_.type(line); }

 private:
  QTemporaryDir dir_;
  QString link_;
  test::Program program_;
  bool started_ = false;
};

// A pseudo-terminal that nobody answers; what zq-ctl writes to it can be read back.
class SilentLine {
 public:
  // Opens both ends and keeps them open for the life of the object. The master end is non-blocking
  // because written() reads until nothing is left, and with the slave end still open a blocking
  // read would then wait forever.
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
  // Empty when no pseudo-terminal could be opened; the caller checks this.
  const QString& path() const { return path_; }
  // Drains what has arrived so far. The loop stops at the first read that yields no bytes,
  // including the error that a non-blocking read gives when the line is empty. Bytes are handed
  // out once, so a second call returns only newer ones.
  QByteArray written() {
    QByteArray all;
    char bytes[256];
    ssize_t n;
    while ((n = ::read(master_, bytes, sizeof bytes)) > 0) all.append(bytes, n);
    return all;
  }

 private:
  // -1 marks an end that was not opened, which the destructor then leaves alone.
  int master_ = -1;
  int slave_ = -1;
  QString path_;
};

// Asks the processor for its state through a separate run of zq-ctl. A failed run is logged but
// does not stop the test here; the caller's comparison fails instead, since byteOf() answers -1
// for settings that are not there.
QJsonObject showJson(const QString& link) {
  const Result r =
      zqCtl({QStringLiteral("-p"), link, QStringLiteral("show"), QStringLiteral("--json")});
  if (r.status != 0) qWarning().noquote() << describe(r);
  return QJsonDocument::fromJson(r.out.toUtf8()).object();
}

// zq-ctl watch with its trace, read as it comes.
class Watch {
 public:
  explicit Watch(const QStringList& arguments)
      : program_(QStringLiteral(ZQ_CTL_PATH), arguments + QStringList{"--trace", "watch"},
                 {.environment = englishEnvironment()}) {}
  bool started() { return program_.process.waitForStarted(kProcessMsecs); }
  // Until the trace shows a whole report after what an earlier call saw (the first
  // call: the connect's report), answered: from its start (the processor reports the
  // music volume's limit first) to its end. A frame of an earlier report sent again
  // (a reply that came late on a busy machine) is no new report.
  bool reportTaken() {
    const QByteArray& trace = program_.err;
    const auto whole = [&] {
      const qsizetype start = trace.indexOf("MaxMusicVolume = ", seen_);
      return start >= 0 && trace.indexOf("MicEQ8kHz = ", start) >= 0 && trace.endsWith("taken\n");
    };
    if (!waitInEventLoop([&] { return whole() || !program_.running(); }, kProcessMsecs) || !whole())
      return false;
    seen_ = trace.size();
    return true;
  }
  // Until standard output holds `what`.
  bool printed(const QByteArray& what) {
    waitInEventLoop([&] { return program_.out.contains(what) || !program_.running(); },
                    kProcessMsecs);
    return program_.out.contains(what);
  }
  // Ctrl+C; the exit status.
  int interrupt() {
    ::kill(static_cast<pid_t>(program_.process.processId()), SIGINT);
    if (!program_.process.waitForFinished(kProcessMsecs)) return -1;
    return program_.process.exitCode();
  }
  const QByteArray& out() const { return program_.out; }
  const QByteArray& trace() const { return program_.err; }

 private:
  test::Program program_;
  qsizetype seen_ = 0;
};

// The settings of a JSON result by name.
QJsonObject settingsOf(const QJsonObject& result) {
  // Keeps each setting object whole under its name. The result is empty when the command failed
  // and listed no settings.
  QJsonObject byName;
  for (const QJsonValue& s : result.value(QStringLiteral("settings")).toArray())
    byName.insert(s.toObject().value(QStringLiteral("name")).toString(), s);
  return byName;
}

// A missing setting gives -1 and not 0, because 0 is a real byte, such as AutoLevel at OFF.
int byteOf(const QJsonObject& settings, const QString& name) {
  return settings.value(name).toObject().value(QStringLiteral("byte")).toInt(-1);
}

// A file that cannot be read looks the same as an empty one. Two missing files would compare
// equal, so a caller that compares files should first check that one has content, as saveAndSend()
// does with its size.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces any earlier content. The file is closed when f goes out of scope, so a program started
// afterwards reads it whole.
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
    // 2 stands for a command line that cannot be understood, 1 for a well-formed one whose value,
    // mode or file is refused.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("lang");
    const QString en = QStringLiteral("C.UTF-8");
    QTest::newRow("no command") << QStringList{} << 2 << "no command given" << en;
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2 << "unknown command" << en;
    QTest::newRow("mistyped command")
        << QStringList{"shwo"} << 2 << "unknown command shwo: did you mean show?" << en;
    QTest::newRow("mistyped setting")
        << QStringList{"set", "MusicVolum=3"} << 2
        << "unknown setting MusicVolum: did you mean MusicVolume?" << en;
    QTest::newRow("mistyped name to get")
        << QStringList{"get", "Mtue"} << 2 << "did you mean Mute?" << en;
    QTest::newRow("mistyped option") << QStringList{"--jsno", "show"} << 2
                                     << "unknown option --jsno: did you mean --json?" << en;
    QTest::newRow("missing option value") << QStringList{"show", "--model"} << 2 << "model" << en;
    QTest::newRow("mute word") << QStringList{"mute", "loud"} << 2 << "on, off or toggle" << en;
    QTest::newRow("mode that is no number") << QStringList{"recall", "x"} << 2 << "x" << en;
    QTest::newRow("help for no command") << QStringList{"help", "shwo"} << 2 << "show?" << en;
    QTest::newRow("missing argument") << QStringList{"recall"} << 2 << "recall takes one" << en;
    QTest::newRow("extra argument") << QStringList{"show", "x"} << 2 << "show takes no" << en;
    QTest::newRow("unknown option") << QStringList{"--frob", "show"} << 2 << "frob" << en;
    QTest::newRow("unknown model") << QStringList{"--model", "zq-9", "show"} << 2 << "zq-9" << en;
    // This row brings its own -p, so the body does not put the silent line in front of it. 17 is
    // one past the last port number, COM 16.
    QTest::newRow("port out of range") << QStringList{"-p", "17", "show"} << 2 << "17" << en;
    QTest::newRow("not NAME=VALUE") << QStringList{"set", "MusicVolume"} << 2 << "NAME=VALUE" << en;
    QTest::newRow("no such effect mode")
        << QStringList{"recall", "6"} << 1 << "effect mode 6" << en;
    QTest::newRow("unknown setting") << QStringList{"set", "Volume=3"} << 2 << "Volume" << en;
    // MusicPitch shows names such as #2 and b5. The +1 is therefore read as a relative change, and
    // there is none for a selector.
    QTest::newRow("relative change of a selector")
        << QStringList{"set", "MusicPitch=+1"} << 1 << "MusicPitch takes no relative change" << en;
    QTest::newRow("relative change that is no number")
        << QStringList{"set", "EchoLevel+=x"} << 1 << "EchoLevel takes 0 .. 40" << en;
    // The first change is valid and the second is not. The silent line shows that the whole
    // command is checked before any part of it is sent.
    QTest::newRow("value out of range")
        << QStringList{"set", "MusicVolume=30", "MusicEQ100Hz=+11dB"} << 1
        << "MusicEQ100Hz=+11dB is refused: MusicEQ100Hz takes -10dB .. +10dB" << en;
    // The permitted bytes have a gap at 4, so a check of the lowest and highest alone would let
    // this one through.
    QTest::newRow("byte the panel never sends")
        << QStringList{"--raw", "set", "MusicSelect=4"} << 1 << "0 .. 3, 5" << en;
    // Without --model the stereo model is assumed, and the message has to name the option that
    // makes the setting available.
    QTest::newRow("five-channel setting on the stereo model")
        << QStringList{"set", "SurroundMode=L-R"} << 1 << "--model zq-4" << en;
    QTest::newRow("invalid preset") << QStringList{"send", "BAD"} << 1 << "line 7" << en;
    const QString zh = QStringLiteral("zh_CN.UTF-8");
    QTest::newRow("in Chinese") << QStringList{"recall", "6"} << 1 << "效果模式 6 不存在" << zh;
    QTest::newRow("Qt's option error in Chinese")
        << QStringList{"show", "--model"} << 2 << "缺少值" << zh;
    QTest::newRow("unknown option in Chinese")
        << QStringList{"--frob", "show"} << 2 << "未知选项" << zh;
  }
  void refusesBeforeSending() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, lang);
    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("bad.dat"));
    QVERIFY(writeFile(bad, withLine(7, "08:020//Effect Level")));
    // The path is known only at run time, as the folder is temporary. The anchors keep an argument
    // that merely contains the word from being changed.
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^BAD$")), bad);
    SilentLine line;
    QVERIFY(!line.path().isEmpty());
    if (!arguments.contains(QStringLiteral("-p")))
      arguments = QStringList{"-p", line.path()} + arguments;
    QProcessEnvironment env = englishEnvironment();
    // Works because englishEnvironment() has removed the variables that would overrule LANG.
    env.insert(QStringLiteral("LANG"), lang);
    const Result r = zqCtl(arguments, env);
    QVERIFY2(r.status == status, qPrintable(describe(r)));
    QVERIFY2(r.err.contains(message), qPrintable(describe(r)));
    // A usage text or a second message after the first would fail here.
    QCOMPARE(r.err.count(QLatin1Char('\n')), 1);  // one line
    // zq-ctl has ended by now, so anything it wrote is waiting in the line. The hex form makes a
    // failure readable.
    QCOMPARE(line.written().toHex(' '), QByteArray());
  }

  // One JSON form for every command: the version, the command, "ok" and "status", the
  // port as an object, each setting as {name, value, text, byte}, a failure as a
  // stable code with its message (in the locale's language, the code never).
  void jsonForm_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("port");  // how the port is given: path, com, env, none
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("keys");  // the command's own keys
    QTest::addColumn<QString>("error");     // its code; empty when none
    QTest::addColumn<QString>("lang");
    const QString en = QStringLiteral("C.UTF-8"), zh = QStringLiteral("zh_CN.UTF-8");
    const QStringList settings{"settings"}, mode{"mode"}, file{"file"}, none;
    QTest::newRow("show") << QStringList{"show"} << "path" << 0 << QStringList{"mute", "settings"}
                          << "" << en;
    QTest::newRow("show on a COM number")
        << QStringList{"show"} << "com" << 0 << QStringList{"mute", "settings"} << "" << en;
    QTest::newRow("show on ZQ_PORT")
        << QStringList{"show"} << "env" << 0 << QStringList{"mute", "settings"} << "" << en;
    QTest::newRow("get") << QStringList{"get", "MusicBalance", "Mute", "MusicEQ1kHz"} << "path" << 0
                         << QStringList{"mute", "settings"} << "" << en;
    QTest::newRow("set") << QStringList{"set", "MusicSelect=CD", "MusicVolume=+99"} << "path" << 0
                         << settings << "" << en;
    QTest::newRow("mute") << QStringList{"mute", "on"} << "path" << 0 << QStringList{"mute", "sent"}
                          << "" << en;
    QTest::newRow("recall") << QStringList{"recall", "2"} << "path" << 0 << mode << "" << en;
    QTest::newRow("store") << QStringList{"store", "5"} << "path" << 0 << mode << "" << en;
    QTest::newRow("reset") << QStringList{"reset"} << "path" << 0 << none << "" << en;
    QTest::newRow("store-init") << QStringList{"store-init"} << "path" << 0 << none << "" << en;
    QTest::newRow("send") << QStringList{"send", "GOOD"} << "path" << 0 << file << "" << en;
    QTest::newRow("save") << QStringList{"save", "SAVED"} << "path" << 0 << file << "" << en;
    QTest::newRow("save to standard output")
        << QStringList{"save", "-"} << "path" << 0 << QStringList{"file", "preset"} << "" << en;
    QTest::newRow("check") << QStringList{"check", "GOOD", "BAD"} << "none" << 1
                           << QStringList{"files"} << "" << en;
    QTest::newRow("ports") << QStringList{"ports"} << "none" << 0 << QStringList{"ports"} << ""
                           << en;
    QTest::newRow("value refused")
        << QStringList{"set", "MusicEQ100Hz=+11dB"} << "path" << 1 << none << "value_refused" << en;
    QTest::newRow("usage") << QStringList{"frobnicate"} << "path" << 2 << none << "unknown_command"
                           << en;
    QTest::newRow("port missing") << QStringList{"-p", "/nonexistent/tty", "show"} << "none" << 3
                                  << none << "port_missing" << en;
    QTest::newRow("in Chinese") << QStringList{"recall", "6"} << "path" << 1 << none
                                << "no_such_mode" << zh;
    QTest::newRow("watch that fails")
        << QStringList{"--model", "zq-4", "watch"} << "path" << 4 << none << "other_model" << en;
  }
  void jsonForm() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, port);
    QFETCH(int, status);
    QFETCH(QStringList, keys);
    QFETCH(QString, error);
    QFETCH(QString, lang);
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.dat"));
    const QString bad = dir.filePath(QStringLiteral("bad.dat"));
    QVERIFY(writeFile(good, readFile(QStringLiteral(ZQ_TEST_DATA "/varied.dat"))));
    QVERIFY(writeFile(bad, withLine(7, "08:020//Effect Level")));
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^GOOD$")), good);
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^BAD$")), bad);
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^SAVED$")),
                               dir.filePath(QStringLiteral("saved.dat")));
    VirtualProcessor vproc;
    QVERIFY(vproc.started());
    QProcessEnvironment env = englishEnvironment();
    env.insert(QStringLiteral("LANG"), lang);
    QJsonObject portObject{{"device", vproc.link()}};
    if (port == QLatin1String("path")) {
      arguments = QStringList{"-p", vproc.link()} + arguments;
    } else if (port == QLatin1String("com")) {
      env.insert(QStringLiteral("ZQ_PANEL_PORTS"),
                 QStringLiteral("/nonexistent/a:") + vproc.link());
      arguments = QStringList{"-p", "2"} + arguments;
      portObject.insert(QStringLiteral("com"), 2);
    } else if (port == QLatin1String("env")) {
      env.insert(QStringLiteral("ZQ_PORT"), vproc.link());
    }
    const Result r = zqCtl(arguments + QStringList{"--json"}, env);
    QVERIFY2(r.status == status, qPrintable(describe(r)));
    QVERIFY2(r.out.endsWith(QLatin1Char('\n')) && r.out.count(QLatin1Char('\n')) == 1,
             qPrintable(r.out));
    QJsonParseError parse;
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8(), &parse).object();
    QVERIFY2(parse.error == QJsonParseError::NoError, qPrintable(r.out));

    QCOMPARE(o.value(QStringLiteral("version")).toInt(), 2);
    const QString command =
        arguments[arguments.indexOf(QRegularExpression(QStringLiteral("^[a-z][a-z-]*$")),
                                    arguments.contains(QStringLiteral("-p")) ? 2 : 0)];
    QCOMPARE(o.value(QStringLiteral("command")),
             error == QLatin1String("unknown_command") ? QJsonValue() : QJsonValue(command));
    QCOMPARE(o.value(QStringLiteral("ok")).toBool(), status == 0);
    QCOMPARE(o.value(QStringLiteral("status")).toInt(-1), status);
    if (command != QLatin1String("check") && command != QLatin1String("ports"))
      QCOMPARE(o.value(QStringLiteral("model")).toString(),
               arguments.contains(QStringLiteral("zq-4")) ? QStringLiteral("zq-4")
                                                          : QStringLiteral("zq-5100"));
    if (status == 0 && port != QLatin1String("none"))
      QCOMPARE(o.value(QStringLiteral("port")).toObject(), portObject);
    for (const QString& key : keys) QVERIFY2(o.contains(key), qPrintable(key + ": " + r.out));
    for (const QJsonValue& v : o.value(QStringLiteral("settings")).toArray()) {
      QStringList settingKeys = v.toObject().keys();
      settingKeys.removeOne(QStringLiteral("held"));
      QCOMPARE(settingKeys, (QStringList{"byte", "name", "text", "value"}));
    }
    if (error.isEmpty()) {
      QVERIFY2(!o.contains(QStringLiteral("error")), qPrintable(r.out));
    } else {
      const QJsonObject e = o.value(QStringLiteral("error")).toObject();
      QCOMPARE(e.value(QStringLiteral("code")).toString(), error);
      // The message is the one on standard error.
      QVERIFY2(r.err.contains(e.value(QStringLiteral("message")).toString()), qPrintable(r.err));
    }
    // Reasons inside the result (a port, a file, a held change) have the same form.
    for (const QString& list :
         {QStringLiteral("ports"), QStringLiteral("files"), QStringLiteral("settings")}) {
      for (const QJsonValue& v : o.value(list).toArray()) {
        for (const QString& key : {QStringLiteral("reason"), QStringLiteral("held")}) {
          if (!v.toObject().contains(key)) continue;
          const QJsonObject why = v.toObject().value(key).toObject();
          QVERIFY2(!why.value(QStringLiteral("code")).toString().isEmpty(), qPrintable(r.out));
          QVERIFY2(!why.value(QStringLiteral("message")).toString().isEmpty(), qPrintable(r.out));
        }
      }
    }
  }

  // A relative change moves a setting by steps of its display from what the processor
  // reported (or what the command set before it), held within its range and its
  // volume limit, which it says.
  void relativeChanges_data() {
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("byte");
    // The text expected on standard error when a change is cut short, without the program's
    // prefix; empty when nothing is to be said.
    QTest::addColumn<QString>("note");
    QTest::newRow("up") << QStringList{"MusicVolume=+5"} << "MusicVolume" << 35 << "";
    QTest::newRow("down") << QStringList{"EchoLevel=-2"} << "EchoLevel" << 18 << "";
    // The second change counts from the first: -6dB is byte 4, and three steps up give 7, which is
    // -3dB.
    QTest::newRow("after a change in the same command")
        << QStringList{"MusicEQ100Hz=-6dB", "MusicEQ100Hz+=3"} << "MusicEQ100Hz" << 7 << "";
    // For a gain, "=+3" means the value +3dB, byte 10 + 3 = 13. A relative change of a gain is
    // written with += or -=.
    QTest::newRow("a gain's sign is its value")
        << QStringList{"MusicEQ100Hz=+3"} << "MusicEQ100Hz" << 13 << "";
    // Balance values are written L-n or R-n, so a plain +2 can only be a change: two steps from
    // the centre, 10 + 2 = 12.
    QTest::newRow("balance towards R")
        << QStringList{"MusicBalance=+2"} << "MusicBalance" << 12 << "";
    // 30 + 50 would be 80, so the change ends at 62.
    QTest::newRow("held at the top") << QStringList{"MusicVolume=+50"} << "MusicVolume" << 62
                                     << "MusicVolume=+50: held at 62, the top of its range";
    // 15 steps down from byte 10 would be -5, so the change ends at byte 0, which is shown as
    // -10dB.
    QTest::newRow("held at the bottom") << QStringList{"MicEQ8kHz-=15"} << "MicEQ8kHz" << 0
                                        << "MicEQ8kHz-=15: held at -10dB, the bottom of its range";
    // The limit set just before in the same command already applies: 30 + 20 would be 50, and 40
    // is what remains.
    QTest::newRow("held at its limit")
        << QStringList{"MaxMusicVolume=40", "MusicVolume=+20"} << "MusicVolume" << 40
        << "MusicVolume=+20: held at 40 by MaxMusicVolume=40";
    // The new limit takes the volume from 30 to 20 first, and the step down then gives 19.
    // Counting from the reported 30 would give 29, which is above the limit.
    QTest::newRow("from a volume its new limit pulled down")
        << QStringList{"MaxMusicVolume=20", "MusicVolume=-1"} << "MusicVolume" << 19 << "";
  }
  void relativeChanges() {
    QFETCH(QStringList, changes);
    QFETCH(QString, name);
    QFETCH(int, byte);
    QFETCH(QString, note);
    VirtualProcessor vproc;
    QVERIFY(vproc.started());
    // Pins the start value that the MusicVolume rows count from, so that a changed default shows
    // up here and not as a puzzling sum.
    QCOMPARE(byteOf(settingsOf(showJson(vproc.link())), QStringLiteral("MusicVolume")), 30);
    const Result set = zqCtl(QStringList{"-p", vproc.link(), "set"} + changes);
    QVERIFY2(set.status == 0, qPrintable(describe(set)));
    // A held change is still a success: the status stays 0, and the note is the whole of standard
    // error.
    if (note.isEmpty())
      QVERIFY2(set.err.isEmpty(), qPrintable(set.err));
    else
      QCOMPARE(set.err, QStringLiteral("zq-ctl: ") + note + QLatin1Char('\n'));
    QCOMPARE(byteOf(settingsOf(showJson(vproc.link())), name), byte);
  }

  // mute on and off act on the state that the processor reports, and send the toggle
  // only when the state is to change; here the port comes from ZQ_PORT.
  void muteOnOffAndToggle() {
    VirtualProcessor vproc;
    QVERIFY(vproc.started());
    QProcessEnvironment env = englishEnvironment();
    env.insert(QStringLiteral("ZQ_PORT"), vproc.link());
    // Arguments, the mute afterwards, and whether a toggle was sent. The order matters, as every
    // step starts from the state left by the one before. The second "on" finds the sound already
    // muted and sends nothing; a bare "mute" toggles.
    const QList<std::tuple<QStringList, bool, bool>> steps{
        {{"mute", "off"}, false, false},  {{"mute", "on"}, true, true},
        {{"mute", "ON"}, true, false},    {{"mute"}, false, true},
        {{"mute", "toggle"}, true, true}, {{"mute", "off"}, false, true}};
    for (const auto& [arguments, muted, sent] : steps) {
      const Result r = zqCtl(arguments + QStringList{"--json"}, env);
      QVERIFY2(r.status == 0, qPrintable(describe(r)));
      const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
      // The JSON value is compared directly with the bool. Going through toBool() would let a
      // missing key pass for false.
      QVERIFY2(o.value(QStringLiteral("mute")) == muted, qPrintable(arguments.join(' ') + r.out));
      QVERIFY2(o.value(QStringLiteral("sent")) == sent, qPrintable(arguments.join(' ') + r.out));
      QCOMPARE(showJson(vproc.link()).value(QStringLiteral("mute")).toBool(), muted);
    }
    // The last step left the sound on, so this turns the mute on, and the bare mute two lines
    // further turns it off again.
    vproc.type("mute");  // on the processor's own panel
    QCOMPARE(zqCtl({"get", "Mute"}, env).out, QStringLiteral("Mute               ON\n"));
    QCOMPARE(zqCtl({"mute"}, env).out, QStringLiteral("Mute OFF\n"));
  }

  // With --reconnect a watch that lost the link connects again and tells what changed
  // meanwhile.
  void watchReconnects() {
    VirtualProcessor vproc;
    QVERIFY(vproc.started());
    Watch watch({"-p", vproc.link(), "--json", "--reconnect"});
    QVERIFY(watch.started());
    QVERIFY2(watch.reportTaken(), watch.trace().constData());
    vproc.type("set EchoLevel 7");
    QVERIFY2(watch.printed("\"source\":\"processor\""), watch.out().constData());
    vproc.type("fault vanish,back=200ms");
    QVERIFY2(watch.printed("\"link\":\"lost\""), watch.out().constData());
    vproc.type("set MusicVolume 50");
    QVERIFY2(watch.printed("\"source\":\"reconnect\""), watch.out().constData());
    QCOMPARE(watch.interrupt(), 0);
    const QByteArray& out = watch.out();
    QList<QJsonObject> lines;
    for (const QByteArray& l : out.split('\n'))
      if (!l.isEmpty()) lines << QJsonDocument::fromJson(l).object();
    QVERIFY2(lines.size() >= 4, out.constData());
    for (const QJsonObject& l : lines) {
      QCOMPARE(l.value(QStringLiteral("version")).toInt(), 2);
      QCOMPARE(l.value(QStringLiteral("command")).toString(), QStringLiteral("watch"));
    }
    QCOMPARE(lines[0].value(QStringLiteral("setting")).toObject().value(QStringLiteral("name")),
             QJsonValue(QStringLiteral("EchoLevel")));
    QCOMPARE(lines[1].value(QStringLiteral("link")), QJsonValue(QStringLiteral("lost")));
    QVERIFY(!lines[1]
                 .value(QStringLiteral("reason"))
                 .toObject()
                 .value(QStringLiteral("code"))
                 .toString()
                 .isEmpty());
    QCOMPARE(lines[2].value(QStringLiteral("link")), QJsonValue(QStringLiteral("connected")));
    const QJsonObject changed = lines[3].value(QStringLiteral("setting")).toObject();
    QCOMPARE(lines[3].value(QStringLiteral("source")), QJsonValue(QStringLiteral("reconnect")));
    QCOMPARE(changed.value(QStringLiteral("name")), QJsonValue(QStringLiteral("MusicVolume")));
    QCOMPARE(changed.value(QStringLiteral("value")), QJsonValue(50));
  }

  // help, --help and shell completion.
  void helpAndCompletion() {
    const Result help = zqCtl({"help"});
    QCOMPARE(help.status, 0);
    // Both spellings have to give the same text, to the byte.
    QCOMPARE(help.out, zqCtl({"--help"}).out);
    QVERIFY(help.out.contains(QStringLiteral("\n  mute [on|off|toggle] ")));
    const Result set = zqCtl({"help", "set"});
    QVERIFY(set.out.startsWith(QStringLiteral("Usage: zq-ctl [OPTIONS] set NAME=VALUE...\n")));
    QVERIFY(set.out.contains(QStringLiteral("\n  MusicEQ100Hz       -10dB .. +10dB\n")));
    QProcessEnvironment zh = englishEnvironment();
    zh.insert(QStringLiteral("LANG"), QStringLiteral("zh_CN.UTF-8"));
    QVERIFY(zqCtl({"--help"}, zh).out.startsWith(QStringLiteral("用法：zq-ctl [选项]")));

    // The bash completion asks zq-ctl for its names.
    QProcess bash;
    QProcessEnvironment env = englishEnvironment();
    // The completion script calls zq-ctl by its bare name. Putting the tested program's folder in
    // front makes sure that an installed copy is not asked.
    env.insert(QStringLiteral("PATH"), QFileInfo(QStringLiteral(ZQ_CTL_PATH)).absolutePath() +
                                           QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    bash.setProcessEnvironment(env);
    // Plays the part of the shell: bash -c makes the script's path $0, and the loop sets the COMP_
    // variables for each line before calling _zq_ctl. `read` drops a blank at the end, so an empty
    // word is added for it: "zq-ctl mute " gives zq-ctl, mute and an empty word, with COMP_CWORD
    // 2. It splits at blanks alone, so MusicSelect=DV stays one word.
    bash.start(QStringLiteral("bash"),
               {"-c",
                "source \"$0\"; complete() { :; }\n"
                "for line in 'zq-ctl sh' 'zq-ctl -p 1 set MusicSe' 'zq-ctl set MusicSelect=DV'"
                " 'zq-ctl mute '; do\n"
                "  COMP_LINE=$line; COMP_POINT=${#line}; read -r -a COMP_WORDS <<<\"$line\"\n"
                "  [[ $line == *' ' ]] && COMP_WORDS+=('')\n"
                "  COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _zq_ctl; echo \"${COMPREPLY[*]}\"\n"
                "done",
                QStringLiteral(ZQ_TEST_DATA "/../../dist/completion/zq-ctl.bash")});
    QVERIFY(bash.waitForFinished(kProcessMsecs));
    // One output line for each of the four command lines, in their order.
    QCOMPARE(QString::fromUtf8(bash.readAllStandardOutput()),
             QStringLiteral("show\nMusicSelect=\nMusicSelect=DVD\non off toggle\n"));
  }

  void portProblems() {
    const Result missing = zqCtl({"-p", "/nonexistent/ttyZQ", "show"});
    QVERIFY2(missing.status == 3, qPrintable(describe(missing)));
    QVERIFY(missing.err.contains(QStringLiteral("/nonexistent/ttyZQ: no such device")));
    QProcessEnvironment env = englishEnvironment();
    // The middle entry is empty, so COM 2 has no device, while COM 1 and COM 3 name devices that
    // do not exist. Everything after the list, COM 4 to COM 16, is free as well.
    env.insert(QStringLiteral("ZQ_PANEL_PORTS"), QStringLiteral("/nonexistent/a::/nonexistent/c"));
    const Result free = zqCtl({"-p", "2", "show"}, env);
    QVERIFY2(free.status == 3, qPrintable(describe(free)));
    QVERIFY(free.err.contains(QStringLiteral("COM 2: no device")));
    const Result ports = zqCtl({"ports"}, env);
    // Listing succeeds although not one of the named devices exists; their absence is what the
    // list has to tell.
    QCOMPARE(ports.status, 0);
    // The ports that the map leaves free are one line for each run of them.
    const QStringList lines = ports.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // COM 1, COM 2, COM 3 and the run from COM 4 to COM 16. A single free port and a run of them
    // are worded differently, which the endings below check.
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines[0].startsWith(QStringLiteral("COM 1")));
    QVERIFY(lines[0].contains(QStringLiteral("/nonexistent/a")));
    QVERIFY(lines[0].endsWith(QStringLiteral("no such device")));
    QVERIFY(lines[1].startsWith(QStringLiteral("COM 2 ")));
    QVERIFY(lines[1].endsWith(QStringLiteral("leaves it free)")));
    QVERIFY(lines[3].startsWith(QStringLiteral("COM 4 .. COM 16 ")));
    QVERIFY(lines[3].endsWith(QStringLiteral("leaves them free)")));
  }

  // A device path with colons (every /dev/serial/by-path name has them) is one path,
  // not a list.
  void aPathWithColonsIsOnePath() {
    QTemporaryDir dir;
    // VirtualProcessor chooses its link name itself, so this test starts the program directly in
    // order to use a name with colons.
    const QString path = dir.filePath(QStringLiteral("pci-0000:00:14.0-usb-0:2:1.0-port0"));
    QProcess vproc;
    vproc.start(QStringLiteral(ZQ_VPROC_PATH),
                {QStringLiteral("--quiet"), QStringLiteral("--link"), path});
    QVERIFY(vproc.waitForStarted());
    // The link appears some time after the start, and zq-ctl would report a missing device if it
    // ran earlier.
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(path); }, kProcessMsecs));
    const Result show = zqCtl({"-p", path, "show"});
    vproc.terminate();
    vproc.waitForFinished();
    QVERIFY2(show.status == 0, qPrintable(describe(show)));
  }

  void setThenShow() {
    VirtualProcessor vproc;
    QVERIFY(vproc.started());
    // Values as a user may type them: with or without the unit, in small letters, with a sign, or
    // as a name from the display.
    const QStringList changes{"MusicEQ100Hz=-6dB", "MusicBalance=L-3", "SubwoofLpf=120",
                              "MusicSelect=dvd",   "MusicPitch=#2",    "AutoLevel=OFF",
                              "MaxMusicVolume=40", "FeedbackMode=2",   "MicEQ8kHz=+10"};
    const Result set = zqCtl(QStringList{"-p", vproc.link(), "set"} + changes);
    QVERIFY2(set.status == 0, qPrintable(describe(set)));
    // Read back with a run of its own, so the values come from the processor's report and not from
    // what the set command believed.
    const QJsonObject settings = settingsOf(showJson(vproc.link()));
    // "value" is a number in the display's units where the display is a number.
    const QList<std::tuple<QString, int, QString, QJsonValue>> expected{
        {"MusicEQ100Hz", 4, "-6dB", -6},   {"MusicBalance", 7, "L-3", "L-3"},
        {"SubwoofLpf", 120, "120Hz", 120}, {"MusicSelect", 3, "DVD", "DVD"},
        {"MusicPitch", 7, "#2", "#2"},     {"AutoLevel", 0, "OFF", 0},
        {"MaxMusicVolume", 40, "40", 40},  {"FeedbackMode", 2, "2", "2"},
        {"MicEQ8kHz", 20, "+10dB", 10}};
    for (const auto& [name, byte, text, value] : expected) {
      const QJsonObject s = settings.value(name).toObject();
      // With -1 as the default, a missing AutoLevel cannot pass for its expected byte 0.
      QCOMPARE(s.value(QStringLiteral("byte")).toInt(-1), byte);
      QCOMPARE(s.value(QStringLiteral("text")).toString(), text);
      // The comparison includes the JSON type: 120Hz has to be the number 120, while FeedbackMode
      // gives the string "2".
      QCOMPARE(s.value(QStringLiteral("value")), value);
    }
    QCOMPARE(settings.size(), 31);  // the stereo model has no centre or surround
    // --raw in both directions.
    QCOMPARE(zqCtl({"-p", vproc.link(), "--raw", "set", "MusicBalance=13"}).status, 0);
    const Result raw = zqCtl({"-p", vproc.link(), "--raw", "show"});
    // The + in the pattern repeats the blank before it, as the names are padded to a column. It
    // does not stand for a plus sign. Byte 13 is the R-3 of the later checks, 13 - 10 = 3.
    QVERIFY(raw.out.contains(QRegularExpression(QStringLiteral("\nMusicBalance +13\n"))));
    // get prints as show does, the settings named in their order.
    const Result get = zqCtl({"-p", vproc.link(), "get", "SubwoofLpf", "mute", "musicbalance"});
    // The names were given in mixed case and out of order. They come out in their proper spelling
    // but in the order asked for.
    QCOMPARE(get.out, QStringLiteral("SubwoofLpf         120Hz\nMute               OFF\n"
                                     "MusicBalance       R-3\n"));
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
    // The same pair as above the other way round. The order makes no difference, because each
    // volume is judged by the limit that holds at the end of the command.
    QTest::newRow("the limit lowered after it")
        << QStringList{"MusicVolume=20", "MaxMusicVolume=10"} << 1 << 30
        << "MusicVolume=20 is above MaxMusicVolume=10";
    // The 30 is the music volume, which this command does not touch.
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
    // The message alone would not show that nothing was sent, so the state is read back as well.
    const QJsonObject settings = settingsOf(showJson(vproc.link()));
    QCOMPARE(byteOf(settings, QStringLiteral("MusicVolume")), musicVolume);
    if (status != 0)  // nothing was sent: the limits are as they were
      QCOMPARE(byteOf(settings, QStringLiteral("MaxMusicVolume")), 62);
  }

  void fiveChannelModel() {
    // Both sides have to be told the model. With zq-ctl left at its default, SurroundMode would be
    // refused before anything is sent.
    VirtualProcessor vproc({QStringLiteral("--model"), QStringLiteral("zq-4")});
    QVERIFY(vproc.started());
    const Result set = zqCtl({"-p", vproc.link(), "--model", "zq-4", "set", "SurroundMode=L-R",
                              "MusicSelect=VCR", "CenterVolume=3"});
    QVERIFY2(set.status == 0, qPrintable(describe(set)));
    const Result show = zqCtl({"-p", vproc.link(), "--model", "zq-4", "--json", "show"});
    const QJsonObject settings = settingsOf(QJsonDocument::fromJson(show.out.toUtf8()).object());
    // Three more than the 31 settings of the stereo model.
    QCOMPARE(settings.size(), 34);
    QCOMPARE(settings.value(QStringLiteral("SurroundMode"))
                 .toObject()
                 .value(QStringLiteral("text"))
                 .toString(),
             QStringLiteral("L-R"));
    QCOMPARE(byteOf(settings, QStringLiteral("MusicSelect")), 2);
    QCOMPARE(byteOf(settings, QStringLiteral("CenterVolume")), 3);
  }

  // save, then send of the same file, leaves the processor as it was; the file is the
  // panel's own save of the same state, byte for byte, and it survives a reset.
  void saveAndSend() {
    VirtualProcessor vproc;
    QVERIFY(vproc.started());
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("saved.dat"));
    // Moves several settings to other values, some to the end of their range, so that the saved
    // file differs from the state after a reset and a lost setting would show.
    QCOMPARE(zqCtl({"-p", vproc.link(), "set", "EchoDelayL=250", "MusicBalance=R-10",
                    "MusicPitch=b5", "SubwoofLpf=40Hz", "MusicEQ3k3Hz=+3dB", "MusicVocal=L-R",
                    "SingSubwoofVolume=20", "MusicVolume=12"})
                 .status,
             0);
    const QJsonObject before = showJson(vproc.link());
    const Result save = zqCtl({"-p", vproc.link(), "save", saved});
    QVERIFY2(save.status == 0, qPrintable(describe(save)));
    // Also makes the later comparisons meaningful, because readFile() returns the same empty array
    // for any file that is missing.
    QCOMPARE(readFile(saved).size(), 585);

    {
      // Now the real panel saves the same state. The form and its port live in this block, so they
      // are gone before zq-ctl uses the line again.
      const QString panelSaved = dir.filePath(QStringLiteral("panel.dat"));
      platform::QtSerialPort port(platform::PortMap::fromList(vproc.link()));
      platform::FakeDialogs dialogs;
      // The fake dialog hands this path to the panel when it asks where to save.
      dialogs.saveAnswers << panelSaved;
      Form1 form(port, dialogs);
      // MenuExitClick() below would otherwise go on to end the test program.
      form.setQuitProgram([] {});
      form.FormLoad();
      form.startRunTimer();
      form.MenuConnectClick();
      // The panel works from its timer and port events, so the wait has to keep the event loop
      // running. Saving before the connection is complete would not give the processor's state.
      QVERIFY(waitInEventLoop([&] { return form.Connected(); }, kProcessMsecs));
      form.MenuSaveFileClick();
      form.MenuExitClick();
      QCOMPARE(readFile(panelSaved), readFile(saved));
    }

    const Result send = zqCtl({"-p", vproc.link(), "send", saved});
    QVERIFY2(send.status == 0, qPrintable(describe(send)));
    QCOMPARE(showJson(vproc.link()), before);

    // "-" is standard output for save and standard input for send.
    const Result toStdout = zqCtl({"-p", vproc.link(), "save", "-"});
    QCOMPARE(toStdout.out.toLatin1(), readFile(saved));
    // "-" must not be taken for the name of a file in the working folder.
    QVERIFY(!QFile::exists(QStringLiteral("-")));
    // Puts the processor into another state first. Otherwise the send from standard input would
    // find everything in place already and prove nothing.
    QCOMPARE(zqCtl({"-p", vproc.link(), "reset"}).status, 0);
    const Result fromStdin =
        zqCtl({"-p", vproc.link(), "send", "-"}, englishEnvironment(), readFile(saved));
    QVERIFY2(fromStdin.status == 0, qPrintable(describe(fromStdin)));
    QCOMPARE(zqCtl({"-p", vproc.link(), "save", "-"}).out.toLatin1(), readFile(saved));
    const Result badStdin = zqCtl({"-p", vproc.link(), "send", "-"}, englishEnvironment(),
                                  withLine(7, "08:020//Effect Level"));
    QVERIFY2(badStdin.status == 1, qPrintable(describe(badStdin)));
    // The source is called "standard input" where a file would be named by its path.
    QVERIFY(badStdin.err.contains(QStringLiteral("standard input: invalid: line 7")));

    QCOMPARE(zqCtl({"-p", vproc.link(), "reset"}).status, 0);
    // Makes sure that the reset changed something, since the next steps are to show that the file
    // brings it back.
    QVERIFY(showJson(vproc.link()) != before);
    QCOMPARE(zqCtl({"-p", vproc.link(), "send", saved}).status, 0);
    const QString again = dir.filePath(QStringLiteral("again.dat"));
    QCOMPARE(zqCtl({"-p", vproc.link(), "save", again}).status, 0);
    QCOMPARE(readFile(again), readFile(saved));

    // A link that another user planted in a shared folder is not written through (the
    // rule itself is the whole-file writer's test).
    if (::geteuid() == 0) {
      // Giving a link to another user takes root's rights, so this part runs only as root. The
      // folder is opened to all users and has the sticky bit, as a shared temporary folder has.
      const QString shared = dir.filePath(QStringLiteral("shared"));
      QVERIFY(QDir().mkdir(shared));
      ::chmod(QFile::encodeName(shared).constData(), 01777);
      const QString planted = shared + QStringLiteral("/x.dat");
      QVERIFY(QFile::link(saved, planted));
      // lchown() changes the owner of the link itself. chown() would follow it and change the
      // saved file instead.
      QVERIFY(::lchown(QFile::encodeName(planted).constData(), 65534, 65534) == 0);
      const QByteArray kept = readFile(saved);
      const Result refused = zqCtl({"-p", vproc.link(), "save", planted});
      QCOMPARE(refused.status, 1);
      QVERIFY2(refused.err.contains(QStringLiteral("symbolic link of another user")),
               qPrintable(describe(refused)));
      // The target has to keep its content: a refusal that came after the file was opened for
      // writing would have emptied it.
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
    // Two paths that are no presets at all, a device and a missing file. Their lines are expected
    // last, at the indexes cases.size() and cases.size() + 1.
    paths << QStringLiteral("/dev/null") << dir.filePath(QStringLiteral("missing.dat"));
    const Result r = zqCtl(QStringList{"check"} + paths);
    // One bad file makes the status 1, but the check goes on: every path still gets its line, in
    // the order given.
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
      // Checked only for the cases that say what the faulty line begins with.
      if (c.begins)
        QVERIFY2(line.endsWith(QStringLiteral("(it begins with %1)").arg(c.begins)),
                 qPrintable(c.name + (" " + line)));
    }
    QVERIFY(lines[cases.size()].endsWith(QStringLiteral("/dev/null: not a regular file")));
    QVERIFY(lines[cases.size() + 1].contains(QStringLiteral("cannot be read")));
    // The other side of the status: a valid file alone gives 0.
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
    QTest::addColumn<int>("connects");  // connect frames written; -1: not counted
    QTest::addColumn<QStringList>("command");
    const QStringList show{"show"};
    // Without an answer the connect frame goes out ten times in all before zq-ctl gives up. A
    // refusal is retried as often but ends with status 1, as the processor did answer.
    QTest::newRow("silent") << "silent"
                            << "zq-5100" << 4 << "no answer from the processor" << 10 << show;
    QTest::newRow("refusing") << "nak"
                              << "zq-5100" << 1 << "the processor refused connect (zq-5100)" << 10
                              << show;
    // The connect was acknowledged before the processor went away, so its frame is written once
    // and not repeated.
    QTest::newRow("gone mid-report") << "vanish=report:5,back=never"
                                     << "zq-5100" << 4 << "vanished" << 1 << show;
    const char* otherModel =
        "acknowledged the connect but sent no report: perhaps it is the other model "
        "(give --model zq-5100)";
    // No fault is set here: a working stereo processor is addressed as the other model. The advice
    // has to name the model that it is not yet told.
    QTest::newRow("other model") << ""
                                 << "zq-4" << 4 << otherModel << 1 << show;
    // A command that needs none of the report still waits for its first frame.
    QTest::newRow("other model, a set")
        << ""
        << "zq-4" << 4 << otherModel << 1 << QStringList{"set", "EchoLevel=3"};
    // A device that acknowledges and then sends noise (the other model, whose report
    // never comes, on a noisy line): the wait for the report ends it, after about 10 s.
    QTest::newRow("acknowledged, then noise")
        << "garbage=300"
        << "zq-4" << 4 << "the processor's report on" << -1 << show;
  }
  void failingProcessor() {
    QFETCH(QString, fault);
    QFETCH(QString, model);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(int, connects);
    QFETCH(QStringList, command);
    VirtualProcessor vproc(fault.isEmpty() ? QStringList()
                                           : QStringList{QStringLiteral("--fault"), fault});
    QVERIFY(vproc.started());
    // --trace puts the frames on standard error, next to the message, so both can be checked from
    // one run.
    const Result r = zqCtl(QStringList{"-p", vproc.link(), "--model", model, "--trace"} + command);
    QVERIFY2(r.status == status, qPrintable(describe(r)));
    // Separates the program's own message from the trace lines by its prefix. There has to be
    // exactly one.
    QStringList messages;
    for (const QString& l : r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
      if (l.startsWith(QStringLiteral("zq-ctl: "))) messages << l;
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].contains(message), qPrintable(messages[0]));
    // Two blanks stand before the word in a trace line but one in the message "refused connect
    // (zq-5100)", so the message is not counted as a transmission.
    if (connects >= 0)  // (noise may come before an acknowledgement)
      QCOMPARE(int(r.err.count(QStringLiteral("  connect (%1)\n").arg(model))), connects);
    // Part of a report may have arrived before the failure, as in the vanishing case, and none of
    // it may be printed as if it were a result.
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
    // In columns: every meaning starts where the others do.
    QRegularExpression layout(
        QStringLiteral("^ *\\+\\d+\\.\\d{3} ms  (->|<-) [0-9a-f]{2}( [0-9a-f]{2})* +\\S"));
    // The first line sets the column. Every other line must have a blank just before it and text
    // at it, whether it shows one byte or four.
    const qsizetype meaning = lines.first().indexOf(QStringLiteral("connect"));
    for (const QString& l : lines) {
      QVERIFY2(layout.match(l).hasMatch(), qPrintable(l));
      QVERIFY2(l[meaning - 1] == QLatin1Char(' ') && l[meaning] != QLatin1Char(' '), qPrintable(l));
    }
    // The four bytes of a frame add up to FF: AA + 00 + 02 + 53.
    QVERIFY(lines.first().endsWith(QStringLiteral("-> aa 00 02 53  connect (zq-5100)")));
    QVERIFY(lines[1].endsWith(QStringLiteral("<- aa           ack")));
    // One single-byte reply for each of the 31 settings. A frame sent again and answered twice
    // would raise the count.
    QCOMPARE(int(r.err.count(QStringLiteral("-> aa           taken"))), 31);
    // The value byte 0a is 10, which the display shows as 0dB.
    QVERIFY(r.err.contains(QStringLiteral("<- aa 22 0a 29  MicEQ8kHz = 10 (0dB)")));
    QVERIFY(lines.last().endsWith(QStringLiteral("-> aa 00 00 55  go offline")));
  }

  // Nothing but reply bytes goes to the processor while it reports: a command waits
  // for the end of the connect's report, and the line is left only after the report
  // that a recall or a reset asks for.
  void nothingIsSentIntoAReport_data() {
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("reports");  // whole reports taken before the go-offline frame
    // The one report is the connect's. recall and reset ask for another of their own, which makes
    // two.
    QTest::newRow("set") << QStringList{"set", "EchoLevel=3"} << 1;
    QTest::newRow("relative set") << QStringList{"set", "MusicVolume+=2"} << 1;
    QTest::newRow("get") << QStringList{"get", "MusicVolume"} << 1;
    QTest::newRow("mute") << QStringList{"mute", "on"} << 1;
    QTest::newRow("recall") << QStringList{"recall", "2"} << 2;
    QTest::newRow("reset") << QStringList{"reset"} << 2;
  }
  void nothingIsSentIntoAReport() {
    QFETCH(QStringList, command);
    QFETCH(int, reports);
    VirtualProcessor vproc;
    QVERIFY(vproc.started());
    const Result r = zqCtl(QStringList{"-p", vproc.link(), "--trace"} + command);
    QVERIFY2(r.status == 0, qPrintable(describe(r)));
    // Matches only four-byte frames that zq-ctl sends. The one-byte replies to a report have a
    // wide gap after their single byte and do not match, so they are allowed at any time.
    const QRegularExpression frame(QStringLiteral("-> ([0-9a-f]{2} ){3}[0-9a-f]{2}  "));
    // The trace is replayed through a small state machine. A frame that asks for a report sets
    // `asked`, its acknowledgement turns that into `reporting`, and the report's last setting,
    // MicEQ8kHz, ends it. A four-byte frame seen while `reporting` is set fails the test.
    bool reporting = false;
    bool asked = false;  // a frame that asks for a report waits for its acknowledgement
    int ended = 0;
    const QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& l : lines) {
      if (frame.match(l).hasMatch()) {
        QVERIFY2(!reporting, qPrintable(l + QStringLiteral(" sent during a report:\n") + r.err));
        // Any other frame clears `asked`, so the acknowledgement of a plain set is not taken for
        // the start of a report.
        asked = l.contains(QStringLiteral("connect (")) || l.contains(QStringLiteral("recall")) ||
                l.contains(QStringLiteral("reset"));
      } else if (asked && l.contains(QStringLiteral("<- aa           ack"))) {
        reporting = true;
        asked = false;
      } else if (reporting && l.contains(QStringLiteral("MicEQ8kHz = "))) {
        reporting = false;
        ++ended;
      }
    }
    // Without this count a trace in which no report was recognised would pass the loop untested.
    QCOMPARE(ended, reports);
    // The go-offline frame went through the loop too, so it is also shown not to cut into a
    // report.
    QVERIFY(lines.last().endsWith(QStringLiteral("-> aa 00 00 55  go offline")));
  }

  // Only what changed: a whole report that repeats the mute says nothing; the one
  // after the sound came back on (which the processor does not report) says so.
  void watchUntilInterrupted() {
    VirtualProcessor vproc;
    QVERIFY(vproc.started());
    Watch watch({"-p", vproc.link()});
    QVERIFY(watch.started());
    QVERIFY2(watch.reportTaken(), watch.trace().constData());  // connected
    vproc.type("set MusicVolume 44");
    // Each change is awaited before the next is typed, which makes the order of the output
    // certain.
    QVERIFY2(watch.printed("MusicVolume 44\n"), watch.out().constData());
    vproc.type("mute");
    QVERIFY2(watch.printed("Mute ON\n"), watch.out().constData());
    vproc.type("report");
    // This report repeats the mute that is already known. There is no output to wait for, so the
    // trace tells when it has been taken.
    QVERIFY2(watch.reportTaken(), watch.trace().constData());
    vproc.type("mute");
    // The processor does not announce that the sound is back, so a report is requested to let
    // watch find out.
    vproc.type("report");
    QVERIFY2(watch.reportTaken(), watch.trace().constData());
    QVERIFY2(watch.printed("Mute OFF\n"), watch.out());
    QCOMPARE(watch.interrupt(), 0);
    // Compares the whole output, which is what catches a second "Mute ON" from the repeated
    // report.
    QCOMPARE(watch.out(), QByteArray("MusicVolume 44\nMute ON\nMute OFF\n"));
    // Ctrl+C is an orderly end: the processor is told that the panel goes offline before the
    // program exits with 0.
    QVERIFY(watch.trace().trimmed().endsWith("-> aa 00 00 55  go offline"));
  }
};

ZQ_TEST_MAIN_IN_PARTS(TestCtl)
#include "test_ctl.moc"
