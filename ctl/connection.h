#pragma once
// One open port with the processor's session on it, traced on standard error with
// --trace: what every command that speaks to the processor starts with.
#include <memory>
#include <optional>

#include "ctl/console.h"
#include "ctl/options.h"
#include "ctl/ports.h"
#include "ctl/session.h"
#include "link/trace.h"

namespace ctl {

struct Connection {
  OpenPort opened;
  std::unique_ptr<wire::FrameTrace> trace;
  std::unique_ptr<wire::TracedPort> traced;
  std::unique_ptr<Session> session;
};

// Opens the port of the options; nothing, with the message given and *status set,
// when that fails.
std::unique_ptr<Connection> openConnection(const Options& o, Console& console, int* status);

// The port as the JSON form gives it.
QJsonObject portJson(const Connection& c);

}  // namespace ctl
