// The processor over the network, with the real parts: zq-vproc on a pseudo-terminal
// behind Debian's ser2net (raw TCP and RFC 2217), or on a TCP port of its own
// (--listen); zq-ctl and the window on tcp:// and rfc2217:// addresses; a connection
// that is dropped and comes back; a host that does not answer. Every server is
// started here on a free loopback port and stopped at the end; every wait is bounded.
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "netline/tcp_port.h"
#include "panel/form1.h"
#include "platform/port_factory.h"
#include "support/controls.h"
#include "support/device_server.h"
#include "support/fake_dialogs.h"
#include "support/local_ports.h"
#include "support/raw_peer.h"
#include "support/zq_ctl_process.h"

using test::DeviceServer;
using test::freePort;
using test::kProcessMsecs;
using test::listening;
using test::Program;
using test::waitFor;

namespace {

Result zqCtl(const QStringList& arguments) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("LC_ALL"));
  env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
  return runZqCtl(arguments, env, kProcessMsecs);
}

QString shown(const Result& r, const QString& name) {
  for (const QString& line : r.out.split('\n'))
    if (line.startsWith(name + ' ')) return line.mid(name.size()).trimmed();
  return {};
}

// The window on the port map of ZQ_PANEL_PORTS, with its timer running.
struct Window {
  explicit Window(const QString& ports) {
    qputenv("ZQ_PANEL_PORTS", ports.toLocal8Bit());
    port = platform::makeNumberedPort(platform::PortMap::fromEnvironment());
    form = std::make_unique<Form1>(*port, dialogs);
    form->setQuitProgram([] {});
    form->startRunTimer();
  }
  ~Window() {
    form.reset();
    qunsetenv("ZQ_PANEL_PORTS");
  }
  platform::FakeDialogs dialogs;
  std::unique_ptr<platform::SerialPort> port;
  std::unique_ptr<Form1> form;
};

}  // namespace

class NetworkLineTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY2(!DeviceServer::ser2net().isEmpty(), "ser2net is not installed (tools/deps.sh)");
  }

  // zq-ctl through ser2net both ways: a change whose frame ends in 0xFF (EchoDelayL
  // 64: AA 16 40 FF) is made and read back from the processor's report, which carries
  // the same 0xFF; a port that is not answering is never involved.
  void ctlThroughSer2net_data() {
    QTest::addColumn<bool>("telnet");
    QTest::newRow("raw TCP") << false;
    QTest::newRow("RFC 2217") << true;
  }
  void ctlThroughSer2net() {
    QFETCH(bool, telnet);
    DeviceServer line;
    QVERIFY(line.ok());
    const QString address = telnet ? line.telnet() : line.raw();
    const Result set = zqCtl({QStringLiteral("-p"), address, QStringLiteral("set"),
                              QStringLiteral("EchoDelayL=64"), QStringLiteral("MusicVolume=12")});
    QVERIFY2(set.status == 0, qPrintable(set.err));
    const Result show = zqCtl({QStringLiteral("-p"), address, QStringLiteral("show")});
    QVERIFY2(show.status == 0, qPrintable(show.err));
    QCOMPARE(shown(show, QStringLiteral("EchoDelayL")), QStringLiteral("64"));
    QCOMPARE(shown(show, QStringLiteral("MusicVolume")), QStringLiteral("12"));
  }

  // ser2net goes away and comes back: zq-ctl says the connection was refused, then
  // works again; the processor kept its values.
  void ser2netDroppedAndBack() {
    DeviceServer line;
    QVERIFY(line.ok());
    const QStringList set{QStringLiteral("-p"), line.raw(), QStringLiteral("set"),
                          QStringLiteral("MicVolume=7")};
    QCOMPARE(zqCtl(set).status, 0);
    line.stopServer();
    const Result refused = zqCtl({QStringLiteral("-p"), line.raw(), QStringLiteral("show")});
    QCOMPARE(refused.status, 3);
    QVERIFY2(refused.err.contains(QStringLiteral("refused")), qPrintable(refused.err));
    QVERIFY(line.start());
    const Result back = zqCtl({QStringLiteral("-p"), line.raw(), QStringLiteral("show")});
    QVERIFY2(back.status == 0, qPrintable(back.err));
    QCOMPARE(shown(back, QStringLiteral("MicVolume")), QStringLiteral("7"));
  }

  // The window on the network processor of zq-vproc --listen: the entry shows the
  // address as its tooltip, the connection completes on the quiet tick (bytes that
  // arrive wake it), a change reaches the processor. The processor goes away: the
  // port closes itself and the watchdog takes the panel offline; the processor, ended
  // with SIGTERM while the panel was connected, warned of nothing. It comes back on the
  // same port: opening the list and connecting again works.
  void windowOnNetworkLine() {
    const quint16 port = freePort();
    const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(port);
    const QStringList listen{QStringLiteral("--listen"), address};
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("vproc.log"));
    auto processor = std::make_unique<Program>(QStringLiteral(ZQ_VPROC_PATH), listen,
                                               Program::Options{.errorFile = log});
    QCOMPARE(processor->firstLine(), address);

    Window w(address + QStringLiteral(",/nonexistent/ttyZQ"));
    Form1& f = *w.form;
    f.FormLoad();
    auto* list = control<platform::PortComboBox>(f, "ComSelect");
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->itemData(0, Qt::ToolTipRole).toString(), address);
    QVERIFY(w.port->isOpen());
    f.MenuConnectClick();
    QVERIFY(waitFor([&] { return f.Connected(); }));

    processor.reset();
    QVERIFY(waitFor([&] { return !w.port->isOpen(); }));
    QVERIFY(waitFor([&] { return !f.Connected(); }));
    QFile printed(log);
    QVERIFY(printed.open(QIODevice::ReadOnly));
    const QByteArray said = printed.readAll();
    QVERIFY2(!said.contains("QObject"), said.right(300).constData());

    processor = std::make_unique<Program>(QStringLiteral(ZQ_VPROC_PATH), listen,
                                          Program::Options{.errorFile = QProcess::nullDevice()});
    QCOMPARE(processor->firstLine(), address);
    f.ComSelectDropDown();
    QVERIFY(w.port->isOpen());
    f.MenuConnectClick();
    QVERIFY(waitFor([&] { return f.Connected(); }));
    f.MenuExitClick();
  }

  // A host that does not answer (a listener whose queue is full): the window opens
  // the port and its connect command returns at once, and at the connect bound the
  // port closes itself, saying why, with the panel offline and usable; zq-ctl ends at
  // its bound with the reason.
  void hostThatDoesNotAnswer() {
    test::RawPeer silent(0);
    silent.fillQueue();
    {
      Window w(silent.address());
      Form1& f = *w.form;
      f.FormLoad();
      QVERIFY(w.port->isOpen());  // (connecting in the background)
      f.MenuConnectClick();
      QVERIFY(!f.Connected());
      QVERIFY(waitFor([&] { return !w.port->isOpen(); }, 2 * platform::TcpPort::kConnectBoundMs));
      QVERIFY(w.port->lastErrorText().contains(QStringLiteral("no answer")));
      QVERIFY(!f.Connected());
    }
    const Result r = zqCtl({QStringLiteral("-p"), silent.address(), QStringLiteral("show")});
    QCOMPARE(r.status, 3);
    QVERIFY2(r.err.contains(QStringLiteral("no answer")), qPrintable(r.err));
  }
};

QTEST_MAIN(NetworkLineTest)
#include "test_network_line.moc"
