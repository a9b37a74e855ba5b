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
  QString port;  // empty: the first usable port
  bool json = false;
  bool raw = false;
  bool trace = false;
  wire::Model model = wire::Model::Stereo;
};

// The options, or the exit status when the program ends here: 0 after --help or
// --version, kUsage after a line that is wrong (with the message already given).
struct Parsed {
  std::optional<Options> options;
  int status = kDone;
};
Parsed parseCommandLine(const QStringList& arguments, Console& console);

}  // namespace ctl
