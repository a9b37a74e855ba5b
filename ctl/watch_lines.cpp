/*
 * Prints one console line for each event of a watch, as text or as a JSON object begun by head().
 * The caller names the source, which tells a change the processor reported from one found after a
 * reconnect; the text form leaves it out.
 */
#include "ctl/watch_lines.h"

#include "ctl/json_form.h"
#include "ctl/setting_lines.h"

namespace ctl {
namespace {

QJsonObject head(const QString& source) {
  QJsonObject o = json::head(QStringLiteral("watch"));
  o.insert(QStringLiteral("source"), source);
  return o;
}

}  // namespace

void WatchLines::setting(const QString& source, int parameter, int value) {
  // The number must be in the catalogue, since the result is dereferenced at once.
  const wire::Parameter& p = *wire::byNumber(parameter);
  if (o_.json) {
    QJsonObject line = head(source);
    line.insert(QStringLiteral("setting"), json::setting(p, value, o_.model));
    console_.out(json::line(line));
  } else {
    // One space and no padding, unlike settingLine().
    console_.out(QStringLiteral("%1 %2").arg(wire::settingName(p), shown(o_, p, value)));
  }
}

void WatchLines::mute(const QString& source, bool muted) {
  if (o_.json) {
    QJsonObject line = head(source);
    line.insert(QStringLiteral("mute"), muted);
    console_.out(json::line(line));
  } else {
    console_.out(QStringLiteral("Mute %1").arg(muteText(muted)));
  }
}

void WatchLines::link(bool up, const Failure* why) {
  if (!o_.json) return;
  QJsonObject line = head(QStringLiteral("link"));
  line.insert(QStringLiteral("link"), up ? QStringLiteral("connected") : QStringLiteral("lost"));
  // Null when the link is back: the key is then left out.
  if (why) line.insert(QStringLiteral("reason"), json::reason(*why));
  console_.out(json::line(line));
}

}  // namespace ctl
