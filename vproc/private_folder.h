#pragma once
// The folder that holds the line's link when no path is given. Outside a private
// runtime folder (in /tmp) anyone could make it first, or open it up, and then replace
// the link the panel opens; so it is used only when it is the user's own.
#include <sys/types.h>

#include <QString>

namespace vproc {

// Makes sure `path` is a folder that only `owner` can enter: it is made with mode 0700
// when it is missing (its parent must exist); an existing one must be a real folder,
// not a symbolic link, owned by `owner`, and is set to mode 0700 when its mode differs.
// False, with the reason in *error, when it cannot be made so.
bool ensurePrivateFolder(const QString& path, uid_t owner, QString* error);

}  // namespace vproc
