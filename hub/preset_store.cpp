/*
 * Keeps presets as NAME.dat files in one folder, reached through a handle that folder() opens on
 * first use and the other methods share. A new file is completed under a temporary name before it
 * takes its place. Reading and writing move raw bytes without judging them; check() is the
 * separate step that turns them into record values or a reason.
 */
#include "hub/preset_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>

namespace hub {

PresetStore::~PresetStore() {
  if (folderFd_ >= 0) ::close(folderFd_);
}

// With neither '/' nor '.' allowed, a name cannot lead to another folder, nor match the temporary
// files of write(), which begin with a dot.
bool PresetStore::validName(const QString& name) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
  return re.match(name).hasMatch();
}

int PresetStore::folder(bool make) const {
  // A failed open leaves -1 here, so the next call tries again; after a success the folder is
  // neither made nor given its mode again.
  if (folderFd_ >= 0) return folderFd_;
  if (make) {
    if (!QDir().mkpath(folder_)) return -1;
    chmod(QFile::encodeName(folder_).constData(), 0700);
  }
  folderFd_ = ::open(QFile::encodeName(folder_).constData(),
                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return folderFd_;
}

QStringList PresetStore::names() const {
  QStringList names;
  const int dir = folder(false);
  if (dir < 0) return names;
  // A stream of its own (readdir moves the handle's position), from the start.
  DIR* list = ::fdopendir(::dup(dir));
  if (!list) return names;
  ::rewinddir(list);
  while (const dirent* e = ::readdir(list)) {
    const QString file = QFile::decodeName(e->d_name);
    struct stat st {};
    // Leftover temporary files end in .new and drop out here, as do links and folders named like a
    // preset.
    if (!file.endsWith(QLatin1String(".dat")) ||
        ::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    const QString name = file.chopped(4);
    if (validName(name)) names << name;
  }
  ::closedir(list);
  names.sort();
  return names;
}

std::optional<QByteArray> PresetStore::read(const QString& name) const {
  const int dir = folder(false);
  if (!validName(name) || dir < 0) return std::nullopt;
  const QByteArray leaf = QFile::encodeName(name + QStringLiteral(".dat"));
  // O_NONBLOCK keeps the opening of a FIFO from waiting for a writer; the S_ISREG test then turns
  // it away.
  const int fd = ::openat(dir, leaf.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  QByteArray content;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // The extra byte tells a file of exactly 65536 bytes, which passes the size check, from a
    // longer one, which is cut to 65537 and refused by check().
    content.resize(kMaxBytes + 1);
    qsizetype got = 0;
    for (ssize_t n = 1; n > 0 && got < content.size(); got += n)
      if ((n = ::read(fd, content.data() + got, static_cast<size_t>(content.size() - got))) < 0)
        n = 0;
    content.truncate(got);
  }
  ::close(fd);
  // st starts zeroed, so a failed fstat ends here too.
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  return content;
}

std::optional<std::array<int, presets::kRecordCount>> PresetStore::check(const QByteArray& content,
                                                                         QString& reason) {
  if (content.size() > kMaxBytes) {
    reason = QStringLiteral("the file is larger than 64 KiB");
    return std::nullopt;
  }
  const presets::PresetCheck c = presets::checkPreset(presets::readPresetLines(content));
  if (c.valid()) return c.values;
  switch (c.fault) {
    case presets::PresetFault::RecordNumber:
      reason = QStringLiteral("line %1 does not begin with its record number").arg(c.faultLine);
      break;
    case presets::PresetFault::MissingLine:
      reason = QStringLiteral("the file ends before line %1").arg(c.faultLine);
      break;
    case presets::PresetFault::Value:
      reason =
          QStringLiteral("line %1: %2 is not a valid value").arg(c.faultLine).arg(c.faultValue);
      break;
    case presets::PresetFault::LineTooLong:
      reason = QStringLiteral("line %1 is longer than %2 characters")
                   .arg(c.faultLine)
                   .arg(presets::kLongestLine);
      break;
    default:
      reason = QStringLiteral("the file cannot be read");
      break;
  }
  return std::nullopt;
}

bool PresetStore::write(const QString& name, const QByteArray& content, QString& reason) {
  const int dir = folder(true);
  if (dir < 0) {
    reason = QStringLiteral("cannot open the folder %1 (or it is a link)").arg(folder_);
    return false;
  }
  if (!validName(name)) {
    reason = QStringLiteral("not a valid name");
    return false;
  }
  // A new file beside the old one that then takes its place: a link of that name is
  // replaced, never written through.
  const QByteArray leaf = QFile::encodeName(name + QStringLiteral(".dat"));
  // For the name quiet this is .quiet.dat.new. One left by an interrupted write is removed first,
  // since O_EXCL refuses a file that exists.
  const QByteArray temporary = "." + leaf + ".new";
  ::unlinkat(dir, temporary.constData(), 0);
  const int fd = ::openat(dir, temporary.constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    reason = QString::fromLocal8Bit(strerror(errno));
    return false;
  }
  qsizetype done = 0;
  int error = 0;
  while (done < content.size()) {
    const ssize_t n =
        ::write(fd, content.constData() + done, static_cast<size_t>(content.size() - done));
    // A write of 0 bytes counts as a full disk, or the loop might never end.
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += n;
  }
  // The data has to reach the disk before the rename, or a crash could leave the name on an
  // incomplete file. An error in any step skips the rename, so the old preset stays.
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && ::renameat(dir, temporary.constData(), dir, leaf.constData()) != 0) error = errno;
  if (error) {
    ::unlinkat(dir, temporary.constData(), 0);
    reason = error == ENOSPC ? QStringLiteral("the disk is full")
                             : QString::fromLocal8Bit(strerror(error));
    return false;
  }
  return true;
}

// Does not make a missing folder: that, a bad name and an absent file all give false.
bool PresetStore::remove(const QString& name) {
  const int dir = folder(false);
  if (!validName(name) || dir < 0) return false;
  // The entry itself goes, a link as a file.
  return ::unlinkat(dir, QFile::encodeName(name + QStringLiteral(".dat")).constData(), 0) == 0;
}

}  // namespace hub
