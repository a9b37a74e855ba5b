#include "platform/whole_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <optional>

#include "platform/link_trust.h"

namespace platform {
namespace {

// Old contents up to this size are kept while a file is rewritten in place.
constexpr qint64 kKeptAtMost = 1 << 20;

// Unbuffered, and on until every byte is taken or the system says why not. A buffered
// QSaveFile (Qt 6.4) treats a short write in its final flush (a full disk, the file
// size limit) as success and commits a truncated file.
bool writeAll(QFileDevice& file, const QByteArray& data) {
  qint64 done = 0;
  while (done < data.size()) {
    const qint64 n = file.write(data.constData() + done, data.size() - done);
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

std::optional<QByteArray> contentsOf(const QString& name, qint64 atMost) {
  const QFileInfo info(name);
  if (!info.isFile() || info.size() > atMost) return std::nullopt;
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = file.read(atMost + 1);
  if (bytes.size() > atMost) return std::nullopt;
  return bytes;
}

// The file that replaces an old one gets the old one's owner, group and mode, as far
// as the user may give them (root any owner, others a group of their own); what cannot
// be given stays the user's.
void keepOwnerAndMode(QSaveFile& file, const struct stat& old) {
  const int fd = file.handle();
  if (fd < 0) return;
  if (::fchown(fd, old.st_uid, old.st_gid) != 0)
    (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  (void)::fchmod(fd, old.st_mode & 07777);
}

}  // namespace

WholeFileWrite writeWholeFile(const QString& requested, const QByteArray& bytes) {
  WholeFileWrite result;
  // Every link on the way is followed here, once, and the file written under the path
  // it leads to.
  QString name;
  result.untrustedLink = untrustedLinkOn(requested, ::geteuid(), &name);
  if (!result.untrustedLink.isEmpty()) return result;
  struct stat oldInfo {};
  const bool replaces = ::stat(QFile::encodeName(name).constData(), &oldInfo) == 0;
  const QFileInfo before(name);
  const bool existed = before.isFile();
  const std::optional<QByteArray> old = contentsOf(name, kKeptAtMost);

  QSaveFile file(name);
  file.setDirectWriteFallback(true);
  const bool opened = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  if (opened && replaces && S_ISREG(oldInfo.st_mode)) keepOwnerAndMode(file, oldInfo);
  if (opened && writeAll(file, bytes) && file.commit()) {
    result.written = true;
    return result;
  }
  if (file.error() != QFileDevice::NoError) result.reason = file.errorString();
  file.cancelWriting();

  // Written in place (the temporary file could not be made): the old file was emptied.
  if (!existed) return result;
  if (old) {
    if (contentsOf(name, kKeptAtMost) == old) return result;  // untouched
    QFile again(name);
    result.oldFileDamaged =
        !(again.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) &&
          writeAll(again, *old));
    return result;
  }
  const QFileInfo after(name);
  result.oldFileDamaged =
      after.size() != before.size() || after.lastModified() != before.lastModified();
  return result;
}

}  // namespace platform
