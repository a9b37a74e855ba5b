/*
 * Gives clients the window's own wording for each setting, in Chinese and English, without keeping
 * a second copy of the captions. A fixed table links setting names to control names, and the words
 * themselves are looked up in ui::captionTable() at each call. Looking up one setting's label or
 * group searches the table by name, while the full list of groups comes from a single walk over
 * it, so the order of the rows is part of the result. Nothing is cached or changed, so calls may
 * come in any order.
 */
#include "hub/setting_labels.h"

#include <cstring>

#include "ui/texts.h"

namespace hub {
namespace {

// Each setting by the caption beside it and the heading of its group (the window's
// reading order). An equaliser band's caption is only its frequency: the heading goes
// first ("音乐均衡 100Hz").
struct Placed {
  const char* setting;
  // Each row fills either caption or frequency and leaves the other null. settingLabel tests
  // caption first and reads frequency only when it is null, so a row with neither would break it.
  const char* caption;    // a control of the caption table
  const char* frequency;  // or the band's frequency
  const char* group;      // the heading's control, or "" for the top rows
};
// Rows of one group must stay next to each other: settingGroups opens a new group whenever the id
// changes, so a split group would come out twice under the same id.
constexpr Placed kPlaced[] = {
    {"MusicSelect", "Label100", nullptr, ""},
    {"MusicVocal", "Label200", nullptr, ""},
    {"MusicPitch", "Label300", nullptr, ""},
    {"MusicEQ100Hz", nullptr, "100Hz", "Label400"},
    {"MusicEQ330Hz", nullptr, "330Hz", "Label400"},
    {"MusicEQ1kHz", nullptr, "1kHz", "Label400"},
    {"MusicEQ3k3Hz", nullptr, "3.3kHz", "Label400"},
    {"MusicEQ10kHz", nullptr, "10kHz", "Label400"},
    {"MusicBalance", "Label503", nullptr, "Label500"},
    {"SubwoofLpf", "Label504", nullptr, "Label500"},
    {"AutoLevel", "Label508", nullptr, "Label500"},
    {"MaxMicVolume", "Label506", nullptr, "Label500"},
    {"MaxMusicVolume", "Label505", nullptr, "Label500"},
    {"Mute", "Mute", nullptr, "Label500"},
    {"SurroundMode", "Label507", nullptr, "Label500"},
    {"MicVolume", "Label1601", nullptr, "Label600"},
    {"MusicVolume", "Label1602", nullptr, "Label600"},
    {"SubwoofVolume", "Label701", nullptr, "Label700"},
    {"CenterVolume", "Label702", nullptr, "Label700"},
    {"SurroundVolume", "Label703", nullptr, "Label700"},
    {"MicEQ100Hz", nullptr, "100Hz", "Label800"},
    {"MicEQ300Hz", nullptr, "300Hz", "Label800"},
    {"MicEQ900Hz", nullptr, "900Hz", "Label800"},
    {"MicEQ2k7Hz", nullptr, "2.7kHz", "Label800"},
    {"MicEQ8kHz", nullptr, "8kHz", "Label800"},
    {"MicNoiseGate", "Label901", nullptr, "Label900"},
    {"SingSubwoofVolume", "Label902", nullptr, "Label900"},
    {"FeedbackMode", "Label903", nullptr, "Label900"},
    {"EchoDelayL", "Label1001", nullptr, "Label1000"},
    {"EchoDelayR", "Label1002", nullptr, "Label1000"},
    {"EchoRepat", "Label1003", nullptr, "Label1000"},
    {"ReverbDelay", "Label1004", nullptr, "Label1000"},
    {"ReverbLevel", "Label1005", nullptr, "Label1000"},
    {"EchoLevel", "Label1006", nullptr, "Label1000"},
    {"EffectLevel", "Label1007", nullptr, "Label1000"},
};

// The match is exact and case-sensitive, and the first entry wins. Null means the table has no
// such control, which bilingual turns into an empty object.
const ui::CaptionText* caption(const char* control) {
  for (const ui::CaptionText& c : ui::captionTable())
    if (std::strcmp(c.control, control) == 0) return &c;
  return nullptr;
}

// The caption without the colon and the spaces the window lays it out with.
QString plain(const char* text) {
  // Trimming comes first because a trailing space would hide the colon from endsWith, and again at
  // the end for a space that stood before it: "Bass : " becomes "Bass :", then "Bass ", then
  // "Bass".
  QString s = QString::fromUtf8(text).trimmed();
  while (s.endsWith(QChar(u'：')) || s.endsWith(QLatin1Char(':'))) s.chop(1);
  return s.trimmed();
}

QJsonObject bilingual(const char* control) {
  const ui::CaptionText* c = caption(control);
  if (!c) return {};
  return {{QStringLiteral("zh"), plain(c->chinese)}, {QStringLiteral("en"), plain(c->english)}};
}

const Placed* placed(const QString& settingName) {
  for (const Placed& p : kPlaced)
    if (settingName == QLatin1String(p.setting)) return &p;
  return nullptr;
}

}  // namespace

QJsonObject settingLabel(const QString& settingName) {
  const Placed* p = placed(settingName);
  if (!p) return {};
  if (p->caption) return bilingual(p->caption);
  // Only band rows get here, and they need a group whose heading is in the caption table, since
  // the frequency alone does not tell a music band from a microphone band.
  const QJsonObject heading = bilingual(p->group);
  const QString band = QString::fromLatin1(p->frequency);
  return {
      {QStringLiteral("zh"), heading[QStringLiteral("zh")].toString() + QLatin1Char(' ') + band},
      {QStringLiteral("en"), heading[QStringLiteral("en")].toString() + QLatin1Char(' ') + band}};
}

// Empty has two meanings: a setting in the top rows, whose group is "", or a name that is not in
// the table.
QString settingGroup(const QString& settingName) {
  const Placed* p = placed(settingName);
  return p ? QString::fromLatin1(p->group) : QString();
}

QJsonArray settingGroups() {
  QJsonArray groups;
  // "-" stands for no group opened yet. It cannot be "", which is the real id of the top rows:
  // they would then not be seen as a change and would never get their group object.
  QString current = QStringLiteral("-");
  QJsonObject group;
  QJsonArray names;
  // Works on the enclosing variables by reference, so it must run before current, group and names
  // are replaced. The loop calls it only on a change of id, hence the extra call afterwards for
  // the last group.
  auto close = [&] {
    if (current == QLatin1String("-")) return;
    group.insert(QStringLiteral("settings"), names);
    groups.append(group);
  };
  for (const Placed& p : kPlaced) {
    if (current != QLatin1String(p.group)) {
      close();
      current = QString::fromLatin1(p.group);
      const QJsonObject label = bilingual(p.group);
      group = {{QStringLiteral("id"), current},
               {QStringLiteral("label"), label.isEmpty() ? QJsonValue() : QJsonValue(label)}};
      names = {};
    }
    names.append(QString::fromLatin1(p.setting));
  }
  close();
  QJsonArray modes;
  // Looks up RunMode(0) to RunMode(4). The temporary Latin-1 bytes live until the full expression
  // ends, long enough for the lookup.
  for (int i = 0; i < 5; ++i)
    modes.append(bilingual(QStringLiteral("RunMode(%1)").arg(i).toLatin1()));
  // The modes are not rows of the table, so this group is added by hand. Its empty "settings"
  // array lets a client read that key in every group.
  groups.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("Label1100")},
                            {QStringLiteral("label"), bilingual("Label1100")},
                            {QStringLiteral("settings"), QJsonArray{}},
                            {QStringLiteral("modes"), modes},
                            {QStringLiteral("store"), bilingual("SaveMode")}});
  return groups;
}

}  // namespace hub
