/*
 * Prepares a folder for one user in steps that stop at the first failure: make it if it is
 * missing, open it, check its owner, then tighten its mode. A failed step puts its reason in
 * *error and gives false; on success *error is left as it was.
 */
#include "vproc/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

namespace vproc {

namespace {

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

bool ensurePrivateFolder(const QString& path, uid_t owner, QString* error) {
  const QByteArray name = QFile::encodeName(path);
  // A name that is already taken is not a failure yet; the open below tells a folder from a file
  // or a link. A umask of 0100 would leave a new folder at 0600, which the fchmod at the end
  // corrects.
  if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
    *error = QStringLiteral("cannot make the folder %1: %2").arg(path, errnoText(errno));
    return false;
  }
  // Everything below looks at the folder through one descriptor, opened without
  // following a link, so the folder checked is the folder changed.
  const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int why = errno;
    *error = why == ELOOP || why == ENOTDIR
                 ? QStringLiteral(
                       "%1 is not a folder but a link or a file; not using it "
                       "(remove it, or give another path with --link)")
                       .arg(path)
                 : QStringLiteral("cannot open the folder %1: %2").arg(path, errnoText(why));
    return false;
  }
  struct stat info {};
  // The owner is checked before the mode, so another user's folder is refused unchanged. The mask
  // 07777 takes in the sticky and set-id bits: 0755 and 01700 both become 0700.
  bool ok = ::fstat(fd, &info) == 0;
  if (!ok) {
    *error = QStringLiteral("cannot examine the folder %1: %2").arg(path, errnoText(errno));
  } else if (info.st_uid != owner) {
    *error = QStringLiteral(
                 "%1 belongs to another user (uid %2), who could replace the line's "
                 "link in it; not using it (remove it, or give another path with "
                 "--link)")
                 .arg(path)
                 .arg(info.st_uid);
    ok = false;
  } else if ((info.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
    *error = QStringLiteral(
                 "%1 is open to other users and cannot be made private (mode "
                 "0700): %2; not using it")
                 .arg(path, errnoText(errno));
    ok = false;
  }
  ::close(fd);
  return ok;
}

}  // namespace vproc
