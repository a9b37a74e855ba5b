#include "platform/link_trust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStringList>

namespace platform {
namespace {

// As the kernel: a path that needs more links than this fails with ELOOP anyway.
constexpr int kMostLinks = 40;

bool othersMayWrite(const struct stat& folder, uid_t user) {
  if (folder.st_mode & (S_IWGRP | S_IWOTH)) return true;
  return folder.st_uid != user && folder.st_uid != 0;
}

// Closes a handle when it goes.
struct Closing {
  int fd;
  ~Closing() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

int openFolderFollowingNoLink(const QString& path) {
  int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (fd < 0) break;
    const int next = ::openat(fd, QFile::encodeName(part).constData(),
                              O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    fd = next;
  }
  return fd;
}

QString untrustedLinkOn(const QString& path, uid_t user, QString* resolved) {
  QStringList rest = QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(path))
                         .split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QString here;  // the folder reached so far, every link on the way followed ("" is /)
  int links = 0;
  while (!rest.isEmpty()) {
    const QString part = rest.takeFirst();
    if (part == QLatin1String(".")) continue;
    if (part == QLatin1String("..")) {
      here = here.left(qMax(0, here.lastIndexOf(QLatin1Char('/'))));
      continue;
    }
    const QString next = here + QLatin1Char('/') + part;
    // The folder and the link in it are each judged and read through one handle, so
    // that the link whose owner was judged is the one whose target is followed.
    const Closing folderHandle{openFolderFollowingNoLink(here)};
    const Closing entryHandle{folderHandle.fd < 0
                                  ? -1
                                  : ::openat(folderHandle.fd, QFile::encodeName(part).constData(),
                                             O_PATH | O_NOFOLLOW | O_CLOEXEC)};
    struct stat entry {};
    if (entryHandle.fd < 0 || ::fstat(entryHandle.fd, &entry) != 0 || !S_ISLNK(entry.st_mode) ||
        ++links > kMostLinks) {
      // Not a link, or not there (nothing beyond it can be a link): what is left is
      // taken as it stands.
      here = next;
      continue;
    }
    struct stat folder {};
    if (::fstat(folderHandle.fd, &folder) != 0) return next;
    if (entry.st_uid != user && entry.st_uid != folder.st_uid && othersMayWrite(folder, user))
      return next;
    QByteArray target(4096, '\0');
    const ssize_t n = ::readlinkat(entryHandle.fd, "", target.data(), target.size());
    if (n <= 0) {
      here = next;  // gone meanwhile: the write itself says why it fails
      continue;
    }
    target.truncate(n);
    if (target.startsWith('/')) here.clear();
    rest = QFile::decodeName(target).split(QLatin1Char('/'), Qt::SkipEmptyParts) + rest;
  }
  if (resolved) *resolved = here.isEmpty() ? QStringLiteral("/") : here;
  return {};
}

}  // namespace platform
