// The port list: which ports are listed, the choice kept across rescans, opening the
// chosen port (and saying why it failed), the start-up order, and how QSerialPort's
// open errors map to the reasons for leaving a port out.
#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QProcess>
#include <QScopeGuard>
#include <QSysInfo>
#include <QtTest>

#include "link/texts.h"
#include "platform/port_factory.h"
#include "platform/port_holders.h"
#include "platform/port_map.h"
#include "platform/qt_serial_port.h"
#include "support/panel_fixture.h"

using platform::OpenFailure;

namespace {

QStringList entries(const Form1& f) {
  QStringList list;
  for (int i = 0; i < control<platform::PortComboBox>(f, "ComSelect")->count(); ++i)
    list << control<platform::PortComboBox>(f, "ComSelect")->itemText(i);
  return list;
}

QSet<int> ports(std::initializer_list<int> numbers) { return QSet<int>(numbers); }

// What the list does when the user picks an entry.
void choose(Form1& f, int index) {
  control<platform::PortComboBox>(f, "ComSelect")->setCurrentIndex(index);
  emit control<platform::PortComboBox>(f, "ComSelect")->activated(index);
}

}  // namespace

class PortSelectionTest : public QObject {
  Q_OBJECT

 private slots:
  void scanListsUsablePorts() {
    PanelFixture t(false);
    t.port.present = ports({1, 3, 12});
    t.f().ScanComPort();
    QCOMPARE(entries(t.f()), (QStringList{"COM 1", "COM 3", "COM 12"}));
    QCOMPARE(control<platform::PortComboBox>(t.f(), "ComSelect")
                 ->itemData(2, Qt::ToolTipRole)
                 .toString(),
             QStringLiteral("/dev/fake12"));
    QCOMPARE(t.port.opened, (QList<int>{1, 3, 12}));  // each opened once ...
    QVERIFY(!t.port.isOpen());                        // ... and closed again

    // The user picks the last entry.
    choose(t.f(), 2);
    QVERIFY(t.port.isOpen());
    QCOMPARE(t.port.portNumber(), 12);
  }

  void scanLeavesOut_data() {
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<bool>("listed");
    QTest::newRow("held by another program") << "held" << false;
    QTest::newRow("no device behind the number") << "missing" << false;
    QTest::newRow("permission denied") << "denied" << true;
    QTest::newRow("any other failure") << "failing" << true;
  }
  void scanLeavesOut() {
    QFETCH(QString, trouble);
    QFETCH(bool, listed);
    PanelFixture t(false);
    t.port.present = ports({1, 2, 3});
    if (trouble == QLatin1String("held")) t.port.heldElsewhere = ports({2});
    if (trouble == QLatin1String("missing")) t.port.present.remove(2);
    if (trouble == QLatin1String("denied")) t.port.deniedPorts = ports({2});
    if (trouble == QLatin1String("failing")) t.port.failing = ports({2});
    t.f().ScanComPort();
    QCOMPARE(entries(t.f()).contains(QStringLiteral("COM 2")), listed);
    QCOMPARE(control<platform::PortComboBox>(t.f(), "ComSelect")->count(), listed ? 3 : 2);
  }

  void startUp() {
    {
      PanelFixture t(false);
      t.port.present = ports({3, 12});
      t.f().FormLoad();
      QCOMPARE(control<platform::PortComboBox>(t.f(), "ComSelect")->currentText(),
               QStringLiteral("COM 3"));
      QVERIFY(t.port.isOpen());
      QCOMPARE(t.port.portNumber(), 3);
      QVERIFY(!t.f().Connected());
      QVERIFY(t.dialogs.messages.isEmpty());
    }
    {  // no port at all
      PanelFixture t(false);
      t.port.present = ports({});
      t.f().FormLoad();
      QCOMPARE(control<platform::PortComboBox>(t.f(), "ComSelect")->count(), 0);
      QVERIFY(!t.port.isOpen());
      QCOMPARE(t.dialogs.texts(), QStringList{ui::texts::kNotCom.in(true)});
    }
    {  // ports there, held by other programs (a first instance of the panel): named
      PanelFixture t(false);
      t.port.present = ports({2, 5});
      t.port.heldElsewhere = ports({2, 5});
      t.f().FormLoad();
      QCOMPARE(control<platform::PortComboBox>(t.f(), "ComSelect")->count(), 0);
      QVERIFY(!t.port.isOpen());
      QCOMPARE(t.dialogs.texts(), QStringList{ui::texts::kPortsInUse.in(true).arg(
                                      QStringLiteral("COM 2 (%1)\r\nCOM 5 (%2)")
                                          .arg(t.port.deviceName(2), t.port.deviceName(5)))});
    }
  }

  // The user opens the list while COM 3 is chosen and a frame from the processor
  // waits in its receive buffer.
  // A hub's room is shown beside its entry in the opened list (whose delegate is given
  // only as the list is first opened).
  void openedListShowsTheLabels() {
    platform::PortComboBox box;
    box.addItem(QStringLiteral("COM1"));
    box.addItem(QStringLiteral("COM2"));
    box.setItemData(1, QStringLiteral("bar room"), platform::PortComboBox::kLabelRole);
    box.show();
    box.showPopup();
    const auto width = [&](int row) {
      QStyleOptionViewItem option;
      option.initFrom(box.view());
      return box.view()->itemDelegate()->sizeHint(option, box.model()->index(row, 0)).width();
    };
    QVERIFY(width(1) > width(0) + box.fontMetrics().horizontalAdvance(QStringLiteral("bar room")));
    box.hidePopup();
  }

  void dropDownKeepsTheChoice_data() {
    QTest::addColumn<QSet<int>>("after");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("open");
    QTest::newRow("still there: kept open, bytes and all") << ports({1, 3, 12}) << "COM 3" << 3;
    QTest::newRow("gone: the first entry") << ports({1, 12}) << "COM 1" << 1;
    QTest::newRow("nothing left") << QSet<int>() << "" << 0;
  }
  void dropDownKeepsTheChoice() {
    QFETCH(QSet<int>, after);
    QFETCH(QString, selected);
    QFETCH(int, open);
    PanelFixture t(false);
    t.port.present = ports({1, 3, 12});
    t.f().FormLoad();
    choose(t.f(), 1);
    QCOMPARE(t.port.portNumber(), 3);
    const QByteArray waiting = QByteArray::fromHex("AA190B31");
    t.port.receive(waiting);
    t.port.present = after;
    t.port.clearLog();
    emit control<platform::PortComboBox>(t.f(), "ComSelect")
        ->droppedDown();  // the user opens the list
    QCOMPARE(control<platform::PortComboBox>(t.f(), "ComSelect")->currentText(), selected);
    QCOMPARE(t.port.isOpen(), open != 0);
    if (open) QCOMPARE(t.port.portNumber(), open);
    QCOMPARE(t.dialogs.messages.size(), open ? 0 : 1);
    const bool kept = open == 3;
    QCOMPARE(t.port.closeCalls, kept ? 0 : 1);
    QCOMPARE(t.port.openCalls, kept ? 0 : int(open != 0));
    QCOMPARE(t.port.incoming, kept ? waiting : QByteArray());
    // The list itself reads as a full scan would have it.
    QStringList expected;
    for (int n : {1, 3, 12})
      if (after.contains(n)) expected << QStringLiteral("COM %1").arg(n);
    QCOMPARE(entries(t.f()), expected);

    // Picking the entry that is open again keeps it open too.
    if (kept) {
      choose(t.f(), 1);
      QCOMPARE(t.port.closeCalls, 0);
      QCOMPARE(t.port.incoming, waiting);
    }
  }

  // A chosen port that does not open is reported at once, naming it and the reason.
  void failedOpenIsReported_data() {
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QStringList>("mentions");
    QTest::newRow("permission, Chinese")
        << "denied" << true << QStringList{"COM 2", "/dev/fake2", "dialout"};
    QTest::newRow("permission, English")
        << "denied" << false << QStringList{"Com port COM 2", "/dev/fake2", "dialout group"};
    QTest::newRow("taken since the scan") << "held" << false << QStringList{"another program"};
    QTest::newRow("vanished since the scan") << "missing" << true << QStringList{"设备不存在"};
    QTest::newRow("other") << "failing" << false << QStringList{"fake open failure"};
  }
  void failedOpenIsReported() {
    QFETCH(QString, trouble);
    QFETCH(bool, chinese);
    QFETCH(QStringList, mentions);
    PanelFixture t(false);
    t.port.present = ports({1, 2});
    t.f().FormLoad();
    if (!chinese) t.f().ChineseEnglishSwitch();
    if (trouble == QLatin1String("held")) t.port.heldElsewhere = ports({2});
    if (trouble == QLatin1String("missing")) t.port.present.remove(2);
    if (trouble == QLatin1String("denied")) t.port.deniedPorts = ports({2});
    if (trouble == QLatin1String("failing")) t.port.failing = ports({2});
    choose(t.f(), 1);
    QVERIFY(!t.port.isOpen());
    QCOMPARE(control<platform::PortComboBox>(t.f(), "ComSelect")->currentText(),
             QStringLiteral("COM 2"));
    QCOMPARE(t.dialogs.messages.size(), 1);
    for (const QString& m : mentions)
      QVERIFY2(t.dialogs.messages[0].text.contains(m), qPrintable(m));
    // The connect command then asks for a valid port.
    t.f().MenuConnectClick();
    QCOMPARE(t.dialogs.texts().last(), ui::texts::kSelectCom.in(chinese));
  }

  void qtOpenErrorsMapToReasons_data() {
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("reason");
    QTest::newRow("no such device")
        << int(QSerialPort::DeviceNotFoundError) << "No such file or directory"
        << int(OpenFailure::DoesNotExist);
    QTest::newRow("tty without hardware") << int(QSerialPort::ResourceError) << "Input/output error"
                                          << int(OpenFailure::DoesNotExist);
    QTest::newRow("Qt's lock file")
        << int(QSerialPort::PermissionError) << "Permission error while locking the device"
        << int(OpenFailure::InUse);
    QTest::newRow("busy") << int(QSerialPort::PermissionError) << "Device or resource busy"
                          << int(OpenFailure::InUse);
    QTest::newRow("permission") << int(QSerialPort::PermissionError) << "Permission denied"
                                << int(OpenFailure::PermissionDenied);
    QTest::newRow("unknown") << int(QSerialPort::UnknownError) << "Something else"
                             << int(OpenFailure::Other);
  }
  void qtOpenErrorsMapToReasons() {
    QFETCH(int, error);
    QFETCH(QString, text);
    QFETCH(int, reason);
    QCOMPARE(int(platform::QtSerialPort::classify(QSerialPort::SerialPortError(error), text)),
             reason);
  }

  // The real layer on devices that are not there: a clean failure and a quiet port.
  void qtSerialPortWithoutDevices() {
    platform::QtSerialPort port(platform::PortMap::fromList(QStringLiteral("/nonexistent/ttyZQ0")));
    port.setPortNumber(1);
    QVERIFY(!port.open());
    QCOMPARE(port.lastOpenFailure(), OpenFailure::DoesNotExist);
    port.setPortNumber(2);  // no device mapped to the number
    QVERIFY(!port.open());
    QCOMPARE(port.lastOpenFailure(), OpenFailure::DoesNotExist);
    QVERIFY(!port.isOpen());
    QCOMPARE(port.inBufferCount(), 0);
    QVERIFY(port.readAll().isEmpty());
    port.write(QByteArray::fromHex("AA000055"));
    port.flushOutput(100);
  }

  // The real layer's probe on pseudo-terminals: another port is tried on a handle of
  // its own while the open one stays open, and the open one counts as gone once its
  // far end hangs up.
  void qtProbeLeavesTheOpenPortAlone() {
    int master[2] = {-1, -1};
    int slave[2] = {-1, -1};
    char name[2][64] = {};
    for (int i = 0; i < 2; ++i)
      QVERIFY(::openpty(&master[i], &slave[i], name[i], nullptr, nullptr) == 0);
    platform::QtSerialPort port(
        platform::PortMap::fromList(QStringLiteral("%1:%2:/nonexistent/ttyZQ0")
                                        .arg(QLatin1String(name[0]), QLatin1String(name[1]))));
    port.setPortNumber(1);
    QVERIFY(port.open());
    QCOMPARE(port.probe(1), OpenFailure::None);  // the open port itself, still there
    QCOMPARE(port.probe(2), OpenFailure::None);
    QCOMPARE(port.probe(3), OpenFailure::DoesNotExist);
    QCOMPARE(port.probe(4), OpenFailure::DoesNotExist);
    QVERIFY(port.isOpen());
    QCOMPARE(port.portNumber(), 1);
    // Bytes sent before the probes are still there to read.
    QCOMPARE(::write(master[0], "\xAA\x19\x0B\x31", 4), 4);
    QTRY_COMPARE_WITH_TIMEOUT(port.inBufferCount(), 4, 5000);
    QCOMPARE(port.readAll(), QByteArray::fromHex("AA190B31"));

    ::close(slave[0]);  // only the port's own handle holds the line now
    ::close(master[0]);
    QCOMPARE(port.probe(1), OpenFailure::DoesNotExist);
    port.close();
    ::close(slave[1]);
    ::close(master[1]);
  }

  // Ports held by others, on a pseudo-terminal: a flock another program holds makes it
  // in use (naming the holder), and the panel's own open takes the same lock; a lock
  // file counts only while its process runs on this host (the program it names, where it
  // names one), and the probe leaves a stale
  // one alone (it neither writes nor removes lock files), naming it.
  void portsHeldByOthers() {
    int master = -1, slave = -1;
    char name[64] = {};
    QVERIFY(::openpty(&master, &slave, name, nullptr, nullptr) == 0);
    const QString device = QLatin1String(name);
    platform::QtSerialPort port(platform::PortMap::fromList(device));
    port.setPortNumber(1);

    QProcess holder;  // flock(1) holds the lock for the program it runs
    // (-o: flock(1) itself keeps the lock, not the program it runs)
    holder.start(QStringLiteral("flock"), {QStringLiteral("-o"), QStringLiteral("-x"), device,
                                           QStringLiteral("sleep"), QStringLiteral("5")});
    QVERIFY(holder.waitForStarted(5000));
    QTRY_COMPARE_WITH_TIMEOUT(port.probe(1), OpenFailure::InUse, 5000);
    QVERIFY2(port.holdersOf(1).contains(QStringLiteral("flock (pid ")),
             qPrintable(port.holdersOf(1)));
    QVERIFY(platform::makeNumberedPort(platform::PortMap::fromList(device))
                ->holdersOf(1)
                .contains(QStringLiteral("flock (pid ")));
    QVERIFY(!port.open());
    QCOMPARE(port.lastOpenFailure(), OpenFailure::InUse);
    QVERIFY2(port.lastErrorText().contains(QStringLiteral("flock (pid ")),
             qPrintable(port.lastErrorText()));
    holder.kill();
    holder.waitForFinished(5000);
    QCOMPARE(port.probe(1), OpenFailure::None);
    QVERIFY(port.open());
    {  // the panel's lock: another program's flock is refused while the port is open
      const int other = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
      QVERIFY(other >= 0 || errno == EBUSY);  // (TIOCEXCL stops all but root)
      if (other >= 0) {
        QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), -1);
        ::close(other);
      }
    }
    port.close();

    const QString lockPath = platform::lockFileOf(device).path;
    QVERIFY(lockPath.startsWith(QStringLiteral("/run/lock/LCK..")));
    const auto writeLock = [&](const QByteArray& text) {
      QFile f(lockPath);
      return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
    };
    if (!QFileInfo(QStringLiteral("/run/lock")).isWritable()) QSKIP("no lock folder to write to");
    const auto cleanup = qScopeGuard([&] { QFile::remove(lockPath); });
    struct Row {
      QByteArray content;
      OpenFailure verdict;
      QByteArray detail;
    };
    const QByteArray self = QByteArray::number(::getpid());
    const QByteArray program =
        QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLocal8Bit();
    const QByteArray host = QSysInfo::machineHostName().toLocal8Bit();
    const Row rows[] = {
        {self + "\n" + program + "\n" + host + "\n", OpenFailure::InUse, "(pid "},
        // A number given to another program since (the lock's own was killed).
        {self + "\nzq-hub\n" + host + "\n", OpenFailure::None,
         "is " + program + " now, not zq-hub"},
        {"      " + self + "\n", OpenFailure::InUse, "(pid "},
        {self + "\nzq\nanother-host\n", OpenFailure::None, "of the host another-host"},
        {"1999999999\n", OpenFailure::None, "process 1999999999 is not running"},
    };
    for (const Row& r : rows) {
      QVERIFY(writeLock(r.content));
      QCOMPARE(port.probe(1), r.verdict);
      QVERIFY2(port.probeDetail().contains(QString::fromLatin1(r.detail)),
               qPrintable(port.probeDetail()));
      QVERIFY2(port.probeDetail().contains(lockPath), qPrintable(port.probeDetail()));
      QVERIFY(QFile::exists(lockPath));  // the probe leaves lock files as they are
      QCOMPARE(port.open(), r.verdict == OpenFailure::None);
      if (r.verdict != OpenFailure::None)
        QVERIFY2(port.lastErrorText().contains(lockPath), qPrintable(port.lastErrorText()));
      port.close();
    }
    ::close(slave);
    ::close(master);
  }
};

QTEST_MAIN(PortSelectionTest)
#include "test_port_selection.moc"
