#pragma once
// Opening a file that the user chose for reading, when it is a plain file only: a
// device such as /dev/zero would be read for ever, a named pipe would block the open,
// and opening a serial device has effects on the line. Such files are never opened.
#include <QFile>
#include <QString>

namespace platform {

enum class RegularOpen {
  Opened,      // `file` is open for reading
  NotRegular,  // a folder, a device, a pipe or a socket; nothing was opened
  Failed,      // `error` says why, in the system's words ("No such file or directory")
};

// Opens `file` (by its file name) for reading.
RegularOpen openRegularFile(QFile& file, QString& error);

}  // namespace platform
