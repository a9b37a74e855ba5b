#pragma once
// The processor's own front panel, typed on standard input: one command a line.
#include <QString>

#include "vproc/processor.h"

namespace vproc {

struct ConsoleResult {
  QString text;       // what to print (may be empty)
  bool quit = false;  // the user asked to end the program
};

// Runs one line typed by the user against the processor at time now.
ConsoleResult runConsoleCommand(Processor& processor, const QString& line, Time now);

QString consoleHelp();

}  // namespace vproc
