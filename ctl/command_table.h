#pragma once
// zq-ctl's commands: their names, the arguments each takes and what each does, for the
// command line's checks, the help and shell completion.
#include <QString>
#include <QStringList>

#include "ctl/console.h"

namespace ctl {

struct CommandInfo {
  const char* name;
  int minArguments;
  int maxArguments;  // -1: any number
  const Text* takes;
  const char* synopsis;  // "set NAME=VALUE..."
  Text summary;          // one line for the list of commands
  Text details;          // for help COMMAND; may be empty
};

const QList<CommandInfo>& commandTable();
const CommandInfo* commandByName(const QString& name);
QStringList commandNames();

}  // namespace ctl
