#pragma once
// zq-ctl set's changes: NAME=VALUE as the panel shows it (or a byte with --raw), and
// relative changes, NAME+=N, NAME-=N, and NAME=+N, NAME=-N where the setting's values
// carry no sign of their own. Everything is checked before the port is opened; the
// relative changes are resolved against the processor's report, held within their
// range and their volume limit.
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <array>
#include <optional>

#include "ctl/console.h"
#include "link/catalogue.h"
#include "link/setting_text.h"

namespace ctl {

struct Change {
  const wire::Parameter* parameter;
  int value = 0;  // the byte of an absolute change
  bool relative = false;
  int delta = 0;    // steps of the display (one a byte) of a relative change
  QString written;  // the argument as given
};

// The changes, or nothing with the message given and *status set (kUsage for a
// malformed argument or an unknown name, kRefused for a value the setting cannot take).
std::optional<QList<Change>> parseChanges(const QStringList& arguments, bool raw, wire::Model model,
                                          Console& console, int* status);

// The parameter numbers whose reported values the changes need: the setting of a
// relative change, and a volume with its limit wherever either is changed.
QList<int> neededValues(const QList<Change>& changes);

struct ResolvedChange {
  const wire::Parameter* parameter;
  int value;
  QJsonObject held;  // {"code", "message"} when a relative change was held; else empty
};

// The bytes to send, in order, with a note on standard error for each relative change
// that was held; nothing, with the message given and *status set, when the processor
// would hold an absolute volume at its limit or the report lacks a value.
std::optional<QList<ResolvedChange>> resolveChanges(const QList<Change>& changes,
                                                    const std::array<int, 39>& reported,
                                                    Console& console, int* status);

}  // namespace ctl
