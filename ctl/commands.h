#pragma once
// The commands of zq-ctl: each checks what it was given, then (for the commands that
// speak to the processor) opens the port, connects, does its work and goes offline.
#include <QJsonObject>

#include "ctl/console.h"
#include "ctl/options.h"

namespace ctl {

// Runs the command of a parsed command line; returns the exit status.
int runCommand(const Options& options, Console& console);

// A command's JSON result: the head, the model, the command's own fields, "ok",
// "status" and, after a failure, "error" with the first failure's code and message.
QJsonObject resultJson(const QString& command, wire::Model model, int status,
                       const Console& console, const QJsonObject& fields);

}  // namespace ctl
