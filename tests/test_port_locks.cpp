// Serial lock files as a user whom permissions stop: a stale lock file of another user
// that cannot be removed does not keep the port, a live one does and names its holder,
// and the port leaves nothing of its own behind when it closes.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/port_factory.h"
#include "platform/port_holders.h"
#include "platform/qt_serial_port.h"
#include "support/unprivileged_user.h"

using platform::OpenFailure;

namespace {

uid_t nobody() {
  const passwd* pw = ::getpwnam("nobody");
  return pw ? pw->pw_uid : 65534;
}

QByteArray contents(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return "<none>";
  return f.readAll();
}

bool put(const QString& path, const QByteArray& bytes, uid_t owner) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
    return false;
  f.close();
  return ::chown(QFile::encodeName(path).constData(), owner, static_cast<gid_t>(-1)) == 0 &&
         ::chmod(QFile::encodeName(path).constData(), 0644) == 0;
}

// The lock files in the shared folder that name this process (or a process of the same
// number that ended without removing its own).
QStringList locksNamingThisProcess() {
  QStringList ours;
  const QByteArray self = QByteArray::number(::getpid());
  const QDir folder(QStringLiteral("/run/lock"));
  for (const QString& name : folder.entryList({QStringLiteral("LCK..*")}, QDir::Files)) {
    if (contents(folder.filePath(name)).split('\n').value(0).trimmed() == self) ours << name;
  }
  return ours;
}

// Bytes written on the port reach the other side of the pseudo-terminal.
bool reachesTheOtherSide(platform::QtSerialPort& port, int master) {
  port.write(QByteArray("\xAA\x00\x00\x55", 4));
  pollfd p{master, POLLIN, 0};
  if (::poll(&p, 1, 5000) != 1) return false;
  char got[8] = {};
  return ::read(master, got, sizeof got) == 4 && got[0] == '\xAA';
}

}  // namespace

class PortLocksTest : public QObject {
  Q_OBJECT

 private slots:
  // Lock files left by an earlier process of this number are not the port's.
  void init() { leftBefore_ = locksNamingThisProcess(); }

  void initTestCase() {
    if (::geteuid() != 0)
      QSKIP("needs root, to plant another user's lock file and to run as the user nobody");
    const QFileInfo folder(QStringLiteral("/run/lock"));
    if (!folder.isDir() || !(folder.permissions() & QFile::WriteOther))
      QSKIP("no shared lock folder /run/lock that every user may write to");
  }

  // The lock file in the shared sticky folder is root's or nobody's; the port is opened
  // as nobody or as root. A stale lock file that may be removed is replaced by the
  // port's own, which goes when the port closes; one that may not be removed is left as
  // it is, and the device is opened all the same under a name of the user's own.
  void staleLockFile_data() {
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<bool>("lockOfRoot");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("removable");
    const QByteArray dead = "1999999999\n";
    const QByteArray otherHost = "1\nzq\nanother-host\n";
    QTest::newRow("nobody, root's lock of a dead process") << true << true << dead << false;
    QTest::newRow("nobody, root's lock of another host") << true << true << otherHost << false;
    QTest::newRow("nobody, its own lock of a dead process") << true << false << dead << true;
    QTest::newRow("root, root's lock of a dead process") << false << true << dead << true;
  }
  void staleLockFile() {
    QFETCH(bool, asNobody);
    QFETCH(bool, lockOfRoot);
    QFETCH(QByteArray, content);
    QFETCH(bool, removable);
    Pty pty;
    QVERIFY(pty.open());
    const QString lockPath = platform::lockFileOf(pty.device).path;
    QVERIFY(put(lockPath, content, lockOfRoot ? 0 : nobody()));
    const auto cleanup = qScopeGuard([&] { QFile::remove(lockPath); });
    RuntimeFolder runtime;
    QVERIFY(runtime.ok());

    UnprivilegedUser user(asNobody);
    QVERIFY2(user.ok(), qPrintable(user.why()));
    platform::QtSerialPort port(platform::PortMap::fromList(pty.device));
    port.setPortNumber(1);
    QCOMPARE(port.probe(1), OpenFailure::None);
    QVERIFY2(port.probeDetail().contains(QStringLiteral("stale lock file ") + lockPath),
             qPrintable(port.probeDetail()));
    // The window's port of numbers 1 to 16 tells the same.
    const std::unique_ptr<platform::SerialPort> numbered =
        platform::makeNumberedPort(platform::PortMap::fromList(pty.device));
    QCOMPARE(numbered->probe(1), OpenFailure::None);
    QCOMPARE(numbered->probeDetail(), port.probeDetail());

    QVERIFY2(port.open(), qPrintable(port.lastErrorText()));
    QVERIFY(reachesTheOtherSide(port, pty.master));
    // The device's own exclusion holds however it was opened: a second port of the
    // same user is refused.
    platform::QtSerialPort second(platform::PortMap::fromList(pty.device));
    second.setPortNumber(1);
    QVERIFY(!second.open());
    QCOMPARE(second.lastOpenFailure(), OpenFailure::InUse);
    if (removable) {
      // The stale lock file is gone and the port's own lock file, naming this
      // process, has its place.
      QCOMPARE(contents(lockPath).split('\n').value(0).trimmed(), QByteArray::number(::getpid()));
      QCOMPARE(runtime.entries(), QStringList());
    } else {
      QCOMPARE(contents(lockPath), content);
      QCOMPARE(locksOfThisProcess().size(), 1);
    }

    port.close();
    QCOMPARE(runtime.entries(), QStringList());     // no name of the device left
    QCOMPARE(locksOfThisProcess(), QStringList());  // no lock file of the port's left
    QCOMPARE(contents(lockPath), removable ? QByteArray("<none>") : content);
    // And the port opens again as it did.
    QVERIFY2(port.open(), qPrintable(port.lastErrorText()));
    port.close();
    QCOMPARE(runtime.entries(), QStringList());
    QCOMPARE(locksOfThisProcess(), QStringList());
  }

  // Two devices of one name in two folders (a hub's lines), each behind root's stale
  // lock file: both are open at once.
  void twoDevicesOfOneNamePastStaleLocks() {
    Pty one, two;
    QVERIFY(one.open() && two.open());
    QTemporaryDir links;
    ::chmod(QFile::encodeName(links.path()).constData(), 0755);
    QStringList paths;
    for (const char* folder : {"a", "b"}) {
      QVERIFY(QDir(links.path()).mkdir(QLatin1String(folder)));
      paths << links.filePath(QLatin1String(folder) + QStringLiteral("/tty"));
    }
    QVERIFY(QFile::link(one.device, paths[0]) && QFile::link(two.device, paths[1]));
    QStringList lockPaths;
    const auto cleanup = qScopeGuard([&] {
      for (const QString& p : lockPaths) QFile::remove(p);
    });
    for (const QString& p : paths) {
      lockPaths << platform::lockFileOf(p).path;
      QVERIFY(put(lockPaths.last(), "1999999999\n", 0));
    }
    RuntimeFolder runtime;
    QVERIFY(runtime.ok());

    UnprivilegedUser user;
    QVERIFY2(user.ok(), qPrintable(user.why()));
    platform::QtSerialPort first(platform::PortMap::fromList(paths.join(QLatin1Char(','))));
    platform::QtSerialPort second(platform::PortMap::fromList(paths.join(QLatin1Char(','))));
    first.setPortNumber(1);
    second.setPortNumber(2);
    QVERIFY2(first.open(), qPrintable(first.lastErrorText()));
    QVERIFY2(second.open(), qPrintable(second.lastErrorText()));
    QVERIFY(reachesTheOtherSide(first, one.master));
    QVERIFY(reachesTheOtherSide(second, two.master));
    first.close();
    second.close();
    QCOMPARE(runtime.entries(), QStringList());
    QCOMPARE(locksOfThisProcess(), QStringList());
  }

  // A lock file of a process that runs here, even another user's, keeps the port from
  // nobody: the probe and the open name the holder and the lock file, and nothing is
  // left behind.
  void liveLockFileOfAnotherUser() {
    Pty pty;
    QVERIFY(pty.open());
    QProcess holder;
    holder.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(holder.waitForStarted(5000));
    const auto stop = qScopeGuard([&] {
      holder.kill();
      holder.waitForFinished(5000);
    });
    const QString lockPath = platform::lockFileOf(pty.device).path;
    const QByteArray content = QByteArray::number(holder.processId()).rightJustified(10) + "\n";
    QVERIFY(put(lockPath, content, 0));
    const auto cleanup = qScopeGuard([&] { QFile::remove(lockPath); });
    RuntimeFolder runtime;
    QVERIFY(runtime.ok());

    UnprivilegedUser user;
    QVERIFY2(user.ok(), qPrintable(user.why()));
    platform::QtSerialPort port(platform::PortMap::fromList(pty.device));
    port.setPortNumber(1);
    const QString holderName = QStringLiteral("sleep (pid %1)").arg(holder.processId());
    QCOMPARE(port.probe(1), OpenFailure::InUse);
    QVERIFY2(port.probeDetail().contains(holderName), qPrintable(port.probeDetail()));
    QVERIFY2(port.probeDetail().contains(lockPath), qPrintable(port.probeDetail()));
    QVERIFY(!port.open());
    QCOMPARE(port.lastOpenFailure(), OpenFailure::InUse);
    QVERIFY2(port.lastErrorText().contains(holderName), qPrintable(port.lastErrorText()));
    QVERIFY2(port.lastErrorText().contains(lockPath), qPrintable(port.lastErrorText()));
    QCOMPARE(contents(lockPath), content);
    QCOMPARE(runtime.entries(), QStringList());
    QCOMPARE(locksOfThisProcess(), QStringList());
  }

 private:
  // The lock files naming this process that the port made.
  QStringList locksOfThisProcess() const {
    QStringList ours = locksNamingThisProcess();
    for (const QString& name : leftBefore_) ours.removeAll(name);
    return ours;
  }
  QStringList leftBefore_;

  // A pseudo-terminal whose device the user nobody may open.
  struct Pty {
    int master = -1;
    QString device;
    bool open() {
      int slave = -1;
      char name[64] = {};
      if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return false;
      const bool given = ::fchown(slave, nobody(), static_cast<gid_t>(-1)) == 0;
      ::close(slave);
      device = QLatin1String(name);
      return given;
    }
    ~Pty() {
      if (master >= 0) ::close(master);
    }
  };

  // A private runtime folder of nobody's for the length of a test, as XDG_RUNTIME_DIR.
  struct RuntimeFolder {
    QTemporaryDir base;
    QString path = base.filePath(QStringLiteral("runtime"));
    QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    bool ok() {
      const QByteArray native = QFile::encodeName(path);
      if (!QDir().mkdir(path) || ::chown(native.constData(), nobody(), -1) != 0 ||
          ::chmod(native.constData(), 0700) != 0 ||
          ::chmod(QFile::encodeName(base.path()).constData(), 0755) != 0)
        return false;
      qputenv("XDG_RUNTIME_DIR", native);
      return true;
    }
    QStringList entries() const {
      return QDir(path).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot |
                                  QDir::Hidden);
    }
    ~RuntimeFolder() {
      if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
      else
        qputenv("XDG_RUNTIME_DIR", saved);
    }
  };
};

QTEST_MAIN(PortLocksTest)
#include "test_port_locks.moc"
