#pragma once
// zq-hub's command line: the configuration file, then what the options add to it.
#include <QStringList>
#include <optional>

#include "hub/config.h"

namespace hub {

struct CommandLine {
  HubConfig config;
  bool exitNow = false;  // --help or --version was printed
  int exitStatus = 0;
  QString error;          // for exit status 2
  QString verboseDevice;  // whose frames go to the log, one line each
};

CommandLine parseCommandLine(const QStringList& arguments);

}  // namespace hub
