/*
 * Runs one command as requests to a hub and turns the answers into printed lines, a JSON result
 * and an exit status. runThroughHub reads the token first, then branches: ports and watch do their
 * own printing, while the other commands go through speak. speak checks changes or a preset file
 * locally, looks up the device, and stops if the hub gives a reason for its being offline. It then
 * answers show, get and save from the settings that lookup brought, and sends a further request
 * for the other commands. The result object fills up along the way, and runThroughHub prints it in
 * JSON mode, after a failure too.
 */
#include "ctl/hub_commands.h"

#include <QJsonArray>
#include <array>
#include <cstdio>

#include "ctl/changes.h"
#include "ctl/hub_client.h"
#include "ctl/hub_watch.h"
#include "ctl/json_form.h"
#include "ctl/preset_files.h"
#include "ctl/setting_lines.h"
#include "link/catalogue.h"
#include "link/parameters.h"
#include "platform/whole_file.h"
#include "presets/preset_format.h"

namespace ctl {
namespace {

// Lists the hub's devices without picking one, so the options' device and model play no part. An
// answer without a "devices" array counts as an empty list and still ends in kDone.
int ports(const Options& o, HubClient& hub, Console& console) {
  const HubAnswer a = hub.call("GET", QStringLiteral("/devices"));
  if (a.status != 200) return hub.failure(a);
  const QJsonArray devices = a.body.value(QStringLiteral("devices")).toArray();
  if (o.json) {
    QJsonObject r = json::head(QStringLiteral("ports"));
    r.insert(QStringLiteral("hub"), o.hub);
    // The array goes out as the hub sent it, so the JSON form keeps fields that the text form does
    // not show.
    r.insert(QStringLiteral("devices"), devices);
    console.out(json::line(r));
    return kDone;
  }
  for (const QJsonValue& d : devices) {
    const QJsonObject x = d.toObject();
    // A negative width pads on the right. A longer value is not cut: an id of 15 characters pushes
    // the later columns 3 places along.
    QString line = QStringLiteral("%1 %2 %3 %4")
                       .arg(x.value(QStringLiteral("id")).toString(), -12)
                       .arg(x.value(QStringLiteral("model")).toString(), -8)
                       .arg(x.value(QStringLiteral("line")).toString(), -10)
                       .arg(x.value(QStringLiteral("port")).toString());
    // Why a room is not online, on the next line.
    if (const QJsonValue why = x.value(QStringLiteral("reason")); why.isObject())
      line += QStringLiteral("\n             ") + why[QStringLiteral("message")].toString();
    console.out(line);
  }
  return kDone;
}

// Carries out one command on one device and returns its exit status. Fields go into `result` as
// they become known, so an early return still leaves the caller what was gathered. findHubDevice
// may fill in o.model, so the checks of what a model has must come after it.
int speak(Options& o, HubClient& hub, Console& console, QJsonObject& result) {
  // The changes are checked before anything is asked of the hub.
  int status = kDone;
  QList<Change> changes;
  if (o.command == QLatin1String("set")) {
    // The model here is still the one given in the options, since the device has not been looked
    // up. The current values come in later, in resolveChanges.
    const auto parsed = parseChanges(o.arguments, o.raw, o.model, console, &status);
    if (!parsed) return status;
    changes = *parsed;
  }
  // A preset file is read and checked as on a port, before the hub is asked anything.
  std::optional<std::array<int, presets::kRecordCount>> preset;
  if (o.command == QLatin1String("send")) {
    preset = readPreset(o.arguments[0], console);
    if (!preset) return kRefused;
  }
  HubDevice d;
  if (const int failed = findHubDevice(o, hub, console, &d)) return failed;
  const QString& device = d.path;
  // Set before the offline check, so that the result of a failure names the device too.
  result.insert(QStringLiteral("port"),
                QJsonObject{{QStringLiteral("hub"), o.hub}, {QStringLiteral("device"), d.id}});
  // A room that is not online says why, as the hub tells it, rather than what its
  // missing values lack.
  if (const QJsonValue why = d.detail.value(QStringLiteral("reason")); why.isObject()) {
    result.insert(QStringLiteral("reason"), why);
    console.error("device_offline", console.text(texts::kHubDeviceOffline)
                                        .arg(d.id, why[QStringLiteral("message")].toString()));
    return kNoAnswer;
  }
  const QJsonObject settings = d.detail.value(QStringLiteral("settings")).toObject();
  // These values are read once and serve the whole command; nothing below fetches them again. A -1
  // marks a value the hub lacks, so it must be tested for before a value is used as a byte.
  const HubValues values = hubValues(settings);
  const QJsonValue mute = settings.value(kMuteName);
  // Kept as a raw JSON value: when the hub leaves it out it stays undefined, and
  // QJsonObject::insert then adds no key, where a bool would claim false.
  const QJsonValue muteKnown = d.detail.value(QStringLiteral("muteKnown"));
  const QString& c = o.command;

  if (c == QLatin1String("show")) {
    QJsonArray list;
    for (const wire::Parameter& p : wire::catalogue()) {
      if (!wire::isSetting(p) || !wire::availableOn(p, o.model)) continue;
      list.append(json::setting(p, values[p.number], o.model));
      if (!o.json) console.out(settingLine(o, p, values[p.number]));
    }
    result.insert(QStringLiteral("mute"), mute.toBool());
    result.insert(QStringLiteral("muteKnown"), muteKnown);
    result.insert(QStringLiteral("settings"), list);
    if (!o.json) console.out(muteLine(mute.toBool()));
    return kDone;
  }
  if (c == QLatin1String("get")) {
    QJsonArray list;
    // Text is held back until all the names have passed. With a good first name and an unknown
    // second one, only the error is printed.
    QStringList lines;
    for (const QString& name : o.arguments) {
      if (name.compare(kMuteName, Qt::CaseInsensitive) == 0) {
        // toBool() gives false for a missing value, which would pass for "not muted", so the type
        // is tested first.
        if (!mute.isBool()) {
          console.error(codes::kReportLacks, console.text(texts::kReportLacks).arg(kMuteName));
          return kNoAnswer;
        }
        result.insert(QStringLiteral("mute"), mute.toBool());
        result.insert(QStringLiteral("muteKnown"), muteKnown);
        lines << muteLine(mute.toBool());
        continue;
      }
      const wire::Parameter* p = wire::bySettingName(name);
      if (!p) {
        console.error(codes::kUnknownSetting, console.text(texts::kUnknownSetting).arg(name));
        return kUsage;
      }
      // Tested before the value: a setting the model lacks may well be -1 too, and would otherwise
      // be reported as missing from the report.
      if (!wire::availableOn(*p, o.model)) {
        console.error(codes::kFiveChannelOnly,
                      console.text(texts::kFiveChannelOnly).arg(wire::settingName(*p)));
        return kRefused;
      }
      if (values[p->number] < 0) {
        console.error(codes::kReportLacks,
                      console.text(texts::kReportLacks).arg(wire::settingName(*p)));
        return kNoAnswer;
      }
      list.append(json::setting(*p, values[p->number], o.model));
      lines << settingLine(o, *p, values[p->number]);
    }
    result.insert(QStringLiteral("settings"), list);
    if (!o.json)
      for (const QString& l : lines) console.out(l);
    return kDone;
  }
  if (c == QLatin1String("set")) {
    const auto resolved = resolveChanges(changes, values, console, &status);
    if (!resolved) return status;
    QJsonArray list;
    // One request for each change, in order, stopping at the first failure. If the second of three
    // is refused, the first stays in force, the third is not sent, and the result lists the first
    // alone beside the failure's status.
    for (const ResolvedChange& change : *resolved) {
      const HubAnswer a = hub.call(
          "PUT", device + QStringLiteral("/settings/") + wire::settingName(*change.parameter),
          {{QStringLiteral("byte"), change.value}});
      if (a.status != 200) {
        status = hub.failure(a);
        break;
      }
      // The value listed is the one that was sent, not one read back from the answer.
      QJsonObject s = json::setting(*change.parameter, change.value, o.model);
      if (!change.held.isEmpty()) s.insert(QStringLiteral("held"), change.held);
      list.append(s);
    }
    result.insert(QStringLiteral("settings"), list);
    return status;
  }
  if (c == QLatin1String("mute")) {
    // No word means toggle, and the case of the letters does not matter.
    const QString word = o.arguments.value(0, QStringLiteral("toggle")).toLower();
    if (word != QLatin1String("on") && word != QLatin1String("off") &&
        word != QLatin1String("toggle")) {
      console.error(codes::kUsage,
                    console.text(texts::kArguments).arg(c, console.text(texts::kMuteWord)));
      return kUsage;
    }
    // A toggle needs a known starting point: a missing value read as false would always turn into
    // "on".
    if (!mute.isBool()) {
      console.error(codes::kReportLacks, console.text(texts::kReportLacks).arg(kMuteName));
      return kNoAnswer;
    }
    const bool now = mute.toBool();
    const bool wanted = word == QLatin1String("toggle") ? !now : word == QLatin1String("on");
    // On or off is the hub's to decide: a muted processor may have been unmuted on its
    // own panel, which the hub makes sure of before it toggles or not.
    QJsonValue known = muteKnown;
    if (wanted != now || word != QLatin1String("toggle")) {
      const HubAnswer a =
          hub.call("PUT", device + QStringLiteral("/mute"), {{QStringLiteral("on"), wanted}});
      if (a.status != 200) return hub.failure(a);
      known = a.body.value(QStringLiteral("known"));
    }
    result.insert(QStringLiteral("mute"), wanted);
    result.insert(QStringLiteral("muteKnown"), known);
    // Compares with the state the hub first gave, and does not say whether a request was made.
    // "on" for a device already muted asks the hub and still gives false.
    result.insert(QStringLiteral("sent"), wanted != now);
    if (!o.json) console.out(QStringLiteral("Mute %1").arg(muteText(wanted)));
    return kDone;
  }
  if (c == QLatin1String("recall") || c == QLatin1String("store")) {
    bool ok = false;
    const int n = o.arguments.value(0).toInt(&ok);
    if (!ok || n < 1 || n > 5) {
      console.error(codes::kNoSuchMode, console.text(texts::kNoSuchMode).arg(o.arguments.value(0)));
      // Text that is no number, or a missing argument, is a usage error; a number outside 1 to 5,
      // such as 7, is refused.
      return ok ? kRefused : kUsage;
    }
    result.insert(QStringLiteral("mode"), n);
    // The command word is itself the last part of the path, so recalling mode 3 posts to
    // /effect-modes/3/recall.
    const HubAnswer a =
        hub.call("POST", device + QStringLiteral("/effect-modes/%1/%2").arg(n).arg(c));
    return a.status == 200 ? kDone : hub.failure(a);
  }
  if (c == QLatin1String("send")) {
    // The file's values as the panel writes them, which the hub checks again.
    result.insert(QStringLiteral("file"), o.arguments[0]);
    const HubAnswer a = hub.send("POST", device + QStringLiteral("/preset"),
                                 presets::presetText(*preset), "text/plain; charset=us-ascii");
    return a.status == 200 ? kDone : hub.failure(a);
  }
  if (c == QLatin1String("save")) {
    // The preset file as on a port: the settings the hub follows, in the panel's format.
    std::array<int, presets::kRecordCount> stored{};
    // `stored` follows the order of presets::records(), not parameter numbers; r.parameter links
    // the two. Each byte is converted to the form the preset file holds.
    for (int i = 0; i < presets::kRecordCount; ++i) {
      const presets::Record& r = presets::records()[i];
      int value = values[r.parameter];
      // The stereo model has no surround mode; the panel then saves its first option.
      if (value < 0 && !wire::availableOn(*wire::byNumber(r.parameter), o.model))
        value = wire::byNumber(r.parameter)->minByte;
      if (value < 0) {
        console.error(
            codes::kReportLacks,
            console.text(texts::kReportLacks).arg(wire::settingName(*wire::byNumber(r.parameter))));
        return kNoAnswer;
      }
      stored[i] = presets::storedFromByte(r, value);
    }
    const QByteArray text = presets::presetText(stored);
    const QString& path = o.arguments[0];
    result.insert(QStringLiteral("file"), path);
    // "-" means standard output. In JSON mode the text goes inside the result object instead, as
    // raw preset lines would break up the JSON there.
    if (path == QLatin1String("-")) {
      if (o.json)
        result.insert(QStringLiteral("preset"), QString::fromLatin1(text));
      else if (std::fwrite(text.constData(), 1, size_t(text.size()), stdout) != size_t(text.size()))
        return kRefused;
      std::fflush(stdout);
      return kDone;
    }
    const platform::WholeFileWrite w = platform::writeWholeFile(path, text);
    if (w.written) return kDone;
    // An untrusted link takes precedence over the system's reason, and an empty reason falls back
    // to the text for an incomplete write.
    QString reason = w.reason.isEmpty() ? console.text(texts::kIncomplete) : w.reason;
    if (!w.untrustedLink.isEmpty())
      reason = console.text(texts::kUntrustedLink).arg(w.untrustedLink);
    console.error(codes::kCannotWrite, console.text(texts::kCannotWrite).arg(path, reason));
    return kRefused;
  }
  // reset, store-init
  const HubAnswer a = hub.call(
      "POST", device + (c == QLatin1String("reset") ? QStringLiteral("/reset")
                                                    : QStringLiteral("/store-initial-values")));
  return a.status == 200 ? kDone : hub.failure(a);
}

}  // namespace

int runThroughHub(const Options& options, Console& console) {
  // A copy, because findHubDevice writes the model into the options. HubClient keeps a reference
  // to its options, so the copy must be declared before the client and outlive it.
  Options o = options;
  HubClient hub(o, console);
  int status = kDone;
  if (!hub.readToken(&status)) return status;
  // ports prints its own JSON object and so skips the result line below; a failed listing leaves
  // just its message and status.
  if (o.command == QLatin1String("ports")) return ports(o, hub, console);
  if (o.command == QLatin1String("watch")) {
    // A watch prints its changes as they come; a result only when it fails.
    status = watchThroughHub(o, hub, console);
    if (status != kDone && o.json)
      console.out(json::line(json::result(o.command, o.model, status, console, {})));
    return status;
  }
  QJsonObject result;
  status = speak(o, hub, console, result);
  // Runs after speak, so o.model is the model found on the hub where the options gave none.
  if (o.json) console.out(json::line(json::result(o.command, o.model, status, console, result)));
  return status;
}

}  // namespace ctl
