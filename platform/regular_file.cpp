#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

RegularOpen openRegularFile(QFile& file, QString& error) {
  const QByteArray path = QFile::encodeName(file.fileName());
  // The system's own reason comes first: a file removed since it was chosen, a loop of
  // symbolic links, a folder on the way that may not be searched.
  struct stat info {};
  if (::stat(path.constData(), &info) != 0) {
    error = qt_error_string(errno);
    return RegularOpen::Failed;
  }
  if (!S_ISREG(info.st_mode)) return RegularOpen::NotRegular;

  // Not blocking, should a pipe have taken the file's place meanwhile; what was opened
  // is looked at again.
  const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = qt_error_string(errno);
    return RegularOpen::Failed;
  }
  if (::fstat(fd, &info) != 0) {
    error = qt_error_string(errno);
    ::close(fd);
    return RegularOpen::Failed;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return RegularOpen::NotRegular;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    error = file.errorString();
    ::close(fd);
    return RegularOpen::Failed;
  }
  return RegularOpen::Opened;
}

}  // namespace platform
