/*
 * Gives the panel a pseudo-terminal to open through a symbolic link, and carries bytes between it
 * and the program. open() makes the pair, places the link and sets up two notifiers on the master
 * end: one leads to the received signal, the other empties waiting_ when the line was full. The
 * slave end is held open too, so the master does not report an error whenever no panel has it
 * open. close() undoes all this and can be called at any stage, even twice.
 */
#include "vproc/pty_line.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>

namespace vproc {

namespace {

// Reads errno at the moment of the call, so it must come before any clean-up call that could
// change it.
QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

PtyLine::PtyLine(QObject* parent) : QObject(parent) {}

PtyLine::~PtyLine() { close(); }

void PtyLine::close() {
  removeLink();
  // The notifiers watch master_, so they go before the descriptor is closed.
  delete notifier_;
  notifier_ = nullptr;
  delete writable_;
  writable_ = nullptr;
  waiting_.clear();
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
  master_ = slave_ = -1;
}

bool PtyLine::open(const QString& linkPath, QString* error) {
  termios tio{};
  // Raw mode also turns echo off; with echo, the bytes sent to the panel would come back here as
  // if it had sent them.
  cfmakeraw(&tio);
  cfsetispeed(&tio, B115200);
  cfsetospeed(&tio, B115200);
  tio.c_cflag |= CLOCAL | CREAD;
  close();
  char name[256] = {};
  if (::openpty(&master_, &slave_, name, &tio, nullptr) != 0) {
    *error = QStringLiteral("cannot create a pseudo-terminal: %1").arg(errnoText());
    return false;
  }
  slavePath_ = QString::fromLocal8Bit(name);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);

  // Place the link: made under a temporary name, then renamed over the old one, so the
  // path never points nowhere while it is replaced.
  const QFileInfo link(linkPath);
  // A link whose target is gone counts as not existing here, so it passes and is replaced by the
  // rename.
  if (link.exists() && !link.isSymLink()) {
    *error = QStringLiteral("%1 exists and is not a link; not replacing it").arg(linkPath);
    return false;
  }
  const QByteArray target = QFile::encodeName(slavePath_);
  const QByteArray finalName = QFile::encodeName(linkPath);
  const QByteArray tempName = finalName + ".new-" + QByteArray::number(::getpid());
  ::unlink(tempName.constData());
  if (::symlink(target.constData(), tempName.constData()) != 0 ||
      ::rename(tempName.constData(), finalName.constData()) != 0) {
    *error = QStringLiteral("cannot make the link %1: %2").arg(linkPath, errnoText());
    ::unlink(tempName.constData());
    return false;
  }
  // Set only once the link is in place, so after a failed open() removeLink() touches nothing.
  linkPath_ = linkPath;

  notifier_ = new QSocketNotifier(master_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &PtyLine::readMaster);
  writable_ = new QSocketNotifier(master_, QSocketNotifier::Write, this);
  // An idle line is nearly always writable, so this notifier would fire without end if it were on
  // with nothing waiting.
  writable_->setEnabled(false);
  connect(writable_, &QSocketNotifier::activated, this, &PtyLine::writeWaiting);
  return true;
}

void PtyLine::removeLink() {
  if (linkPath_.isEmpty()) return;
  // Another instance may have taken the path over since; leave its link alone.
  if (QFileInfo(linkPath_).symLinkTarget() == QFileInfo(slavePath_).absoluteFilePath())
    QFile::remove(linkPath_);
  linkPath_.clear();
}

void PtyLine::readMaster() {
  char buffer[512];
  QByteArray got;
  for (;;) {
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      got.append(buffer, n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      // Not expected while the slave is held open; should it happen, look again a
      // little later instead of spinning on a descriptor that is always "readable".
      notifier_->setEnabled(false);
      QTimer::singleShot(100, this, [this] { notifier_->setEnabled(true); });
    }
    break;
  }
  if (!got.isEmpty()) emit received(got);
}

void PtyLine::write(const QByteArray& bytes) {
  if (master_ < 0) return;
  // What does not fit under kMaxWaiting is dropped from the end of the new bytes: with room for 10
  // of 30, the first 10 are kept.
  waiting_.append(bytes.first(std::min(bytes.size(), kMaxWaiting - waiting_.size())));
  writeWaiting();
}

// If 100 bytes wait and the line takes 60, the other 40 stay and the notifier calls this again
// when there is room.
void PtyLine::writeWaiting() {
  qsizetype done = 0;
  while (done < waiting_.size()) {
    const ssize_t n =
        ::write(master_, waiting_.constData() + done, static_cast<size_t>(waiting_.size() - done));
    if (n > 0) {
      done += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // the line is full until the panel reads
  }
  waiting_.remove(0, done);
  if (writable_) writable_->setEnabled(!waiting_.isEmpty());
}

void PtyLine::discardUnread() {
  waiting_.clear();
  if (writable_) writable_->setEnabled(false);
  // What the master wrote is the slave's input, so this drops what the panel has not read yet.
  if (slave_ >= 0) ::tcflush(slave_, TCIFLUSH);
}

void PtyLine::releasePanel() {
  discardUnread();
  // Exclusive mode set by a panel would outlast its close, because slave_ keeps the terminal open,
  // and an ordinary user's next open would fail with EBUSY.
  if (slave_ >= 0) ::ioctl(slave_, TIOCNXCL);
}

}  // namespace vproc
