#pragma once
// Symbolic links that a program writing a file may follow: the rule the kernel's
// protected_symlinks applies in sticky shared folders, widened to every folder that
// others may write to, since a program that writes a temporary file beside the
// link's target and renames it over the target opens no path through the link, and
// the kernel never looks.
#include <sys/types.h>

#include <QString>

namespace platform {

// The first symbolic link on the way to `path` (in its folders or the file itself,
// following each link to where it leads) that `user` should not follow: a link that
// is neither the user's nor its folder owner's, in a folder that someone other than
// the user and root may write to. Empty when there is none. `resolved`, when given,
// receives the path with every link followed (what is actually written).
QString untrustedLinkOn(const QString& path, uid_t user, QString* resolved = nullptr);

// The folder `path`, opened (O_PATH) from / one name at a time without following a
// link: -1 with errno ENOTDIR when a link (or a file) is on the way. For a path whose
// links were all followed, a link found means that it changed since.
int openFolderFollowingNoLink(const QString& path);

}  // namespace platform
