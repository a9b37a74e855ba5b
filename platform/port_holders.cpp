#include "platform/port_holders.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <cerrno>

namespace platform {
namespace {

// The lock file's name as the serial programs of this system write it: the device
// path without /dev/, each / made _ ("/dev/ttyUSB0" -> "LCK..ttyUSB0").
QString lockFileName(const QString& devicePath) {
  QString name = devicePath;
  if (name.startsWith(QLatin1String("/dev/"))) name = name.mid(5);
  name.replace(QLatin1Char('/'), QLatin1Char('_'));
  return QStringLiteral("/run/lock/LCK..") + name;
}

QString commandOf(qint64 pid) {
  QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
  if (!comm.open(QIODevice::ReadOnly)) return {};
  return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

// The file name of the program a process runs, as Qt's lock files name it (the
// second line); empty when the system does not tell (another user's process).
QString programOf(qint64 pid) {
  QByteArray target(4096, '\0');
  const ssize_t n = ::readlink(QByteArray("/proc/" + QByteArray::number(pid) + "/exe").constData(),
                               target.data(), target.size());
  if (n <= 0) return {};
  target.truncate(n);
  if (target.endsWith(" (deleted)")) target.chop(10);
  return QFileInfo(QFile::decodeName(target)).fileName();
}

}  // namespace

DeviceLockFile lockFileOf(const QString& devicePath) {
  DeviceLockFile lock;
  lock.path = lockFileName(devicePath);
  QFile file(lock.path);
  if (!file.open(QIODevice::ReadOnly)) return lock;  // none (or unreadable: not ours to judge)
  // "      1234\n" (UUCP), or Qt's "1234\nprogram\nhost\n".
  const QList<QByteArray> lines = file.read(256).split('\n');
  bool ok = false;
  const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
  const QString program = QString::fromLocal8Bit(lines.value(1).trimmed());
  const QString host = QString::fromLocal8Bit(lines.value(2).trimmed());
  if (!host.isEmpty() && host != QSysInfo::machineHostName()) {
    lock.state = DeviceLockFile::State::Stale;
    lock.why = QStringLiteral("of the host %1").arg(host);
  } else if (!ok || pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) {
    lock.state = DeviceLockFile::State::Stale;
    lock.why = ok ? QStringLiteral("process %1 is not running").arg(pid)
                  : QStringLiteral("it names no process");
  } else if (const QString running = programOf(pid);
             !program.isEmpty() && !running.isEmpty() && running != program) {
    // The number was given to another process since: a lock file left by a program
    // that ended without removing it (killed) names one that runs.
    lock.state = DeviceLockFile::State::Stale;
    lock.why = QStringLiteral("process %1 is %2 now, not %3").arg(pid).arg(running, program);
  } else {
    lock.state = DeviceLockFile::State::Held;
    const QString command = commandOf(pid);
    lock.why = command.isEmpty() ? QStringLiteral("process %1").arg(pid)
                                 : QStringLiteral("%1 (pid %2)").arg(command).arg(pid);
  }
  return lock;
}

QString holdersOf(const QString& devicePath) {
  struct stat device {};
  if (::stat(QFile::encodeName(devicePath).constData(), &device) != 0) return {};
  QStringList holders;
  const QString self = QString::number(::getpid());
  for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    if (pid == self || pid.toLongLong() <= 0) continue;
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QFileInfo& fd : QDir(fds).entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
      struct stat open {};
      if (::stat(QFile::encodeName(fd.filePath()).constData(), &open) != 0) continue;
      if (open.st_rdev != device.st_rdev || !S_ISCHR(open.st_mode)) continue;
      holders << QStringLiteral("%1 (pid %2)").arg(commandOf(pid.toLongLong()), pid);
      break;
    }
  }
  return holders.join(QStringLiteral(", "));
}

bool lockDevice(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK; }

OpenFailure probeDevice(const QString& devicePath, QString* detail) {
  detail->clear();
  const int fd =
      ::open(QFile::encodeName(devicePath).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    switch (errno) {
      case ENOENT:
      case ENODEV:
      case ENXIO:
      case EIO:  // a tty node with no hardware behind it (a /dev/ttyS without a UART)
        return OpenFailure::DoesNotExist;
      case EBUSY:
        return OpenFailure::InUse;
      case EACCES:
      case EPERM:
        return OpenFailure::PermissionDenied;
      default:
        *detail = qt_error_string(errno);
        return OpenFailure::Other;
    }
  }
  const bool free = lockDevice(fd);
  ::close(fd);  // (and the flock with it)
  if (!free) return OpenFailure::InUse;
  const DeviceLockFile lock = lockFileOf(devicePath);
  if (lock.state == DeviceLockFile::State::Held) {
    *detail = QStringLiteral("%1, lock file %2").arg(lock.why, lock.path);
    return OpenFailure::InUse;
  }
  if (lock.state == DeviceLockFile::State::Stale)
    *detail = QStringLiteral("stale lock file %1 (%2), not honoured").arg(lock.path, lock.why);
  return OpenFailure::None;
}

}  // namespace platform
