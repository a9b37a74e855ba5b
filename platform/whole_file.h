#pragma once
// Writing a small file whole, replacing what was there.
#include <QByteArray>
#include <QString>
#include <functional>

namespace platform {

struct WholeFileWrite {
  bool written = false;
  // Why not, in the system's words; empty when the system reported nothing (a write
  // that took fewer bytes than it was given, as on a full disk).
  QString reason;
  // The old file was being rewritten in place and could not be given back its old
  // contents: it is now incomplete.
  bool oldFileDamaged = false;
  // A symbolic link on the way that another user could have planted (see below):
  // nothing was written. The link's path.
  QString untrustedLink;
};

// Where the folder allows it, `bytes` go to a temporary file beside `name` that then
// takes its place, so a failure at any point leaves an old file as it was. Where only
// the file itself may be written (a folder the user may not write to), it is rewritten
// in place; should that fail, its old contents are written back. A file replaced keeps
// its owner and mode where the user may give them.
//
// The file is never written through a symbolic link that another user owns in a
// folder that others may write to: whoever planted it there chose which file would be
// replaced (a preset saved as root to /tmp/x.dat, x.dat pointing at a system file).
// Such a link is followed only when it belongs to the user or to the folder's owner,
// or when its folder may be written by nobody but the user (and root).
//
// The file is written through a handle on its folder, opened from / without following
// a link, and the file itself is neither opened nor replaced through a link: what is
// written is what was checked. A link put on the way after the check sends the writer
// back to the check. `afterCheck`, for tests, runs after each check.
WholeFileWrite writeWholeFile(const QString& name, const QByteArray& bytes,
                              const std::function<void()>& afterCheck = {});

}  // namespace platform
