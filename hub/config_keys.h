#pragma once
// The configuration's keys: one the hub does not know stops it, with a message that
// names the key, where it stands and the file, and the known key it most likely
// misspells.
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace hub {

// The first key of `object` that is not in `known`, as a message; nothing when all are
// known. `where` names the object in the file ("devices[2]", "mqtt"), empty at the top.
std::optional<QString> unknownKey(const QJsonObject& object, const QStringList& known,
                                  const QString& file, const QString& where = {});

}  // namespace hub
