#pragma once
// What the window calls each setting and the group it stands in, in both languages,
// taken from the window's own captions, for clients that draw controls of their own
// (the control page). The catalogue's JSON carries them.
#include <QJsonArray>
#include <QJsonObject>

namespace hub {

// {"zh": ..., "en": ...} for the setting of that name, or an empty object.
QJsonObject settingLabel(const QString& settingName);
// The plain caption in both languages ("Music volume" where the window says "MUS VOL").
QJsonObject settingCaption(const QString& settingName);
// The id of the group the setting stands in ("Label400"), or empty.
QString settingGroup(const QString& settingName);
// The groups in the window's reading order: [{"id", "label": {"zh", "en"} or null,
// "settings": [names]}]; the effect modes' row comes last as "Label1100", with the
// "modes" buttons' and the "store" button's captions.
QJsonArray settingGroups();

}  // namespace hub
