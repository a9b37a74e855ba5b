#pragma once
// The command line: the options, the command and its arguments, checked for form
// before anything opens a port.
#include <QString>
#include <QStringList>
#include <optional>

#include "ctl/console.h"
#include "link/setting_text.h"

namespace ctl {

struct Options {
  QString command;
  QStringList arguments;
  QString port;  // empty: ZQ_PORT, else the first usable port
  // A zq-hub that owns the line (--hub, else ZQ_HUB unless -p is given): its URL, or
  // "unix:PATH" for its Unix socket; empty for none.
  QString hub;
  // Neither a hub nor a port was named (nor "none" given for the hub): the hub's Unix
  // socket is looked for before a port is opened.
  bool findHub = false;
  QString hubTokenFile;  // --hub-token-file, else ZQ_HUB_TOKEN_FILE
  QString device;        // the hub's device id; empty: the hub's only device
  bool json = false;
  bool raw = false;
  bool trace = false;
  bool reconnect = false;
  wire::Model model = wire::Model::Stereo;
};

// The options, or the exit status when the program ends here: 0 after --help,
// --version or --list, kUsage after a line that is wrong (with the message already
// given).
struct Parsed {
  std::optional<Options> options;
  int status = kDone;
};
Parsed parseCommandLine(const QStringList& arguments, Console& console);

// zq-ctl help [COMMAND] and --help: the text on standard output; kUsage for a
// command that does not exist.
int printHelp(const QString& command, Console& console);

}  // namespace ctl
