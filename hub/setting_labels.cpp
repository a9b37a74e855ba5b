/*
 * Answers from two constant sources: a table here that places each setting in a group, and the
 * window's caption table, searched by control name. A lookup by setting name finds its row first,
 * then takes the caption, the group heading plus a frequency, or the plain words. settingGroups()
 * walks the same rows to build JSON, so row order decides the order of groups and settings.
 */
#include "hub/setting_labels.h"

#include <cstring>

#include "link/texts.h"

namespace hub {
namespace {

// Each setting by the caption beside it and the heading of its group (the window's
// reading order). An equaliser band's caption is only its frequency: the heading goes
// first ("音乐均衡 100Hz").
struct Placed {
  const char* setting;
  const char* caption;    // a control of the caption table
  const char* frequency;  // or the band's frequency
  const char* group;      // the heading's control, or "" for the top rows
  // The plain caption for people who do not know the window's abbreviations (bar
  // staff, guests): the page's words, in Chinese and in English.
  const char* plainChinese;
  const char* plainEnglish;
};
// Rows of one group must stay next to each other, since settingGroups() starts a new group
// whenever the group differs from the row before; a stray row would produce a second group with
// the same id. Each row sets either caption or frequency and leaves the other null, which
// settingLabel() relies on.
constexpr Placed kPlaced[] = {
    {"MusicSelect", "Label100", nullptr, "", "音乐输入", "Music input"},
    {"MusicVocal", "Label200", nullptr, "", "消歌声模式", "Vocal removal"},
    {"MusicPitch", "Label300", nullptr, "", "变调", "Key"},
    {"MusicEQ100Hz", nullptr, "100Hz", "Label400", "音乐均衡 100Hz", "Music equaliser 100 Hz"},
    {"MusicEQ330Hz", nullptr, "330Hz", "Label400", "音乐均衡 330Hz", "Music equaliser 330 Hz"},
    {"MusicEQ1kHz", nullptr, "1kHz", "Label400", "音乐均衡 1kHz", "Music equaliser 1 kHz"},
    {"MusicEQ3k3Hz", nullptr, "3.3kHz", "Label400", "音乐均衡 3.3kHz", "Music equaliser 3.3 kHz"},
    {"MusicEQ10kHz", nullptr, "10kHz", "Label400", "音乐均衡 10kHz", "Music equaliser 10 kHz"},
    {"MusicBalance", "Label503", nullptr, "Label500", "音乐左右平衡", "Music balance"},
    {"SubwoofLpf", "Label504", nullptr, "Label500", "超低音频率上限", "Subwoofer cut-off"},
    {"AutoLevel", "Label508", nullptr, "Label500", "自动电平", "Automatic level"},
    {"MaxMicVolume", "Label506", nullptr, "Label500", "话筒音量上限", "Microphone volume limit"},
    {"MaxMusicVolume", "Label505", nullptr, "Label500", "音乐音量上限", "Music volume limit"},
    {"Mute", "Mute", nullptr, "Label500", "静音", "Mute"},
    {"SurroundMode", "Label507", nullptr, "Label500", "环绕模式", "Surround mode"},
    {"MicVolume", "Label1601", nullptr, "Label600", "话筒音量", "Microphone volume"},
    {"MusicVolume", "Label1602", nullptr, "Label600", "音乐音量", "Music volume"},
    {"SubwoofVolume", "Label701", nullptr, "Label700", "超低音音量", "Subwoofer volume"},
    {"CenterVolume", "Label702", nullptr, "Label700", "中置音量", "Centre volume"},
    {"SurroundVolume", "Label703", nullptr, "Label700", "环绕音量", "Surround volume"},
    {"MicEQ100Hz", nullptr, "100Hz", "Label800", "话筒均衡 100Hz", "Microphone equaliser 100 Hz"},
    {"MicEQ300Hz", nullptr, "300Hz", "Label800", "话筒均衡 300Hz", "Microphone equaliser 300 Hz"},
    {"MicEQ900Hz", nullptr, "900Hz", "Label800", "话筒均衡 900Hz", "Microphone equaliser 900 Hz"},
    {"MicEQ2k7Hz", nullptr, "2.7kHz", "Label800", "话筒均衡 2.7kHz",
     "Microphone equaliser 2.7 kHz"},
    {"MicEQ8kHz", nullptr, "8kHz", "Label800", "话筒均衡 8kHz", "Microphone equaliser 8 kHz"},
    {"MicNoiseGate", "Label901", nullptr, "Label900", "噪声门", "Noise gate"},
    {"SingSubwoofVolume", "Label902", nullptr, "Label900", "演唱时超低音量",
     "Subwoofer while singing"},
    {"FeedbackMode", "Label903", nullptr, "Label900", "啸叫抑制", "Feedback suppression"},
    {"EchoDelayL", "Label1001", nullptr, "Label1000", "回声延时（左）", "Echo delay, left"},
    {"EchoDelayR", "Label1002", nullptr, "Label1000", "回声延时（右）", "Echo delay, right"},
    {"EchoRepat", "Label1003", nullptr, "Label1000", "回声重复", "Echo repeats"},
    {"ReverbDelay", "Label1004", nullptr, "Label1000", "混响时间", "Reverb time"},
    {"ReverbLevel", "Label1005", nullptr, "Label1000", "混响", "Reverb"},
    {"EchoLevel", "Label1006", nullptr, "Label1000", "回声", "Echo"},
    {"EffectLevel", "Label1007", nullptr, "Label1000", "效果总量", "Effects level"},
};

const ui::CaptionText* caption(const char* control) {
  for (const ui::CaptionText& c : ui::captionTable())
    if (std::strcmp(c.control, control) == 0) return &c;
  return nullptr;
}

// The caption without the colon and the spaces the window lays it out with.
QString plain(const char* text) {
  QString s = QString::fromUtf8(text).trimmed();
  while (s.endsWith(QChar(u'：')) || s.endsWith(QLatin1Char(':'))) s.chop(1);
  return s.trimmed();
}

QJsonObject bilingual(const char* control) {
  const ui::CaptionText* c = caption(control);
  // An empty object, not one with empty strings, lets settingGroups() recognise a missing caption
  // and write null.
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
  // A band has no caption of its own: MusicEQ3k3Hz gets the heading of Label400, a space and
  // 3.3kHz, in both languages.
  if (p->caption) return bilingual(p->caption);
  const QJsonObject heading = bilingual(p->group);
  const QString band = QString::fromLatin1(p->frequency);
  return {
      {QStringLiteral("zh"), heading[QStringLiteral("zh")].toString() + QLatin1Char(' ') + band},
      {QStringLiteral("en"), heading[QStringLiteral("en")].toString() + QLatin1Char(' ') + band}};
}

QJsonObject settingCaption(const QString& settingName) {
  const Placed* p = placed(settingName);
  if (!p) return {};
  return {{QStringLiteral("zh"), QString::fromUtf8(p->plainChinese)},
          {QStringLiteral("en"), QString::fromUtf8(p->plainEnglish)}};
}

QString settingGroup(const QString& settingName) {
  const Placed* p = placed(settingName);
  // Empty both for a top-row setting and for a name the table lacks, so the result does not tell
  // them apart.
  return p ? QString::fromLatin1(p->group) : QString();
}

QJsonArray settingGroups() {
  QJsonArray groups;
  // No row has "-" as its group, so the first row opens a group and close() has nothing to write
  // yet. That group collects MusicSelect, MusicVocal and MusicPitch and is written when
  // MusicEQ100Hz arrives with Label400.
  QString current = QStringLiteral("-");
  QJsonObject group;
  QJsonArray names;
  auto close = [&] {
    if (current == QLatin1String("-")) return;
    // The group takes its own copy of the array, so names goes in only when complete; later
    // appends would not show there.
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
  // The loop writes a group only when the next one begins, so the last, Label1000, is written
  // here.
  close();
  QJsonArray modes;
  for (int i = 0; i < 5; ++i)
    modes.append(bilingual(QStringLiteral("RunMode(%1)").arg(i).toLatin1()));
  // Built by hand because no row in kPlaced belongs to Label1100; for the same reason its settings
  // array is empty and settingGroup() never returns this id.
  groups.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("Label1100")},
                            {QStringLiteral("label"), bilingual("Label1100")},
                            {QStringLiteral("settings"), QJsonArray{}},
                            {QStringLiteral("modes"), modes},
                            {QStringLiteral("store"), bilingual("SaveMode")}});
  return groups;
}

}  // namespace hub
