#include "ctl/changes.h"

#include <QRegularExpression>
#include <algorithm>

#include "ctl/json_form.h"
#include "link/parameters.h"
#include "platform/closest_name.h"

namespace ctl {
namespace {

QStringList settingNames() {
  QStringList names;
  for (const wire::Parameter& p : wire::catalogue())
    if (wire::isSetting(p)) names << wire::settingName(p);
  return names;
}

// "+5", "-12": a signed count of steps.
std::optional<int> signedSteps(const QString& text) {
  // At most three digits keep toInt far from overflow. "+1000" therefore does not match and is no
  // count of steps.
  static const QRegularExpression form(QStringLiteral("^[+-][0-9]{1,3}$"));
  if (!form.match(text.trimmed()).hasMatch()) return std::nullopt;
  return text.trimmed().toInt();
}

// Whether the setting's own values are written with a sign, so that "+3" is a value
// ("+3dB") rather than a change.
bool signedValues(const wire::Parameter& p) { return p.format == wire::Format::DecibelText; }

// Finds the pair from either side, given the number of the volume or of its limit; nullptr means
// the setting belongs to no pair.
const wire::VolumeLimit* pairOf(int number) {
  for (const wire::VolumeLimit& pair : wire::kVolumeLimits)
    if (pair.volume == number || pair.limit == number) return &pair;
  return nullptr;
}

// A volume that the command sets above the limit in force once the limits it sets are
// in place (in their order: a lower limit pulls the volume down with it). The processor
// would hold that volume at the limit, as the panel's slider cannot pass it: the whole
// command is refused before anything is sent.
std::optional<QString> heldVolume(const QList<ResolvedChange>& changes,
                                  const std::array<int, 39>& reported, const Console& console) {
  // Each pair is replayed from the reported values, so the order of the changes decides. With
  // limit 60 and volume 50 reported, volume=70 then limit=80 is refused: the volume stops at 60
  // before the limit rises. limit=80 then volume=70 passes.
  for (const wire::VolumeLimit pair : wire::kVolumeLimits) {
    int volume = reported[pair.volume];
    int limit = reported[pair.limit];
    int requested = -1;
    for (const ResolvedChange& c : changes) {
      if (c.parameter->number == pair.volume) {
        requested = c.value;
        volume = limit >= 0 ? std::min(c.value, limit) : c.value;
      } else if (c.parameter->number == pair.limit) {
        limit = c.value;
        if (volume >= 0) volume = std::min(volume, limit);
      }
    }
    // A volume the command does not set itself may be pulled down by a new limit without a
    // refusal; only a requested value that would not survive counts.
    if (requested < 0 || volume == requested) continue;
    return console.text(texts::kVolumeHeld)
        .arg(wire::settingName(*wire::byNumber(pair.volume)), QString::number(requested),
             wire::settingName(*wire::byNumber(pair.limit)), QString::number(limit),
             QString::number(volume));
  }
  return std::nullopt;
}

}  // namespace

std::optional<QList<Change>> parseChanges(const QStringList& arguments, bool raw, wire::Model model,
                                          Console& console, int* status) {
  QList<Change> changes;
  for (const QString& argument : arguments) {
    const qsizetype eq = argument.indexOf(QLatin1Char('='));
    if (eq <= 0) {
      console.error(errors::kUsage.code, console.text(texts::kNotNameValue).arg(argument));
      *status = kUsage;
      return std::nullopt;
    }
    // NAME+=N, NAME-=N
    const QChar before = argument[eq - 1];
    const bool operatorForm = eq > 1 && (before == QLatin1Char('+') || before == QLatin1Char('-'));
    const QString name = argument.left(operatorForm ? eq - 1 : eq);
    QString text = argument.mid(eq + 1);
    const wire::Parameter* p = wire::bySettingName(name);
    if (!p) {
      const QString near = platform::closestName(name, settingNames());
      console.error(errors::kUnknownSetting.code,
                    near.isEmpty() ? console.text(texts::kUnknownSetting).arg(name)
                                   : console.text(texts::kUnknownSettingNear).arg(name, near));
      *status = kUsage;
      return std::nullopt;
    }
    if (!wire::availableOn(*p, model)) {
      console.error(errors::kNotOnModel.code,
                    console.text(texts::kFiveChannelOnly).arg(wire::settingName(*p)));
      *status = kRefused;
      return std::nullopt;
    }
    const QString accepted = raw ? wire::acceptedBytes(*p) : wire::acceptedValues(*p, model);
    Change change{p, 0, false, 0, argument};
    std::optional<int> steps;
    if (operatorForm) {
      if (!text.startsWith(QLatin1Char('+')) && !text.startsWith(QLatin1Char('-')))
        text.prepend(before);
      else
        text.clear();  // "+=-3": no such form
      steps = signedSteps(text);
    } else if (raw || !signedValues(*p)) {
      steps = signedSteps(text);
    }
    if (steps || operatorForm) {
      if (p->kind != wire::Kind::Continuous) {
        console.error(errors::kValueRefused.code,
                      console.text(texts::kNotRelative)
                          .arg(wire::settingName(*p), argument.mid(eq + 1), accepted));
        *status = kRefused;
        return std::nullopt;
      }
      if (!steps) {
        console.error(errors::kValueRefused.code,
                      console.text(texts::kValueRefused)
                          .arg(wire::settingName(*p), argument.mid(eq + 1), accepted));
        *status = kRefused;
        return std::nullopt;
      }
      change.relative = true;
      change.delta = *steps;
      changes.append(change);
      continue;
    }
    const std::optional<int> v =
        raw ? wire::parseRawValue(*p, text) : wire::parseValue(*p, text, model);
    if (!v) {
      console.error(errors::kValueRefused.code,
                    console.text(texts::kValueRefused).arg(wire::settingName(*p), text, accepted));
      *status = kRefused;
      return std::nullopt;
    }
    change.value = *v;
    changes.append(change);
  }
  return changes;
}

QList<int> neededValues(const QList<Change>& changes) {
  QList<int> needed;
  for (const Change& c : changes) {
    if (c.relative) needed << c.parameter->number;
    if (const wire::VolumeLimit* pair = pairOf(c.parameter->number))
      needed << pair->volume << pair->limit;
  }
  // unique drops only neighbouring duplicates, hence the sort. A relative change of a volume lists
  // that volume twice, and its limit may come up again.
  std::sort(needed.begin(), needed.end());
  needed.erase(std::unique(needed.begin(), needed.end()), needed.end());
  return needed;
}

std::optional<QList<ResolvedChange>> resolveChanges(const QList<Change>& changes,
                                                    const std::array<int, 39>& reported,
                                                    Console& console, int* status) {
  for (const int number : neededValues(changes)) {
    if (reported[number] >= 0) continue;
    console.error(
        errors::kReportLacks.code,
        console.text(texts::kReportLacks).arg(wire::settingName(*wire::byNumber(number))));
    *status = kNoAnswer;
    return std::nullopt;
  }
  // The settings as the processor will hold them after each change, in order.
  std::array<int, 39> state = reported;
  QList<ResolvedChange> resolved;
  for (const Change& c : changes) {
    const wire::Parameter& p = *c.parameter;
    ResolvedChange r{&p, c.value, {}};
    if (c.relative) {
      const int wanted = state[p.number] + c.delta;
      r.value = std::clamp(wanted, int(p.minByte), int(p.maxByte));
      const Text* held = nullptr;
      const char* code = nullptr;
      QString by;
      if (wanted > p.maxByte) {
        held = &texts::kHeldAtTop;
        code = errors::kHeldAtTop.code;
      } else if (wanted < p.minByte) {
        held = &texts::kHeldAtBottom;
        code = errors::kHeldAtBottom.code;
      }
      for (const wire::VolumeLimit pair : wire::kVolumeLimits) {
        if (pair.volume != p.number || state[pair.limit] < 0 || r.value <= state[pair.limit])
          continue;
        r.value = state[pair.limit];
        held = &texts::kHeldAtLimit;
        code = errors::kHeldAtLimit.code;
        by = wire::settingName(*wire::byNumber(pair.limit));
      }
      if (held) {
        const QString shown = wire::valueText(p, r.value, wire::Model::FiveChannel);
        QString message = console.text(*held).arg(c.written, shown);
        if (!by.isEmpty()) message = message.arg(by);
        console.note(message);
        r.held = json::reason(QString::fromLatin1(code), message);
      }
    }
    state[p.number] = r.value;
    for (const wire::VolumeLimit pair : wire::kVolumeLimits)
      if (pair.limit == p.number && state[pair.volume] >= 0)
        state[pair.volume] = std::min(state[pair.volume], r.value);
    resolved.append(r);
  }
  if (const std::optional<QString> held = heldVolume(resolved, reported, console)) {
    console.error(errors::kAboveLimit.code, *held);
    *status = kRefused;
    return std::nullopt;
  }
  return resolved;
}

}  // namespace ctl
