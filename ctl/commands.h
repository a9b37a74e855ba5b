#pragma once
// The commands of zq-ctl: each checks what it was given, then (for the commands that
// speak to the processor) opens the port, connects, does its work and goes offline.
#include "ctl/console.h"
#include "ctl/options.h"

namespace ctl {

// Runs the command of a parsed command line; returns the exit status.
int runCommand(const Options& options, Console& console);

}  // namespace ctl
