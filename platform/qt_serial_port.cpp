#include "platform/qt_serial_port.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>

#include "platform/port_holders.h"

#ifdef Q_OS_UNIX
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

QtSerialPort::QtSerialPort(PortMap map, QObject* parent) : QObject(parent), map_(std::move(map)) {
  // A vanished device (a USB adapter pulled, the far end of a pty closed) makes
  // QSerialPort report ReadError or ResourceError in a tight loop while the port
  // stays "open". Closing it on the first report ends that; the link watchdog then
  // notices the silence like any other lost link.
  connect(&port_, &QSerialPort::errorOccurred, this, &QtSerialPort::onError);
  connect(&port_, &QSerialPort::readyRead, this, [this] { emptyReadsInARow_ = 0; });
}

void QtSerialPort::setPortNumber(int number) { number_ = number; }

OpenFailure QtSerialPort::classify(QSerialPort::SerialPortError error, const QString& text) {
  const QString lower = text.toLower();
  switch (error) {
    case QSerialPort::DeviceNotFoundError:
      return OpenFailure::DoesNotExist;
    case QSerialPort::PermissionError:
      // Qt's lock file in /run/lock says another program holds the device.
      if (lower.contains(QLatin1String("lock"))) return OpenFailure::InUse;
      if (lower.contains(QLatin1String("busy"))) return OpenFailure::InUse;
      return OpenFailure::PermissionDenied;
    case QSerialPort::OpenError:
      return OpenFailure::InUse;  // this very object has it open already
    case QSerialPort::ResourceError:
      // A tty node with no hardware behind it (a /dev/ttyS without a UART) answers
      // the open with EIO: there is no port there.
      return OpenFailure::DoesNotExist;
    default:
      if (lower.contains(QLatin1String("busy"))) return OpenFailure::InUse;
      // A character device that is no terminal (/dev/null) refuses the line settings.
      if (lower.contains(QLatin1String("inappropriate ioctl"))) return OpenFailure::NotATerminal;
      return OpenFailure::Other;
  }
}

namespace {

constexpr qint64 kReadBufferSize = 1024;

// A device node that is not there is not opened: QSerialPort would first write and
// sync a lock file for it, which made a scan of sixteen mostly absent ports slow.
bool nodeExists(const QString& path) { return !path.isEmpty() && QFileInfo::exists(path); }

// The fixed line settings: 115200 baud, 8 data bits, no parity, 1 stop bit, raw.
void configure(QSerialPort& port, const QString& path) {
  port.setPortName(path);
  port.setBaudRate(QSerialPort::Baud115200);
  port.setDataBits(QSerialPort::Data8);
  port.setParity(QSerialPort::NoParity);
  port.setStopBits(QSerialPort::OneStop);
  port.setFlowControl(QSerialPort::NoFlowControl);
  port.setReadBufferSize(kReadBufferSize);
}

// QSerialPort honours a lock file it cannot remove even when it is stale (another
// host's, a dead process's, left by another user in the shared lock folder). Such a
// device is opened through a link of the user's own, in the private runtime folder:
// the lock file Qt writes then has that link's name, and the device's own exclusion
// (the flock taken on it, TIOCEXCL) still holds.
// The link, when one was made, is `*alias`: it goes when the port closes.
QString pathPastStaleLock(const QString& path, QString* alias) {
  alias->clear();
  const DeviceLockFile lock = lockFileOf(path);
  if (lock.state != DeviceLockFile::State::Stale) return path;
  if (::unlink(QFile::encodeName(lock.path).constData()) == 0 || errno == ENOENT) return path;
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) return path;
  // Named after the whole path, as the lock file is: two devices of one name in two
  // folders (a hub's lines) get links, and Qt lock files, of their own.
  QString name = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
  name.replace(QLatin1Char('/'), QLatin1Char('_'));
  const QString link = folder + QStringLiteral("/zq-port-") + name;
  QFile::remove(link);
  if (!QFile::link(path, link)) return path;
  *alias = link;
  return link;
}

}  // namespace

bool QtSerialPort::open() {
  failure_ = OpenFailure::None;
  errorText_.clear();
  failureDetail_.clear();
  close();
  const QString path = map_.devicePath(number_);
  if (!nodeExists(path)) {
    failure_ = OpenFailure::DoesNotExist;
    errorText_ = QStringLiteral("No such device");
    return false;
  }
#ifdef Q_OS_UNIX
  // A terminal is a character device; a plain file or a folder configured by mistake
  // is told apart from a device that is missing.
  struct stat node {};
  if (::stat(QFile::encodeName(path).constData(), &node) == 0 && !S_ISCHR(node.st_mode)) {
    failure_ = OpenFailure::NotATerminal;
    errorText_ = QStringLiteral("Not a terminal");
    return false;
  }
#endif
  // A lock file of a program that still runs here: that program holds the device.
  const DeviceLockFile lock = lockFileOf(path);
  if (lock.state == DeviceLockFile::State::Held) {
    failure_ = OpenFailure::InUse;
    errorText_ = QStringLiteral("%1 holds it (lock file %2)").arg(lock.why, lock.path);
    failureDetail_ = lock.why;
    return false;
  }
  configure(port_, pathPastStaleLock(path, &alias_));
  emptyReadsInARow_ = 0;
  if (!port_.open(QIODevice::ReadWrite)) {
    removeAlias();
    failure_ = classify(port_.error(), port_.errorString());
    errorText_ = port_.errorString();
    if (failure_ == OpenFailure::InUse) {
      failureDetail_ = platform::holdersOf(path);
      if (!failureDetail_.isEmpty()) errorText_ += QStringLiteral(": ") + failureDetail_;
    }
#ifdef Q_OS_UNIX
    // The group whose members may open it (dialout, as a rule).
    if (failure_ == OpenFailure::PermissionDenied)
      if (const group* g = ::getgrgid(node.st_gid))
        failureDetail_ = QString::fromLocal8Bit(g->gr_name);
#endif
    port_.clearError();
    return false;
  }
  // The same exclusive flock that other serial programs take: they see the port in use,
  // and a port one of them holds is not taken from it.
  if (!lockDevice(static_cast<int>(port_.handle()))) {
    close();
    failure_ = OpenFailure::InUse;
    errorText_ = QStringLiteral("another program holds a lock on it");
    failureDetail_ = platform::holdersOf(path);
    if (!failureDetail_.isEmpty()) errorText_ += QStringLiteral(": ") + failureDetail_;
    return false;
  }
  return true;
}

OpenFailure QtSerialPort::probe(int number) {
  probeDetail_.clear();
  if (port_.isOpen() && number == number_) {
    return openIsStillThere() ? OpenFailure::None : OpenFailure::DoesNotExist;
  }
  const QString path = map_.devicePath(number);
  // A plain open and close, with none of QSerialPort's lock file and its sync; a device
  // that is not there fails the open itself.
  if (path.isEmpty()) return OpenFailure::DoesNotExist;
  return probeDevice(path, &probeDetail_);
}

QString QtSerialPort::holdersOf(int number) { return platform::holdersOf(map_.devicePath(number)); }

// The open port's device is still there: its node exists and the line has not hung
// up (a USB adapter pulled, the far end of a pseudo-terminal closed).
bool QtSerialPort::openIsStillThere() const {
  if (!nodeExists(map_.devicePath(number_))) return false;
#ifdef Q_OS_UNIX
  pollfd line{static_cast<int>(port_.handle()), 0, 0};
  if (::poll(&line, 1, 0) < 0) return false;
  if (line.revents & (POLLHUP | POLLERR | POLLNVAL)) return false;
#endif
  return true;
}

void QtSerialPort::close() {
  if (port_.isOpen()) port_.close();  // (and with it Qt's lock file)
  removeAlias();
}

QtSerialPort::~QtSerialPort() { close(); }

void QtSerialPort::removeAlias() {
  if (!alias_.isEmpty()) QFile::remove(alias_);
  alias_.clear();
}

int QtSerialPort::inBufferCount() {
  if (!port_.isOpen()) return 0;
  return static_cast<int>(qMin<qint64>(port_.bytesAvailable(), 32767));
}

void QtSerialPort::receiveWaiting() {
  if (!port_.isOpen()) return;
#ifdef Q_OS_UNIX
  // Only a line with bytes waiting is read: a read that finds nothing is an error to Qt.
  int waiting = 0;
  if (::ioctl(static_cast<int>(port_.handle()), FIONREAD, &waiting) != 0 || waiting <= 0) return;
#endif
  // Reads what the line holds now, without waiting (a timeout is no error here).
  if (!port_.waitForReadyRead(0)) port_.clearError();
}

void QtSerialPort::discardInput() {
  if (port_.isOpen()) port_.clear(QSerialPort::Input);
}

void QtSerialPort::discardOutput() {
  // What the driver already holds are whole frames of the panel's own, a fraction of
  // a millisecond from the wire, and the processor must get them: flushing the
  // driver's queue here could drop one of two frames sent in one handler (a USB
  // adapter still busy with the first). Only bytes the driver did not take, on a line
  // that stopped taking them, are stale and thrown away.
  if (port_.isOpen() && port_.bytesToWrite() > 0) port_.clear(QSerialPort::Output);
}

QByteArray QtSerialPort::readAll() {
  if (!port_.isOpen()) return {};
  // Everything the port holds, in one piece of the right size: QIODevice::readAll
  // reads a sequential device in chunks of 16 KiB, two of them allocated and given
  // back again for each four-byte frame, and asks the device twice for more.
  return port_.read(port_.bytesAvailable());
}

void QtSerialPort::write(const QByteArray& bytes) {
  if (!port_.isOpen()) return;
#ifdef Q_OS_UNIX
  // With nothing queued before them the bytes go straight to the driver, as the flush
  // below would send them at once: QSerialPort's own way switches its write notifier
  // on and off again for every frame, two more passes of the event loop per reply.
  // Whatever the driver does not take, and any failure, goes Qt's way, which queues
  // the rest and reports the error as always.
  qsizetype sent = 0;
  if (port_.bytesToWrite() == 0) {
    const ssize_t n = ::write(static_cast<int>(port_.handle()), bytes.constData(),
                              static_cast<size_t>(bytes.size()));
    if (n > 0) sent = n;
  }
  if (sent == bytes.size()) return;
  port_.write(bytes.constData() + sent, bytes.size() - sent);
#else
  port_.write(bytes);
#endif
  // QSerialPort only queues; hand the bytes to the driver now, as a serial line
  // does, so that emptying the transmit buffer before the next frame (two sends in
  // one handler, such as going offline with a changed volume limit) cannot drop a
  // frame that was already written.
  port_.flush();
}

void QtSerialPort::flushOutput(int msecs) {
  if (!port_.isOpen()) return;
  port_.flush();
  QElapsedTimer waited;
  waited.start();
  while (port_.isOpen() && port_.bytesToWrite() > 0 && waited.elapsed() < msecs) {
    if (!port_.waitForBytesWritten(static_cast<int>(msecs - waited.elapsed()))) break;
  }
}

void QtSerialPort::onError(QSerialPort::SerialPortError error) {
  if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError &&
      error != QSerialPort::WriteError)
    return;  // (a failed open reports its error here too, on a port that is not open)
  if (!port_.isOpen()) return;
  // A read that found nothing while the line is still there: the bytes the system
  // announced were thrown away by emptying the receive buffer in the same pass of the
  // event loop (the tick sent a frame, or a key press did, just before the read). Qt
  // calls that an error, with whatever errno was left over, and stops reading. The
  // line is fine and is read again; a line that kept failing so would be closed.
  if (error != QSerialPort::WriteError && openIsStillThere() &&
      ++emptyReadsInARow_ < kEmptyReadsBeforeClosing) {
    port_.clearError();
    // Setting the read buffer's size is the public call that makes QSerialPort watch
    // the line for bytes again.
    port_.setReadBufferSize(kReadBufferSize);
    return;
  }
  // Closed once: the tick then reads a count of 0 and the watchdog ends the link.
  port_.close();
}

}  // namespace platform
