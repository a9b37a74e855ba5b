#pragma once
// Finding a zq-hub's Unix socket when no hub and no port was named: the user's own hub
// (in the runtime folder), else the system service's (/run/zq-hub). A socket is only
// trusted where no other user could have put it.
#include <QString>

namespace ctl {

// The hub's socket in `folder` (".../zq-hub") when it can be trusted: `folder` a real
// folder (never a link) that no one but its owner may write to, the socket a real socket
// of the folder's owner (or root), and the folder's parent one that no one else could
// have put it in. The user's own folder (`service` false) is the user's, in a parent of
// the user's own or in a sticky folder of root's (/tmp); the service's (`service` true)
// may be any user's in a parent of root's that only root may write to. Empty, with `why`
// set, when not trusted.
QString trustedSocketIn(const QString& folder, bool service, QString* why = nullptr);

// The first trusted socket that a hub answers on; empty when there is none. A stale
// socket (no hub answers) is passed over, since then no hub holds a line.
QString findHubSocket();

}  // namespace ctl
