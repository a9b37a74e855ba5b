#pragma once
// zq-ctl watch through a zq-hub: the hub's event stream for one device, each change
// printed as a watch on a port prints it, with its source; with --reconnect the stream
// is opened again after it was lost, and what changed meanwhile is told.
#include "ctl/console.h"
#include "ctl/options.h"

namespace ctl {

int watchThroughHub(Options& o, Console& console);
// Ctrl+C, a logout or kill: the watch ends (with status 0).
void stopHubWatch();

}  // namespace ctl
