// zq-ctl through a zq-hub that owns the line: the real programs, a virtual processor
// behind the hub and a twin spoken to on its port, the same commands on both. Every
// wait is bounded by what the processes do.
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

#include "presets/preset_format.h"
#include "support/local_ports.h"
#include "support/zq_ctl_process.h"

namespace {

// Milliseconds. Where it bounds a loop of waits, as in Running, it applies to each single wait and
// not to their sum.
constexpr int kWait = 15000;  // only against a hang

// zq-ctl with no hub or port from the environment, and `extra` added to it.
Result zqCtl(const QStringList& arguments, const QStringList& extra = {}) {
  // Starting from the system's environment keeps what the programs need to run, such as PATH. The
  // names removed next could otherwise choose another hub, port or message language from the shell
  // that runs the test.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "ZQ_HUB", "ZQ_HUB_TOKEN_FILE", "ZQ_PORT"})
    env.remove(QString::fromLatin1(name));
  // LC_ALL and LC_MESSAGES take precedence over LANG, so this decides the language of the messages
  // only because both were removed above.
  env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
  // Cut at the first equals sign, so a value may hold more of them: "ZQ_HUB=none" sets ZQ_HUB to
  // "none". The extras go in last and can therefore bring back a name that was removed above.
  for (const QString& e : extra) env.insert(e.section(QLatin1Char('='), 0, 0), e.section('=', 1));
  return runZqCtl(arguments, env, kWait);
}

// A program the test started, ended at once when it goes, as a crash ends it.
struct Running : test::Program {
  using Program::Program;
  ~Running() {
    process.kill();
    process.waitForFinished(5000);
  }
};

// A file of `mode` holding `content`.
QString writeFile(const QString& path, const QByteArray& content, QFile::Permissions mode) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(content);
  f.close();
  // Set explicitly, because the permissions of a newly created file depend on the umask. The token
  // file row needs the read bit for others to be there for certain.
  f.setPermissions(mode);
  return path;
}

// The JSON result without the part that names where it went.
// Without the port, and without how mute is known: the hub's session has known the
// processor longer than zq-ctl's own (a toggle of its own, where zq-ctl has just read
// a report), but both must know it.
QJsonObject withoutPort(const QString& out) {
  QJsonObject o = QJsonDocument::fromJson(out.toUtf8()).object();
  o.remove(QStringLiteral("port"));
  if (o.contains(QStringLiteral("mute")))
    o.insert(QStringLiteral("muteKnown"),
             o.contains(QStringLiteral("muteKnown")) &&
                 o.value(QStringLiteral("muteKnown")).toString() != "unknown");
  return o;
}

}  // namespace

class TestCtlHub : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;
  // Declared after dir_, so the programs are gone before the folder with their links and sockets
  // is removed. Members are destroyed in reverse order, which ends the hub before the processor it
  // is connected to.
  std::unique_ptr<Running> behindHub_, direct_, hub_;
  // url_ is the hub's address without the API path, as --hub takes it. tty_ is the line the
  // directly connected processor printed, as -p takes it.
  QString url_, tty_;
  // The runtime folder the hub puts its Unix socket in, as a user's own hub does.
  QString runtime_;
  // In the table's rows, {party} is a valid preset file, {bad} an invalid one.
  QMap<QString, QString> files_;

 private slots:
  void initTestCase() {
    auto vproc = [this](const char* name) {
      return std::make_unique<Running>(
          QStringLiteral(ZQ_VPROC_PATH),
          QStringList{QStringLiteral("--link"), dir_.filePath(QString::fromLatin1(name)),
                      QStringLiteral("--model"), QStringLiteral("zq-5100")});
    };
    behindHub_ = vproc("tty1");
    direct_ = vproc("tty2");
    tty_ = direct_->firstLine();
    runtime_ = dir_.filePath(QStringLiteral("run"));
    hub_ = std::make_unique<Running>(
        QStringLiteral(ZQ_HUB_PATH),
        QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                    QStringLiteral("--unix-socket"), runtime_ + QStringLiteral("/zq-hub/hub.sock"),
                    QStringLiteral("--presets"), dir_.filePath(QStringLiteral("presets")),
                    QStringLiteral("--device"),
                    QStringLiteral("room1=") + behindHub_->firstLine()});
    std::array<int, presets::kRecordCount> stored{};
    for (int i = 0; i < presets::kRecordCount; ++i)
      stored[i] = presets::lowestValue(presets::records()[i]) + 1;
    const QFile::Permissions mine = QFile::ReadOwner | QFile::WriteOwner;
    files_.insert(QStringLiteral("{party}"), writeFile(dir_.filePath(QStringLiteral("party.dat")),
                                                       presets::presetText(stored), mine));
    files_.insert(QStringLiteral("{bad}"),
                  writeFile(dir_.filePath(QStringLiteral("bad.dat")), "01:7\r\n", mine));
    const auto m = QRegularExpression(QStringLiteral("(http://127\\.0\\.0\\.1:\\d+)/api/v1"))
                       .match(hub_->firstLine());
    QVERIFY2(m.hasMatch(), qPrintable(hub_->firstLine()));
    url_ = m.captured(1);
    // The hub answers once it has the processor's report.
    // (Until then show says why the room is offline.)
    const auto notYet = [this] {
      const Result r = zqCtl({QStringLiteral("--hub"), url_, QStringLiteral("show")});
      return r.status != 0 || r.out.contains(QLatin1Char('?'));
    };
    for (int i = 0; i < 300 && notYet(); ++i) QTest::qWait(20);
  }

  // In order: each row leaves both processors as the next one expects them.
  void sameAsOnThePort_data() {
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("status");
    const auto row = [](const char* name, const QString& line, int status) {
      // Split at every space, so no word of a row can contain one. That is why files appear as
      // placeholders, which are replaced by their paths only after the split.
      QTest::newRow(name) << line.split(QLatin1Char(' ')) << status;
    };
    row("show", QStringLiteral("show"), 0);
    row("get", QStringLiteral("get MusicVolume Mute MusicSelect MusicEQ1kHz"), 0);
    row("set", QStringLiteral("set MusicVolume=30 MicVolume=20"), 0);
    row("set relative", QStringLiteral("set MusicVolume+=3 MicVolume=-2"), 0);
    // The volume stands at 30 + 3 = 33 here, so 33 + 99 = 132 is asked for, and status 0 is
    // expected. The absolute 300 further down is expected to be refused with 1.
    row("set relative held", QStringLiteral("set MusicVolume+=99"), 0);
    row("get after set", QStringLiteral("get MusicVolume MicVolume"), 0);
    row("raw", QStringLiteral("--raw get MusicVolume"), 0);
    row("mute on", QStringLiteral("mute on"), 0);
    // Asked a second time to cover a mute that is already on. The toggle after it then starts from
    // a known state on both processors.
    row("mute on again", QStringLiteral("mute on"), 0);
    row("mute toggle", QStringLiteral("mute toggle"), 0);
    row("mute off", QStringLiteral("mute off"), 0);
    row("show after", QStringLiteral("show"), 0);
    row("json get", QStringLiteral("--json get MusicVolume Mute"), 0);
    row("json set", QStringLiteral("--json set MusicVolume-=1"), 0);
    // Of the failing rows, those with a word the command line does not know, such as Volumee or
    // maybe, expect 2. Those with a known command whose value, setting, mode or file is refused
    // expect 1.
    row("unknown setting", QStringLiteral("get Volumee"), 2);
    row("out of range", QStringLiteral("set MusicVolume=300"), 1);
    row("json out of range", QStringLiteral("--json set MusicVolume=300"), 1);
    row("five-channel only", QStringLiteral("get SurroundMode"), 1);
    row("bad mute word", QStringLiteral("mute maybe"), 2);
    row("no such mode", QStringLiteral("recall 9"), 1);
    row("save", QStringLiteral("save -"), 0);
    row("json save", QStringLiteral("--json save -"), 0);
    row("store", QStringLiteral("store 3"), 0);
    // Needs the row before it, which stored mode 3.
    row("recall", QStringLiteral("recall 3"), 0);
    row("send", QStringLiteral("send {party}"), 0);
    row("show after send", QStringLiteral("show"), 0);
    row("json send", QStringLiteral("--json send {party}"), 0);
    row("send invalid", QStringLiteral("send {bad}"), 1);
    row("json send invalid", QStringLiteral("--json send {bad}"), 1);
    row("send no file", QStringLiteral("send {none}"), 1);
    // The two commands that reset things stand at the end, so no row above has to allow for the
    // values they leave.
    row("store-init", QStringLiteral("store-init"), 0);
    row("reset", QStringLiteral("reset"), 0);
  }
  void sameAsOnThePort() {
    QFETCH(QStringList, command);
    QFETCH(int, status);
    // A word that is a key of files_ becomes that file's path, any other word stays as it is.
    // {none} becomes a path in the test's folder that no test creates.
    for (QString& word : command)
      word = files_.value(word, word).replace(QStringLiteral("{none}"), dir_.filePath("none"));
    // Both commands run before the first check. A failed check leaves the function at once, and if
    // the second command had not run by then, the two processors would differ for all rows that
    // follow.
    const Result hub = zqCtl(QStringList{QStringLiteral("--hub"), url_} + command);
    const Result port = zqCtl(QStringList{QStringLiteral("-p"), tty_} + command);
    // The port's status is checked first: if it fails, the row's expectation is wrong or the
    // command itself is broken, and the hub is not to blame.
    QCOMPARE(port.status, status);
    QCOMPARE(hub.status, status);
    // Plain output names no port or hub and is compared as it is, down to the last character.
    if (command.contains(QStringLiteral("--json")))
      QCOMPARE(withoutPort(hub.out), withoutPort(port.out));
    else
      QCOMPARE(hub.out, port.out);
  }

  void hubFailures_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("unreachable") << QStringList{QStringLiteral("--hub"),
                                                QStringLiteral("http://127.0.0.1:1"),
                                                QStringLiteral("show")}
                                 << 3 << QStringLiteral("cannot reach zq-hub");
    QTest::newRow("unknown device")
        << QStringList{QStringLiteral("--device"), QStringLiteral("nope"), QStringLiteral("show")}
        << 3 << QStringLiteral("nope");
    QTest::newRow("unreadable token file")
        << QStringList{QStringLiteral("--hub-token-file"), dir_.filePath(QStringLiteral("none")),
                       QStringLiteral("show")}
        << 3 << QStringLiteral("token file");
    QFile wrong(dir_.filePath(QStringLiteral("wrong-token")));
    if (wrong.open(QIODevice::WriteOnly)) wrong.write("not-a-token-the-hub-knows\n");
    wrong.close();
    QTest::newRow("wrong token") << QStringList{QStringLiteral("--hub-token-file"),
                                                wrong.fileName(), QStringLiteral("show")}
                                 << 3 << QString();
    // As the hub refuses its own: a token every user may read is no secret.
    QTest::newRow("token file others may read")
        << QStringList{QStringLiteral("--hub-token-file"),
                       writeFile(dir_.filePath(QStringLiteral("open-token")),
                                 "room1-tablet-0123456789\n",
                                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther),
                       QStringLiteral("show")}
        << 3 << QStringLiteral("can be read by every user");
    // Its Unix socket takes no WebSocket, and this hub has no TCP listener to send to.
    QTest::newRow("watch over the socket of a hub without TCP")
        << QStringList{QStringLiteral("--hub"), QStringLiteral("unix:{socket-only}"),
                       QStringLiteral("watch")}
        << 2 << QStringLiteral("no event stream");
  }
  void hubFailures() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);
    std::unique_ptr<Running> vproc, socketOnly;
    if (arguments.contains(QStringLiteral("unix:{socket-only}"))) {
      vproc = std::make_unique<Running>(
          QStringLiteral(ZQ_VPROC_PATH),
          QStringList{QStringLiteral("--link"), dir_.filePath(QStringLiteral("tty4")),
                      QStringLiteral("--model"), QStringLiteral("zq-5100")});
      const QString socket = dir_.filePath(QStringLiteral("socket-only/hub.sock"));
      socketOnly = std::make_unique<Running>(
          QStringLiteral(ZQ_HUB_PATH),
          QStringList{QStringLiteral("--config"),
                      writeFile(dir_.filePath(QStringLiteral("socket-only.json")),
                                "{\"listen\": []}", QFile::ReadOwner | QFile::WriteOwner),
                      QStringLiteral("--unix-socket"), socket, QStringLiteral("--presets"),
                      dir_.filePath(QStringLiteral("presets4")), QStringLiteral("--device"),
                      QStringLiteral("room4=") + vproc->firstLine()});
      QCOMPARE(socketOnly->firstLine(), QStringLiteral("listening on ") + socket);
      arguments.replaceInStrings(QStringLiteral("{socket-only}"), socket);
    }
    if (!arguments.contains(QStringLiteral("--hub")))
      arguments = QStringList{QStringLiteral("--hub"), url_} + arguments;
    const Result r = zqCtl(arguments);
    QCOMPARE(r.status, status);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
  }

  // A watch through the hub prints each change as a watch on the port does, and ends
  // cleanly on SIGTERM; one through the hub's Unix socket (which takes no WebSocket)
  // follows the stream on the hub's loopback listener and prints the same.
  void watchFollowsTheHubsEvents() {
    const QString socket = QStringLiteral("unix:") + runtime_ + QStringLiteral("/zq-hub/hub.sock");
    // Index 0 is the watch at the hub's URL and index 1 the one at its Unix socket, in both
    // arrays.
    std::array<QProcess, 2> watches;
    std::array<QByteArray, 2> out;
    for (int w = 0; w < 2; ++w) {
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      // Here the hub is named by the environment, where the other commands in this test use --hub.
      env.insert(QStringLiteral("ZQ_HUB"), w == 0 ? url_ : socket);
      watches[w].setProcessEnvironment(env);
      watches[w].start(QStringLiteral(ZQ_CTL_PATH), {QStringLiteral("watch")});
      QVERIFY(watches[w].waitForStarted(kWait));
    }
    // One round waits up to 25 ms for each watch, about 50 ms in all. No event loop runs here, so
    // output reaches the QProcess during these waits. It is collected, because a line may arrive
    // in pieces.
    const auto read = [&] {
      for (int w = 0; w < 2; ++w) {
        watches[w].waitForReadyRead(25);
        out[w] += watches[w].readAllStandardOutput();
      }
    };
    // Until a watch has subscribed, a change goes by unseen: change until both told one.
    for (int i = 0; i < 200 && !(out[0].contains('\n') && out[1].contains('\n')); ++i) {
      // The values 10 and 11 take turns, since setting the value that is already there would be no
      // change to tell: round 0 sets 10, round 1 sets 11.
      QCOMPARE(zqCtl({QStringLiteral("--hub"), url_, QStringLiteral("set"),
                      QStringLiteral("MusicVolume=%1").arg(10 + i % 2)})
                   .status,
               0);
      read();
    }
    for (const QByteArray& o : out)
      QVERIFY2(QRegularExpression(QStringLiteral("^MusicVolume 1[01]\n"))
                   .match(QString::fromUtf8(o))
                   .hasMatch(),
               o.constData());
    // From now on both hear every change.
    out = {};
    // Picks a value that differs from the present one: 24 if the processor is at 23, otherwise 23.
    // Without a real change the line waited for below would not be printed.
    const QString mic =
        zqCtl({QStringLiteral("--hub"), url_, QStringLiteral("get"), QStringLiteral("MicVolume")})
                .out.contains(QStringLiteral(" 23"))
            ? QStringLiteral("24")
            : QStringLiteral("23");
    // 17 differs from the 10 and 11 used above, so its line cannot be one left over from them.
    // MicVolume is named second and serves as the end mark for both outputs.
    QCOMPARE(zqCtl({QStringLiteral("--hub"), url_, QStringLiteral("set"),
                    QStringLiteral("MusicVolume=17"), QStringLiteral("MicVolume=") + mic})
                 .status,
             0);
    const QByteArray last = "MicVolume " + mic.toLatin1() + '\n';
    // At most 400 rounds of about 50 ms, some 20 seconds. If the line is still missing then, the
    // checks that follow show what did arrive.
    for (int i = 0; i < 400 && !(out[0].contains(last) && out[1].contains(last)); ++i) read();
    QVERIFY2(out[0].contains("MusicVolume 17\n"), out[0].constData());
    QCOMPARE(out[1], out[0]);
    for (QProcess& watch : watches) {
      ::kill(static_cast<pid_t>(watch.processId()), SIGTERM);
      QVERIFY(watch.waitForFinished(kWait));
      QCOMPARE(watch.exitCode(), 0);
    }
  }

  // Over the socket of a hub that speaks HTTPS, the watch takes the certificate the hub
  // names there, though it is its own and names another host than the loopback address.
  void watchOverTheSocketOfAnHttpsHub() {
    const QString cert = dir_.filePath(QStringLiteral("tls.pem"));
    const QString key = dir_.filePath(QStringLiteral("tls.key"));
    QProcess openssl;
    openssl.start(
        QStringLiteral("openssl"),
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-days", "1", "-subj", "/CN=hub.example", "-keyout", key, "-out", cert});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
      QSKIP("openssl cannot make a certificate here");
    QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner);
    Running vproc(QStringLiteral(ZQ_VPROC_PATH),
                  {QStringLiteral("--link"), dir_.filePath(QStringLiteral("tty5")),
                   QStringLiteral("--model"), QStringLiteral("zq-5100")});
    const QString socket = QStringLiteral("unix:") + dir_.filePath(QStringLiteral("tls/hub.sock"));
    const QJsonObject config{
        {QStringLiteral("tls"),
         QJsonObject{{QStringLiteral("certificate"), cert}, {QStringLiteral("key"), key}}}};
    Running hub(
        QStringLiteral(ZQ_HUB_PATH),
        {QStringLiteral("--config"),
         writeFile(dir_.filePath(QStringLiteral("tls.json")), QJsonDocument(config).toJson(),
                   QFile::ReadOwner | QFile::WriteOwner),
         QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--unix-socket"),
         socket.mid(5), QStringLiteral("--presets"), dir_.filePath(QStringLiteral("presets5")),
         QStringLiteral("--device"), QStringLiteral("room5=") + vproc.firstLine()});
    QVERIFY(hub.firstLine().startsWith(QStringLiteral("listening on ")));
    QProcess watch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZQ_HUB"), socket);
    watch.setProcessEnvironment(env);
    watch.start(QStringLiteral(ZQ_CTL_PATH), {QStringLiteral("watch")});
    QVERIFY(watch.waitForStarted(kWait));
    QByteArray out;
    for (int i = 0; i < 200 && !out.contains('\n') && watch.state() == QProcess::Running; ++i) {
      zqCtl({QStringLiteral("--hub"), socket, QStringLiteral("set"),
             QStringLiteral("MusicVolume=%1").arg(10 + i % 2)});
      watch.waitForReadyRead(50);
      out += watch.readAllStandardOutput();
    }
    QVERIFY2(out.startsWith("MusicVolume 1"), (out + watch.readAllStandardError()).constData());
    ::kill(static_cast<pid_t>(watch.processId()), SIGTERM);
    QVERIFY(watch.waitForFinished(kWait));
    QCOMPARE(watch.exitCode(), 0);
  }

  // With no hub and no port named, the hub's socket in the user's runtime folder is
  // found and spoken to; one that another user could have put there is not.
  void socketFoundByDefault() {
    // initTestCase put the hub's socket at zq-hub/hub.sock below this folder, which is where
    // zq-ctl is expected to look.
    const QString runtime = QStringLiteral("XDG_RUNTIME_DIR=") + runtime_;
    // A path that does not exist takes the place of the machine's serial ports, so the test does
    // not talk to a real device that happens to be connected.
    const QString noPorts = QStringLiteral("ZQ_PANEL_PORTS=/nonexistent/a");
    const Result found = zqCtl({QStringLiteral("show")}, {runtime, noPorts});
    QCOMPARE(found.status, 0);
    QCOMPARE(found.out, zqCtl({QStringLiteral("--hub"), url_, QStringLiteral("show")}).out);
    // Requests with a body reach the processor too.
    QCOMPARE(zqCtl({QStringLiteral("set"), QStringLiteral("MicVolume=21")}, {runtime}).status, 0);
    QCOMPARE(
        zqCtl({QStringLiteral("send"), files_.value(QStringLiteral("{party}"))}, {runtime}).status,
        0);
    const Result json =
        zqCtl({QStringLiteral("--json"), QStringLiteral("get"), QStringLiteral("MusicVolume")},
              {runtime});
    // The result itself tells which way the command went: the address has to be that of the
    // socket, though no option named it.
    QCOMPARE(
        QJsonDocument::fromJson(json.out.toUtf8())[QStringLiteral("port")][QStringLiteral("hub")]
            .toString(),
        QStringLiteral("unix:") + runtime_ + QStringLiteral("/zq-hub/hub.sock"));

    // Otherwise a port is looked for, and there is none.
    const auto spokeToNoHub = [&](const QStringList& env) {
      // Both conditions together show that the search went past the socket and on to the ports. A
      // hub that was found but failed would give another message.
      const Result r = zqCtl({QStringLiteral("show")}, env + QStringList{noPorts});
      return r.status == 3 && r.err.contains(QStringLiteral("no usable serial port"));
    };
    // The socket is there and in order, but ZQ_HUB=none turns the search for it off.
    QVERIFY(spokeToNoHub({runtime, QStringLiteral("ZQ_HUB=none")}));
    const QString folder = runtime_ + QStringLiteral("/zq-hub");
    const QFile::Permissions before = QFile::permissions(folder);
    // Others may now write to the folder and could replace the socket in it, so the socket must
    // not be used.
    QFile::setPermissions(folder, before | QFile::WriteOther | QFile::ExeOther);
    QVERIFY(spokeToNoHub({runtime}));
    QFile::setPermissions(folder, before);
    // The counter-check: with the old permissions back, the same call finds the hub, so the
    // refusal above was due to the permissions alone.
    QVERIFY(!spokeToNoHub({runtime}));
    QVERIFY(QDir().mkpath(dir_.filePath(QStringLiteral("linked"))));
    // The link leads to the genuine folder with its proper permissions, so a refusal here can only
    // come from zq-hub being a link.
    QVERIFY(QFile::link(folder, dir_.filePath(QStringLiteral("linked/zq-hub"))));
    QVERIFY(spokeToNoHub({QStringLiteral("XDG_RUNTIME_DIR=") + dir_.filePath("linked")}));
  }

  // A watch with --reconnect opens the stream again after the hub went away, and tells
  // what changed meanwhile; through the hub's socket it asks again for the listener,
  // which may be another port by then.
  void watchReconnectsToTheHub_data() {
    QTest::addColumn<bool>("overSocket");
    QTest::newRow("at the hub's URL") << false;
    QTest::newRow("over the hub's socket") << true;
  }
  void watchReconnectsToTheHub() {
    QFETCH(bool, overSocket);
    Running vproc(QStringLiteral(ZQ_VPROC_PATH),
                  {QStringLiteral("--link"), dir_.filePath(QStringLiteral("tty3")),
                   QStringLiteral("--model"), QStringLiteral("zq-5100")});
    const QString port = QString::number(test::freePort());
    const QString socket = dir_.filePath(QStringLiteral("reconnect/hub.sock"));
    QStringList hubArguments{QStringLiteral("--presets"), dir_.filePath(QStringLiteral("presets3")),
                             QStringLiteral("--device"),
                             QStringLiteral("room3=") + vproc.firstLine(),
                             QStringLiteral("--listen")};
    // Over the socket the listener takes any free port, another one each time.
    if (overSocket)
      hubArguments << QStringLiteral("127.0.0.1:0") << QStringLiteral("--unix-socket") << socket;
    else
      hubArguments << QStringLiteral("127.0.0.1:") + port << QStringLiteral("--no-unix-socket");
    auto hub = std::make_unique<Running>(QStringLiteral(ZQ_HUB_PATH), hubArguments);
    QVERIFY(hub->firstLine().startsWith(QStringLiteral("listening on ")));
    QString url = QStringLiteral("http://127.0.0.1:") + port;
    const auto urlOf = [&] {
      return hub->firstLine().section(QLatin1Char(' '), 2).section(QStringLiteral("/api"), 0, 0);
    };
    if (overSocket) url = urlOf();
    QProcess watch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZQ_HUB"), overSocket ? QStringLiteral("unix:") + socket : url);
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.remove(QStringLiteral("LC_ALL"));
    watch.setProcessEnvironment(env);
    watch.start(QStringLiteral(ZQ_CTL_PATH),
                {QStringLiteral("--json"), QStringLiteral("--reconnect"), QStringLiteral("watch")});
    QVERIFY(watch.waitForStarted(kWait));
    QByteArray out;
    const auto readUntil = [&](const QString& pattern) {
      const QRegularExpression re(pattern);
      const QDeadlineTimer deadline(kWait);
      while (!re.match(QString::fromUtf8(out)).hasMatch() && !deadline.hasExpired()) {
        watch.waitForReadyRead(50);
        out += watch.readAllStandardOutput();
      }
      return re.match(QString::fromUtf8(out)).hasMatch();
    };
    // Until the watch has subscribed (and the hub has the report), a change goes by
    // unseen: change until one is told. zq-ctl speaks on the room's line, as a panel.
    for (int i = 0; i < 200 && !out.contains("\"source\":\"panel "); ++i) {
      zqCtl({QStringLiteral("--hub"), url, QStringLiteral("set"),
             QStringLiteral("MusicVolume=%1").arg(10 + i % 2)});
      watch.waitForReadyRead(50);
      out += watch.readAllStandardOutput();
    }
    QVERIFY2(out.contains("\"source\":\"panel "), out.constData());
    hub.reset();
    QVERIFY2(readUntil(QStringLiteral("\"link\":\"lost\"")), out.constData());
    // Meanwhile the processor is changed on its own port.
    QCOMPARE(zqCtl({QStringLiteral("-p"), vproc.firstLine(), QStringLiteral("set"),
                    QStringLiteral("MusicVolume=33")})
                 .status,
             0);
    hub = std::make_unique<Running>(QStringLiteral(ZQ_HUB_PATH), hubArguments);
    QVERIFY(hub->firstLine().startsWith(QStringLiteral("listening on ")));
    if (overSocket) url = urlOf();
    QVERIFY2(readUntil(QStringLiteral("\"link\":\"connected\"[^\n]*\n(.*\n)*.*"
                                      "\"byte\":33[^\n]*\"name\":\"MusicVolume\"")),
             out.constData());
    ::kill(static_cast<pid_t>(watch.processId()), SIGTERM);
    QVERIFY(watch.waitForFinished(kWait));
    QCOMPARE(watch.exitCode(), 0);
    const QString err = QString::fromUtf8(watch.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("connecting again in 1 s")) &&
                 err.contains(QStringLiteral("connected again on ") +
                              (overSocket ? QStringLiteral("unix:") + socket : url)),
             qPrintable(err));
  }

  // A room that never came online says why, rather than what its report lacks, and
  // the list of rooms says it too.
  void roomThatNeverConnectedSaysWhy() {
    const QString missing = dir_.filePath(QStringLiteral("ttyGone"));
    Running hub(QStringLiteral(ZQ_HUB_PATH),
                {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                 QStringLiteral("--no-unix-socket"), QStringLiteral("--presets"),
                 dir_.filePath(QStringLiteral("presets2")), QStringLiteral("--device"),
                 QStringLiteral("room2=") + missing});
    const auto m = QRegularExpression(QStringLiteral("(http://127\\.0\\.0\\.1:\\d+)/api/v1"))
                       .match(hub.firstLine());
    QVERIFY2(m.hasMatch(), qPrintable(hub.firstLine()));
    const Result set = zqCtl({QStringLiteral("--hub"), m.captured(1), QStringLiteral("set"),
                              QStringLiteral("MusicVolume=3")});
    QCOMPARE(set.status, 4);
    QVERIFY2(set.err.contains(QStringLiteral("room2 is offline: There is no device ") + missing),
             qPrintable(set.err));
    const Result json = zqCtl({QStringLiteral("--hub"), m.captured(1), QStringLiteral("--json"),
                               QStringLiteral("get"), QStringLiteral("MusicVolume")});
    QVERIFY2(json.out.contains(QStringLiteral("\"no_such_device\"")), qPrintable(json.out));
    const Result list = zqCtl({QStringLiteral("--hub"), m.captured(1), QStringLiteral("ports")});
    QVERIFY2(list.out.contains(QStringLiteral("There is no device ") + missing),
             qPrintable(list.out));
  }

  void portsListsTheHubsDevices() {
    const Result r = zqCtl({QStringLiteral("--hub"), url_, QStringLiteral("ports")});
    QCOMPARE(r.status, 0);
    // room1 is the name given with --device in initTestCase, and it has to open the very first
    // line.
    QVERIFY2(r.out.startsWith(QStringLiteral("room1 ")) && r.out.contains(QStringLiteral("online")),
             qPrintable(r.out));
  }
};

// Without a GUI application, so the test needs no display. A core application is enough for the
// processes and for qWait.
QTEST_GUILESS_MAIN(TestCtlHub)
#include "test_ctl_hub.moc"
