/*
 * Turns a setting's value byte into text and text back into a byte, for one processor model at a
 * time. Only the forward direction has rules of its own: valueText renders a byte, and parseValue
 * finds a byte by rendering the candidates and comparing, so a changed caption or display text
 * changes what is accepted too. sendable is the common gate of both parsers and of both
 * accepted-value messages. Nothing here keeps state; the parameter's byte range, kind and format
 * drive the choices.
 */
#include "link/setting_text.h"

#include "link/parameters.h"

namespace wire {
namespace {

constexpr int kCentreKey = 5;       // MusicPitch's unshifted key
constexpr int kAutoInputIndex = 4;  // MusicSelect's Auto button
constexpr int kAutoInputValue = 5;  // the byte it sends
// A mask, not an index: the sent byte 5 is binary 101, so it carries this bit as well.
constexpr int kAutoInputBit = 4;    // and the bit a report sets for it

QStringList latin(std::initializer_list<const char*> texts) {
  QStringList list;
  for (const char* t : texts) list << QString::fromLatin1(t);
  return list;
}

// The text the display shows, or the caption of the selected button.
QString selectorText(const Parameter& p, int v, Model model) {
  const QStringList captions = buttonCaptions(p, model);
  int index = v;
  if (p.number == param::MusicSelect) {
    // Higher bits of a report are dropped before the lookup: 13 becomes 5, has the Auto bit and
    // selects index 4, while 10 becomes 2 and selects the third input. The index therefore stays
    // within the five captions.
    v &= 7;
    index = (v & kAutoInputBit) ? kAutoInputIndex : (v & 3);
  }
  // This key's caption is empty, so without this case the value would read as blank, and
  // parseValue, which refuses blank text, could never reach byte 5.
  if (p.number == param::MusicPitch && index == kCentreKey) return QStringLiteral("0");
  if (index >= 0 && index < captions.size()) return captions[index];
  return QString::number(v);
}

QString folded(QStringView text) {
  QString s = text.trimmed().toString().toLower();
  s.remove(QLatin1Char(' '));
  return s;
}

// Every spelling of a value that parseValue takes, folded.
QStringList spellings(const Parameter& p, int v, Model model) {
  // Folding comes first, so the suffixes cut below are lower case and have no space before them.
  const QString shown = folded(valueText(p, v, model));
  QStringList list{shown};
  switch (p.format) {
    case Format::DecibelText: {
      QString bare = shown;
      bare.chop(2);  // "dB"
      list << bare;
      // "+3db" yields four spellings: "+3db", "+3", "3" and "3db". A negative gain keeps its sign,
      // or it would be taken for the positive one.
      if (bare.startsWith(QLatin1Char('+'))) list << bare.mid(1) << shown.mid(1);
      break;
    }
    case Format::HzText:
      list << shown.chopped(2);
      break;
    case Format::AutoLevelText:
      if (v == 0) list << QStringLiteral("0");
      break;
    default:
      break;
  }
  return list;
}

}  // namespace

std::optional<Model> modelFromName(QStringView name) {
  const QString n = name.trimmed().toString().toLower();
  if (n == QLatin1String("zq-4")) return Model::FiveChannel;
  if (n == QLatin1String("zq-5100")) return Model::Stereo;
  return std::nullopt;
}

QString modelName(Model model) {
  return model == Model::FiveChannel ? QStringLiteral("zq-4") : QStringLiteral("zq-5100");
}

bool isSetting(const Parameter& p) { return p.kind != Kind::Command; }

bool availableOn(const Parameter& p, Model model) {
  if (model == Model::FiveChannel) return true;
  return p.number != param::CenterVolume && p.number != param::SurroundVolume &&
         p.number != param::SurroundMode;
}

QString settingName(const Parameter& p) {
  if (p.number == param::SurroundMode) return QStringLiteral("SurroundMode");
  return QString::fromLatin1(p.name);
}

const Parameter* bySettingName(QStringView name) {
  for (const Parameter& p : catalogue()) {
    if (isSetting(p) && settingName(p).compare(name.trimmed(), Qt::CaseInsensitive) == 0) return &p;
  }
  return nullptr;
}

QStringList buttonCaptions(const Parameter& p, Model model) {
  switch (p.number) {
    case param::MusicPitch:
      return latin({"b5", "b4", "b3", "b2", "b1", "", "#1", "#2", "#3", "#4", "#5"});
    case param::MusicVocal:
      return latin({"L+R", "L+L", "R+R", "L-R"});
    case param::MusicSelect:
      return model == Model::FiveChannel ? latin({"CD", "BGM", "VCR", "DVD", "Auto"})
                                         : latin({"DIG", "CD", "BGM", "DVD", "Auto"});
    case param::SurroundMode:
      return latin({"L/R", "L-R"});
    case param::FeedbackMode:
      return latin({"OFF", "1", "2", "3"});
    default:
      return {};
  }
}

int buttonValue(const Parameter& p, int index) {
  // The reverse of selectorText's lookup: button index 4 sends byte 5, and byte 5 reads back as
  // index 4. The index is not range-checked.
  if (p.number == param::MusicSelect && index == kAutoInputIndex) return kAutoInputValue;
  return index;
}

bool sendable(const Parameter& p, int v) {
  if (v < p.minByte || v > p.maxByte) return false;
  if (p.number == param::MusicSelect) return v != kAutoInputIndex;  // Auto sends 5, never 4
  return true;
}

QString valueText(const Parameter& p, int v, Model model) {
  // The kind is tested before the format, so a selector gets its caption whatever format it has.
  if (p.kind == Kind::Selector) return selectorText(p, v, model);
  if (p.format == Format::None) return QString::number(v);
  return displayText(p, v);
}

std::optional<int> parseValue(const Parameter& p, QStringView text, Model model) {
  if (!isSetting(p)) return std::nullopt;
  const QString wanted = folded(text);
  if (wanted.isEmpty()) return std::nullopt;
  for (int v = p.minByte; v <= p.maxByte; ++v) {
    // The lowest matching byte wins. For MusicSelect both 4 and 5 read "Auto"; sendable rules out
    // 4, so "auto" gives 5.
    if (sendable(p, v) && spellings(p, v, model).contains(wanted)) return v;
  }
  return std::nullopt;
}

std::optional<int> parseRawValue(const Parameter& p, QStringView text) {
  const QStringView t = text.trimmed();
  // Three digits hold any byte and keep toInt from overflowing; "007" is taken as 7, "0007" is
  // refused.
  if (t.isEmpty() || t.size() > 3) return std::nullopt;
  for (QChar c : t)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
  const int v = t.toInt();
  if (!isSetting(p) || !sendable(p, v)) return std::nullopt;
  return v;
}

QString acceptedValues(const Parameter& p, Model model) {
  if (p.kind == Kind::Selector) {
    QStringList texts;
    for (int v = p.minByte; v <= p.maxByte; ++v)
      if (sendable(p, v)) texts << valueText(p, v, model);
    return texts.join(QStringLiteral(", "));
  }
  return QStringLiteral("%1 .. %2")
      .arg(valueText(p, p.minByte, model), valueText(p, p.maxByte, model));
}

QString acceptedBytes(const Parameter& p) {
  // Runs of sendable bytes, "a .. b" each.
  QStringList runs;
  for (int v = p.minByte; v <= p.maxByte; ++v) {
    if (!sendable(p, v)) continue;
    int last = v;
    while (last < p.maxByte && sendable(p, last + 1)) ++last;
    runs << (last == v ? QString::number(v) : QStringLiteral("%1 .. %2").arg(v).arg(last));
    // Continues after the run: with bytes 0 to 5 and 4 not sendable, the first run ends at 3, 4 is
    // skipped and 5 stands alone, giving "0 .. 3, 5".
    v = last;
  }
  return runs.join(QStringLiteral(", "));
}

}  // namespace wire
