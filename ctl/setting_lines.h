#pragma once
// How zq-ctl prints a setting and the mute on a line of its own, the same whether the
// values come from the processor's report or from zq-hub.
#include <QString>

#include "ctl/options.h"
#include "link/catalogue.h"

namespace ctl {

// The name under which zq-ctl shows and takes the mute.
inline const QString kMuteName = QStringLiteral("Mute");

// A value as the panel shows it (or its byte with --raw); "?" for a value not known.
QString shown(const Options& o, const wire::Parameter& p, int value);
QString muteText(bool on);
// "NAME               VALUE", the name padded to one column.
QString settingLine(const Options& o, const wire::Parameter& p, int value);
QString muteLine(bool muted);

}  // namespace ctl
