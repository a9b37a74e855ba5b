// Addresses of lines (device paths, tcp://, rfc2217://, IPv6 in brackets), the list of
// ZQ_PANEL_PORTS in both its forms, and the port that the factory makes of each.
#include <QtTest>

#include "platform/numbered_port.h"
#include "platform/port_address.h"
#include "platform/port_factory.h"
#include "platform/port_map.h"

using platform::PortAddress;

// Checks three layers of port naming in turn: one address parsed and written back, a list split
// into numbered ports, and a numbered port probed and opened. The first two are table driven, each
// `_data` slot filling the rows that the slot of the same name then runs through once per row.
// Rejected addresses go through the parser and the factory alike, so the two must agree on what is
// no address. No state is shared between the slots, and they need no order among themselves.
class PortAddressTest : public QObject {
  Q_OBJECT

 private slots:
  void addresses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");  // -1: no address
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("written");
    // The kinds are cast to int so that they fit the same column as -1, which is no value of the
    // enumeration.
    const int dev = int(PortAddress::Kind::Device), tcp = int(PortAddress::Kind::Tcp),
              rfc = int(PortAddress::Kind::Rfc2217), hub = int(PortAddress::Kind::Hub),
              hubs = int(PortAddress::Kind::HubTls), unix = int(PortAddress::Kind::HubUnix);
    QTest::newRow("device") << "/dev/ttyUSB0" << dev << "" << 0 << "/dev/ttyUSB0";
    // No scheme stands in front, so the colons belong to the path and no port is cut off its end.
    QTest::newRow("by-path with colons")
        << "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0" << dev << "" << 0
        << "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0";
    QTest::newRow("tcp") << "tcp://rack.local:4001" << tcp << "rack.local" << 4001
                         << "tcp://rack.local:4001";
    // The scheme is matched whatever its case but written back in lower case, so `text` and
    // `written` differ here.
    QTest::newRow("scheme in capitals")
        << "TCP://10.0.0.5:23" << tcp << "10.0.0.5" << 23 << "tcp://10.0.0.5:23";
    // The host is kept without its brackets, and text() puts them back; without them the port
    // could not be told from the address.
    QTest::newRow("rfc2217 on IPv6")
        << "rfc2217://[::1]:7000" << rfc << "::1" << 7000 << "rfc2217://[::1]:7000";
    QTest::newRow("a hub's device")
        << "hub://hub.local:8080/hall" << hub << "hub.local" << 8080 << "hub://hub.local:8080/hall";
    QTest::newRow("a hub's device over TLS, IPv6")
        << "HUBS://[::1]:8443/room-2" << hubs << "::1" << 8443 << "hubs://[::1]:8443/room-2";
    // A socket has neither host nor port, so these stay empty and 0; the path and the device after
    // the # show only in `written`.
    QTest::newRow("a hub's socket") << "hub+unix:/run/zq-hub/hub.sock#hall" << unix << "" << 0
                                    << "hub+unix:/run/zq-hub/hub.sock#hall";
    QTest::newRow("a hub without a device") << "hub://h:80" << -1 << "" << 0 << "";
    QTest::newRow("a hub's device with a path") << "hub://h:80/a/b" << -1 << "" << 0 << "";
    QTest::newRow("a hub's socket without a device")
        << "hub+unix:/run/hub.sock" << -1 << "" << 0 << "";
    QTest::newRow("no port") << "tcp://host" << -1 << "" << 0 << "";
    QTest::newRow("empty port") << "tcp://host:" << -1 << "" << 0 << "";
    QTest::newRow("port 0") << "tcp://host:0" << -1 << "" << 0 << "";
    // 65536 is one more than a 16-bit port number can hold.
    QTest::newRow("port too big") << "tcp://host:65536" << -1 << "" << 0 << "";
    QTest::newRow("signed port") << "tcp://host:+80" << -1 << "" << 0 << "";
    QTest::newRow("empty host") << "tcp://:80" << -1 << "" << 0 << "";
    QTest::newRow("IPv6 without brackets") << "tcp://::1:80" << -1 << "" << 0 << "";
    QTest::newRow("unclosed bracket") << "tcp://[::1:80" << -1 << "" << 0 << "";
    QTest::newRow("unknown scheme") << "udp://host:80" << -1 << "" << 0 << "";
    QTest::newRow("nothing") << "  " << -1 << "" << 0 << "";
  }
  void addresses() {
    QFETCH(QString, text);
    QFETCH(int, kind);
    QString error;
    const std::optional<PortAddress> a = PortAddress::parse(text, &error);
    if (kind < 0) {
      // For a rejected row only `text` and `kind` count; the return keeps the empty optional from
      // being dereferenced below.
      QVERIFY(!a);
      QVERIFY(!error.isEmpty());
      QVERIFY(!platform::makePort(text));  // the factory makes nothing of it either
      return;
    }
    QVERIFY2(a, qPrintable(error));
    QCOMPARE(int(a->kind), kind);
    QTEST(a->host, "host");
    QTEST(int(a->port), "port");
    QTEST(a->text(), "written");
    QCOMPARE(PortAddress::parse(a->text())->text(), a->text());  // reads back the same
  }

  void lists_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("ports");  // COM 1, COM 2, ...
    QTest::newRow("older form") << "/dev/ttyUSB0:/tmp/vtty"
                                << QStringList{"/dev/ttyUSB0", "/tmp/vtty"};
    // The empty piece between the two colons still takes COM 2, so /dev/c stays COM 3 instead of
    // moving up.
    QTest::newRow("older form, a free number")
        << "/dev/a::/dev/c" << QStringList{"/dev/a", "", "/dev/c"};
    QTest::newRow("one path with colons")
        << "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0"
        << QStringList{"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0"};
    // A colon separates here only where a new path or scheme follows: the one before 1.0 stays in
    // the path and the one before 40 in the address, while the one before /dev/b starts COM 4.
    QTest::newRow("older form, path with colons, address")
        << "/dev/a:/dev/serial/by-path/pci-0:1.0:tcp://h:40:/dev/b:rfc2217://[::1]:7"
        << QStringList{"/dev/a", "/dev/serial/by-path/pci-0:1.0", "tcp://h:40", "/dev/b",
                       "rfc2217://[::1]:7"};
    QTest::newRow("one address") << "tcp://h:4001" << QStringList{"tcp://h:4001"};
    QTest::newRow("older form, hubs' devices")
        << "hub://h:80/hall:/dev/a:hub+unix:/run/hub.sock#bar"
        << QStringList{"hub://h:80/hall", "/dev/a", "hub+unix:/run/hub.sock#bar"};
    // With commas in the list colons no longer separate, so /dev/x:y stays one path. The space
    // after the first comma is dropped, and the empty piece keeps COM 3 free.
    QTest::newRow("commas") << "tcp://[fe80::1]:4001, /dev/x:y,,rfc2217://h:2"
                            << QStringList{"tcp://[fe80::1]:4001", "/dev/x:y", "", "rfc2217://h:2"};
  }
  void lists() {
    QFETCH(QString, list);
    QFETCH(QStringList, ports);
    const platform::PortMap map = platform::PortMap::fromList(list);
    for (int n = 1; n <= ports.size(); ++n) QCOMPARE(map.devicePath(n), ports.at(n - 1));
    // One number past the list's end has no path, which also shows that no piece was split off too
    // many.
    QCOMPARE(map.devicePath(int(ports.size()) + 1), QString());
  }

  void atMostSixteenPorts() {
    QStringList many;
    for (int i = 0; i < 20; ++i) many << QStringLiteral("/dev/p%1").arg(i);
    const platform::PortMap map = platform::PortMap::fromList(many.join(','));
    // Numbers start at 1 and the paths at p0, so COM 16 is p15; p16 to p19 are dropped.
    QCOMPARE(map.devicePath(16), QStringLiteral("/dev/p15"));
    QCOMPARE(map.devicePath(17), QString());
  }

  // The window's port list may hold network ports: a scan never connects to them
  // (nothing listens at these addresses, yet they count as usable), while a device
  // that is not there is left out, and an address that is none is listed so that
  // choosing it tells why.
  void numberedPortProbesByTransport() {
    platform::NumberedPort port(platform::PortMap::fromList(
        QStringLiteral("tcp://127.0.0.1:1,/nonexistent/ttyZQ,rfc2217://[::1]:1,tcp://h")));
    using platform::OpenFailure;
    QCOMPARE(port.probe(1), OpenFailure::None);
    QCOMPARE(port.probe(2), OpenFailure::DoesNotExist);
    QCOMPARE(port.probe(3), OpenFailure::None);
    QCOMPARE(port.probe(4), OpenFailure::Other);
    QCOMPARE(port.probe(5), OpenFailure::DoesNotExist);  // no address at all
    QCOMPARE(port.deviceName(3), QStringLiteral("rfc2217://[::1]:1"));
    // The probes above name their port by number, whereas open() takes the one selected here.
    port.setPortNumber(4);
    QVERIFY(!port.open());
    QCOMPARE(port.lastOpenFailure(), OpenFailure::Other);
    QVERIFY(port.lastErrorText().contains("port"));
  }
};

QTEST_GUILESS_MAIN(PortAddressTest)
#include "test_port_address.moc"
