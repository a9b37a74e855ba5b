/*
 * Builds the chain a command speaks through: the opened port, with --trace a tracing port around
 * it, and on top the session, which is given whichever port is outermost.
 */
#include "ctl/connection.h"

#include <cstdio>

#include "ctl/json_form.h"

namespace ctl {

std::unique_ptr<Connection> openConnection(const Options& o, Console& console, int* status) {
  std::optional<OpenPort> opened = openPort(o.port, console, status);
  if (!opened) return nullptr;
  auto c = std::make_unique<Connection>();
  c->opened = std::move(*opened);
  platform::SerialPort* port = c->opened.port.get();
  if (o.trace) {
    c->trace = std::make_unique<wire::FrameTrace>(
        [](const QString& line) {
          std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
          std::fflush(stderr);
        },
        o.model);
    c->traced = std::make_unique<wire::TracedPort>(*port, *c->trace);
    port = c->traced.get();
  }
  // Built last, and declared last in Connection, so it is destroyed before the ports it was given.
  c->session = std::make_unique<Session>(*port, c->opened.name, o.model, console);
  return c;
}

QJsonObject portJson(const Connection& c) { return json::port(c.opened.com, c.opened.device); }

}  // namespace ctl
