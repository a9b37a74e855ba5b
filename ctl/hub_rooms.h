#pragma once
// A zq-hub's rooms through its API, which alone lists them and says why one is not
// online: zq-ctl ports through a hub, and the room a command speaks to as the address
// of its line (hub://, hubs:// or hub+unix:), on which every command runs as on a port
// and the hub answers from the state it follows.
#include <QJsonObject>

#include "ctl/console.h"
#include "ctl/options.h"

namespace ctl {

// zq-ctl ports through the hub of the options: one line for each room (or the JSON
// object that lists them); the exit status.
int listHubRooms(const Options& o, Console& console);

// The room the options name (or the hub's only one) as the port to open: o.port is
// set to its line's address and o.model to its model, and `result` gets the port as
// the JSON form gives a hub's ({"hub", "device"}). False, with the message given and
// *status set, when the hub cannot be asked or the room is not online (with the hub's
// reason in `result`).
bool takeHubRoom(Options& o, Console& console, QJsonObject& result, int* status);

}  // namespace ctl
