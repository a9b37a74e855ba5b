#pragma once
// zq-ctl's commands sent to a zq-hub that owns the processor's line (--hub, ZQ_HUB or
// the hub's Unix socket found by default): the hub answers from the state it follows,
// so nothing waits for a report, and the output, JSON form and exit statuses are those
// of the same command on a port.
#include "ctl/console.h"
#include "ctl/options.h"

namespace ctl {

// Runs the command (any but help and check) through the hub of the options; returns
// the exit status.
int runThroughHub(const Options& options, Console& console);

}  // namespace ctl
