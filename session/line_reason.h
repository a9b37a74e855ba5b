#pragma once
// Why a line is not online, in one vocabulary for every front end: a stable code for
// programs (the API, MQTT, zq-ctl's JSON) and a message for people in Chinese or
// English, naming what to do about it.
#include <QDateTime>
#include <QString>

#include "link/setting_text.h"
#include "platform/serial_port.h"

namespace zq::session {

enum class Reason {
  None,                  // online
  Connecting,            // a connect is under way and nothing has gone wrong yet
  NoSuchDevice,          // the device path names nothing (unplugged, misspelt)
  NotATerminal,          // the path is a plain file or a device other than a terminal
  PermissionDenied,      // detail: the group whose members may open it
  HeldByAnotherProgram,  // detail: which program, where the system tells
  Refused,               // the device server refused the connection
  Unreachable,           // the name or the network leads nowhere, or nothing answered
  NoAnswer,              // the processor did not acknowledge the connect
  AnotherModel,          // the connect was acknowledged and no report followed
  ReportNeverEnds,       // the processor's report did not end in time
  Lost,                  // online once, then the processor fell silent or the line hung up
};

struct LineReason {
  Reason code = Reason::None;
  QString device;                           // the line's address
  QString detail;                           // see Reason
  wire::Model model = wire::Model::Stereo;  // the model the line is set up for
  QDateTime since;                          // UTC, when this reason began
  int retryInSeconds = -1;                  // until the next connect; -1 when none is planned
};

// Why `port`'s last open (or, on a network line, its connection) failed, as far as the
// port tells: its device and the detail filled in; Reason::None for a failure that
// tells nothing more (a line that hung up, an error of no known kind).
LineReason portReason(const platform::SerialPort& port);

// "no_such_device", "not_a_terminal", ...; empty for Reason::None.
QString reasonCode(Reason reason);
// The reason for a person, with what to do, and the next try when one is planned.
QString reasonMessage(const LineReason& reason, bool chinese);

}  // namespace zq::session
