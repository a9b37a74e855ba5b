#pragma once
// The one JSON form of zq-ctl's --json output, the same for every command (the manual
// page describes it): each object names its form's version and the command; a setting
// is {"name", "value", "text", "byte"}; a port is {"com", "device"}, {"device"} or
// {"address"}; a failure or note is {"code", "message"}. Every part of it is derived
// from the catalogue and the settings' texts.
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include "ctl/console.h"
#include "link/catalogue.h"
#include "link/setting_text.h"

namespace ctl::json {

// Raised whenever a key changes meaning or goes away; new keys keep the version. 2: the
// codes are spelt as every front end spells them (unknown_setting, not_acknowledged).
inline constexpr int kVersion = 2;

// {"version": 1, "command": command}: the start of every object zq-ctl prints.
QJsonObject head(const QString& command);

// A setting's value as a script uses it: a number in the display's units where the
// panel shows a number (45, -6 for "-6dB", 100 for "100Hz", 0 for AutoLevel "OFF"),
// the text otherwise ("L-3", "DVD", "#2"); null where the processor reported none.
QJsonValue value(const wire::Parameter& p, int valueByte, wire::Model model);
// Whether value() gives this setting as a number.
bool numeric(const wire::Parameter& p);
// {"name", "value", "text", "byte"}; the last three null where none was reported.
QJsonObject setting(const wire::Parameter& p, int valueByte, wire::Model model);

// {"com": 3, "device": "/dev/ttyUSB2"} for a numbered port, {"device": path} for a
// path given as such, {"address": "tcp://..."} for a network address.
QJsonObject port(int com, const QString& device);

// {"code", "message"}.
QJsonObject reason(const QString& code, const QString& message);
QJsonObject reason(const Failure& failure);

// A command's result: the head, the model, the command's own fields, "ok", "status"
// and, after a failure, "error" with the first failure's code and message.
QJsonObject result(const QString& command, wire::Model model, int status, const Console& console,
                   const QJsonObject& fields);

// The object as one line.
QString line(const QJsonObject& object);

}  // namespace ctl::json
