#pragma once
// Writing a small file whole, replacing what was there.
#include <QByteArray>
#include <QString>

namespace platform {

struct WholeFileWrite {
  bool written = false;
  // Why not, in the system's words; empty when the system reported nothing (a write
  // that took fewer bytes than it was given, as on a full disk).
  QString reason;
  // The old file was being rewritten in place and could not be given back its old
  // contents: it is now incomplete.
  bool oldFileDamaged = false;
};

// Where the folder allows it, `bytes` go to a temporary file beside `name` that then
// takes its place, so a failure at any point leaves an old file as it was. Where only
// the file itself may be written (a folder the user may not write to), it is rewritten
// in place; should that fail, its old contents are written back.
WholeFileWrite writeWholeFile(const QString& name, const QByteArray& bytes);

}  // namespace platform
