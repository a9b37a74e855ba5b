#pragma once
// zq-ctl's commands sent to a zq-hub that owns the processor's line (--hub URL or
// ZQ_HUB): the hub answers from the state it follows, so nothing waits for a report,
// and the output, JSON form and exit statuses are those of the same command on a port.
#include "ctl/console.h"
#include "ctl/options.h"

namespace ctl {

// Whether the command can go through a hub.
bool goesThroughHub(const QString& command);

// Runs the command through the hub of the options; returns the exit status.
int runThroughHub(const Options& options, Console& console);

// Ends a watch through the hub (Ctrl+C, a logout or kill).
void stopHubWatch();

}  // namespace ctl
