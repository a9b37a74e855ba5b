/*
 * Checks one object's keys against a list and words the first mismatch as a complete, readable
 * message.
 */
#include "hub/config_keys.h"

#include "platform/closest_name.h"

namespace hub {

std::optional<QString> unknownKey(const QJsonObject& object, const QStringList& known,
                                  const QString& file, const QString& where) {
  // keys() comes sorted, so of several unknown keys the alphabetically first is reported, whatever
  // their order in the file.
  for (const QString& key : object.keys()) {
    if (known.contains(key)) continue;
    QString message = QStringLiteral("%1: unknown configuration key \"%2\"").arg(file, key);
    if (!where.isEmpty()) message += QStringLiteral(" in %1").arg(where);
    const QString near = platform::closestName(key, known);
    if (!near.isEmpty()) message += QStringLiteral("; did you mean \"%1\"?").arg(near);
    message += QStringLiteral(" (known there: %1)").arg(known.join(QStringLiteral(", ")));
    return message;
  }
  return std::nullopt;
}

}  // namespace hub
