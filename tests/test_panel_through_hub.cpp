// The real window tuning a processor whose line zq-hub owns: it reaches the line
// through the hub's lending port (a tcp:// address), moves a slider and closes; the
// hub takes the line back and shows the new value. The hub and the virtual processor
// are the real programs; every wait is bounded by what they do.
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "link/parameters.h"
#include "panel/form1.h"
#include "platform/port_factory.h"
#include "support/controls.h"
#include "support/fake_dialogs.h"
#include "support/raw_peer.h"

using test::waitFor;

namespace {

// Starts the processor first and the hub second, because each step needs what the one before it
// printed: the tty path goes into the hub's --device, and the hub's output gives the HTTP port and
// the lending address. The form then runs inside the test process on the lent address. The hub's
// HTTP interface is the outside witness: it reports who has the line and the stored setting before
// and after the slider moves. The constant bounds each wait, in milliseconds.
constexpr int kWait = 15000;

// Output is gathered in out as Qt signals it, so nothing printed between two calls of line() is
// lost. The hub is declared after the processor in the test and so is stopped before it.
struct Program {
  QProcess process;
  QByteArray out;
  Program(const QString& path, const QStringList& arguments) {
    QObject::connect(&process, &QProcess::readyReadStandardOutput,
                     [this] { out += process.readAllStandardOutput(); });
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(path, arguments);
  }
  ~Program() {
    process.terminate();
    if (!process.waitForFinished(5000)) process.kill();
  }
  // Searches everything printed so far and returns the first capture. If the wait runs out, the
  // match fails and the result is an empty string, which the caller has to check.
  QString line(const QRegularExpression& re) {
    waitFor([&] { return re.match(QString::fromUtf8(out)).hasMatch(); }, kWait);
    return re.match(QString::fromUtf8(out)).captured(1);
  }
};

// A reply that holds no JSON object gives an empty one, whose keys read as "" or 0. A polling
// caller then sees no match and asks again.
QJsonObject get(QNetworkAccessManager& nam, const QString& url) {
  std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(QUrl(url))));
  waitFor([&] { return reply->isFinished(); }, kWait);
  return QJsonDocument::fromJson(reply->readAll()).object();
}

}  // namespace

class TestPanelThroughHub : public QObject {
  Q_OBJECT

 private slots:
  void panelTunesALentLine() {
    QTemporaryDir dir;
    const QString tty = dir.filePath(QStringLiteral("ttyZQ"));
    Program processor(QStringLiteral(ZQ_VPROC_PATH), {QStringLiteral("--link"), tty});
    QCOMPARE(processor.line(QRegularExpression(QStringLiteral("^(.+)\\n"))), tty);
    Program hub(QStringLiteral(ZQ_HUB_PATH),
                {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                 QStringLiteral("--no-unix-socket"), QStringLiteral("--device"),
                 QStringLiteral("hall=%1,lend=0").arg(tty)});
    const QString api =
        QStringLiteral("http://127.0.0.1:%1/api/v1/devices/hall")
            .arg(hub.line(QRegularExpression(QStringLiteral("127\\.0\\.0\\.1:(\\d+)/api/v1"))));
    const QString lend =
        hub.line(QRegularExpression(QStringLiteral("lending hall on (tcp://\\S+)")));
    QVERIFY(!lend.isEmpty());
    QNetworkAccessManager nam;
    auto line = [&] { return get(nam, api)[QStringLiteral("line")].toString(); };
    QVERIFY(waitFor([&] { return line() == QLatin1String("online"); }, kWait));
    // The setting must not start at 20, or the final check would hold even if the slider had sent
    // nothing.
    QVERIFY(
        get(nam, api + QStringLiteral("/settings/MusicEQ100Hz"))[QStringLiteral("byte")].toInt() !=
        20);

    // The variable is set just while the port map is read from it, so nothing started later
    // inherits it.
    qputenv("ZQ_PANEL_PORTS", lend.toLocal8Bit());
    auto port = platform::makeNumberedPort(platform::PortMap::fromEnvironment());
    qunsetenv("ZQ_PANEL_PORTS");
    platform::FakeDialogs dialogs;
    {
      // The form uses port and dialogs by reference, so both are declared outside this block and
      // outlive it.
      Form1 f(*port, dialogs);
      f.setQuitProgram([] {});
      f.startRunTimer();
      f.FormLoad();
      f.MenuConnectClick();
      QVERIFY(waitFor([&] { return f.Connected(); }, kWait));
      QCOMPARE(line(), QStringLiteral("lent"));
      // MusicEQ100Hz to its top end: +10dB, byte 20.
      QTest::keyClick(slider(f, wire::param::MusicEQ100Hz), Qt::Key_Home);
      // The command has to be finished before leaving, since closing the port earlier could cut it
      // off.
      QVERIFY(waitFor([&] { return !f.link().CommandInFlight(); }, kWait));
      f.MenuExitClick();
      port->close();
    }
    QVERIFY(waitFor([&] { return line() == QLatin1String("online"); }, kWait));
    const QJsonObject eq = get(nam, api + QStringLiteral("/settings/MusicEQ100Hz"));
    QCOMPARE(eq[QStringLiteral("text")].toString(), QStringLiteral("+10dB"));
    QCOMPARE(eq[QStringLiteral("byte")].toInt(), 20);
  }
};

QTEST_MAIN(TestPanelThroughHub)
#include "test_panel_through_hub.moc"
