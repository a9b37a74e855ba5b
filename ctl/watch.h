#pragma once
// zq-ctl watch: each change that the processor reports, one line (or JSON object) at
// a time, until Ctrl+C; with --reconnect it connects again after the link was lost and
// tells what changed meanwhile.
#include "ctl/console.h"
#include "ctl/options.h"

namespace ctl {

int watch(const Options& options, Console& console);
// Ctrl+C, a logout or kill: the watch ends (with status 0).
void stopWatching();

}  // namespace ctl
