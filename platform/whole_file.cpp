#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>
#include <cerrno>
#include <optional>

#include "platform/link_trust.h"

namespace platform {
namespace {

// Old contents up to this size are kept while a file is rewritten in place.
constexpr qint64 kKeptAtMost = 1 << 20;
// A path that changes under the writer this many times in a row is given up on.
constexpr int kMostChecks = 3;

class Handle {
 public:
  explicit Handle(int fd = -1) : fd_(fd) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closed, saying whether the system took everything written.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// On until every byte is taken or the system says why not (errno; a write that takes
// nothing, as on a full disk, leaves it 0).
bool writeAll(int fd, const QByteArray& data) {
  qint64 done = 0;
  while (done < data.size()) {
    errno = 0;
    const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

std::optional<QByteArray> contentsOf(int folder, const QByteArray& leaf, qint64 atMost) {
  Handle file(::openat(folder, leaf.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > atMost)
    return std::nullopt;
  QByteArray bytes(qsizetype(atMost + 1), '\0');
  qsizetype got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(file.get(), bytes.data() + got, size_t(bytes.size() - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += n;
  }
  if (got > atMost) return std::nullopt;
  bytes.truncate(got);
  return bytes;
}

// The file that replaces an old one gets the old one's owner, group and mode, as far
// as the user may give them (root any owner, others a group of their own); what cannot
// be given stays the user's.
void keepOwnerAndMode(int fd, const struct stat& old) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0)
    (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  (void)::fchmod(fd, old.st_mode & 07777);
}

QString systemReason() { return errno ? qt_error_string(errno) : QString(); }

// A temporary file beside the old one, in `folder`, named after it.
int createTemporary(int folder, const QByteArray& leaf, mode_t mode, QByteArray* name) {
  for (int tries = 0; tries < 100; ++tries) {
    *name = leaf + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
    const int fd = ::openat(folder, name->constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// What was in the folder under the file's name when it was looked at.
struct Old {
  bool exists = false;  // a plain file
  struct stat info {};
  std::optional<QByteArray> contents;
};

// One try at writing `leaf` in `folder`: written or failed, or the folder's entry
// changed under the writer (a link put in the file's place, another file), which
// sends it back to the check.
struct Attempt {
  bool changed = false;
  WholeFileWrite result;
};

// Rewrites the file itself (its folder may not be written to), the very file that was
// looked at: no link is followed, and a file put in its place meanwhile is not written.
Attempt rewriteInPlace(int folder, const QByteArray& leaf, const Old& old,
                       const QByteArray& bytes) {
  Attempt a;
  WholeFileWrite& result = a.result;
  Handle file(::openat(folder, leaf.constData(),
                       O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!file) {
    a.changed = errno == ELOOP;
    result.reason = systemReason();
    return a;
  }
  struct stat opened {};
  if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
      (old.exists && (opened.st_dev != old.info.st_dev || opened.st_ino != old.info.st_ino))) {
    a.changed = true;
    return a;
  }
  if (::ftruncate(file.get(), 0) == 0 && writeAll(file.get(), bytes) && ::fsync(file.get()) == 0 &&
      file.close()) {
    result.written = true;
    return a;
  }
  result.reason = systemReason();
  if (!old.exists) return a;
  // The old file was emptied: its old contents go back (a file whose closing failed
  // cannot be told from a damaged one).
  result.oldFileDamaged = !(file && old.contents && ::lseek(file.get(), 0, SEEK_SET) == 0 &&
                            ::ftruncate(file.get(), 0) == 0 && writeAll(file.get(), *old.contents));
  return a;
}

// A device or a named pipe under the name (/dev/null, a terminal) is written to, as a
// shell's redirection would, and never replaced by a file. Opened without waiting: a
// pipe that no one reads refuses at once instead of holding the writer.
Attempt writeIntoDevice(int folder, const QByteArray& leaf, const struct stat& looked,
                        const QByteArray& bytes) {
  Attempt a;
  Handle device(::openat(folder, leaf.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat opened {};
  if (!device) {
    a.changed = errno == ELOOP;
    a.result.reason = systemReason();
  } else if (::fstat(device.get(), &opened) != 0 || opened.st_rdev != looked.st_rdev ||
             opened.st_ino != looked.st_ino) {
    a.changed = true;
  } else if (writeAll(device.get(), bytes)) {
    a.result.written = true;
  } else {
    a.result.reason = systemReason();
  }
  return a;
}

// Writes `name` (every link on its path followed) through a handle on its folder that
// was opened without following any link.
Attempt writeAt(const QString& name, const QByteArray& bytes) {
  Attempt a;
  WholeFileWrite& result = a.result;
  const QFileInfo where(name);
  const QByteArray leaf = QFile::encodeName(where.fileName());
  Handle folder(openFolderFollowingNoLink(where.path()));
  if (!folder) {
    a.changed = errno == ENOTDIR;
    result.reason = systemReason();
    return a;
  }
  Old old;
  if (leaf.isEmpty()) {
    result.reason = qt_error_string(EISDIR);
    return a;
  }
  if (::fstatat(folder.get(), leaf.constData(), &old.info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(old.info.st_mode)) {
      a.changed = true;
      result.reason = qt_error_string(ELOOP);
      return a;
    }
    if (S_ISCHR(old.info.st_mode) || S_ISFIFO(old.info.st_mode))
      return writeIntoDevice(folder.get(), leaf, old.info, bytes);
    if (!S_ISREG(old.info.st_mode)) {
      result.reason = qt_error_string(S_ISDIR(old.info.st_mode) ? EISDIR : EINVAL);
      return a;
    }
    old.exists = true;
    // A file the user may not write is not replaced, also where the folder would allow it.
    if (::faccessat(folder.get(), leaf.constData(), W_OK, AT_EACCESS) != 0) {
      result.reason = systemReason();
      return a;
    }
    old.contents = contentsOf(folder.get(), leaf, kKeptAtMost);
  } else if (errno != ENOENT) {
    result.reason = systemReason();
    return a;
  }

  // Until it has the old file's mode, the new one is the user's alone.
  QByteArray temporary;
  Handle file(createTemporary(folder.get(), leaf, old.exists ? 0600 : 0666, &temporary));
  if (!file) {
    if (errno == EACCES) return rewriteInPlace(folder.get(), leaf, old, bytes);
    result.reason = systemReason();
    return a;
  }
  if (old.exists) keepOwnerAndMode(file.get(), old.info);
  if (writeAll(file.get(), bytes) && ::fdatasync(file.get()) == 0 && file.close() &&
      ::renameat(folder.get(), temporary.constData(), folder.get(), leaf.constData()) == 0) {
    result.written = true;
    return a;
  }
  result.reason = systemReason();
  file.reset();
  ::unlinkat(folder.get(), temporary.constData(), 0);
  return a;
}

}  // namespace

WholeFileWrite writeWholeFile(const QString& requested, const QByteArray& bytes,
                              const std::function<void()>& afterCheck) {
  // Every link on the way is followed once, by the check, and the file is written
  // under the path it leads to, following no link. A link put on that path after the
  // check (or the file swapped for another) sends the writer back to the check, which
  // judges that link too.
  for (int checks = 1;; ++checks) {
    WholeFileWrite result;
    QString name;
    result.untrustedLink = untrustedLinkOn(requested, ::geteuid(), &name);
    if (!result.untrustedLink.isEmpty()) return result;
    if (afterCheck) afterCheck();
    Attempt a = writeAt(name, bytes);
    if (!a.changed || checks == kMostChecks) {
      if (a.changed && a.result.reason.isEmpty()) a.result.reason = qt_error_string(EAGAIN);
      return a.result;
    }
  }
}

}  // namespace platform
