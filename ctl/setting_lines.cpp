/*
 * Forms the text for one setting or the mute. A minus before the 18 aligns the name left, and a
 * longer name is kept whole.
 */
#include "ctl/setting_lines.h"

#include "link/setting_text.h"

namespace ctl {

QString shown(const Options& o, const wire::Parameter& p, int value) {
  // Comes before the --raw choice, so a value never reported (-1) shows as ? in both forms.
  if (value < 0) return QStringLiteral("?");
  return o.raw ? QString::number(value) : wire::valueText(p, value, o.model);
}

QString muteText(bool on) { return on ? QStringLiteral("ON") : QStringLiteral("OFF"); }

QString settingLine(const Options& o, const wire::Parameter& p, int value) {
  return QStringLiteral("%1 %2").arg(wire::settingName(p), -18).arg(shown(o, p, value));
}

QString muteLine(bool muted) {
  return QStringLiteral("%1 %2").arg(kMuteName, -18).arg(muteText(muted));
}

}  // namespace ctl
