#include "ctl/commands.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "ctl/ports.h"
#include "ctl/preset_files.h"
#include "ctl/session.h"
#include "link/catalogue.h"
#include "link/parameters.h"
#include "link/trace.h"
#include "platform/termination_signals.h"
#include "platform/whole_file.h"

namespace ctl {
namespace {

constexpr int kEffectModes = 5;

struct Change {
  const wire::Parameter* parameter;
  int value;
};

// NAME=VALUE... as value bytes, every one checked before anything is sent.
std::optional<QList<Change>> parseChanges(const Options& o, Console& console, int* status) {
  QList<Change> changes;
  for (const QString& argument : o.arguments) {
    const qsizetype eq = argument.indexOf(QLatin1Char('='));
    if (eq <= 0) {
      console.error(console.text(texts::kNotNameValue).arg(argument));
      *status = kUsage;
      return std::nullopt;
    }
    const QString name = argument.left(eq);
    const QString text = argument.mid(eq + 1);
    const wire::Parameter* p = wire::bySettingName(name);
    if (!p) {
      console.error(console.text(texts::kUnknownSetting).arg(name));
      *status = kRefused;
      return std::nullopt;
    }
    if (!wire::availableOn(*p, o.model)) {
      console.error(console.text(texts::kFiveChannelOnly).arg(wire::settingName(*p)));
      *status = kRefused;
      return std::nullopt;
    }
    const std::optional<int> v =
        o.raw ? wire::parseRawValue(*p, text) : wire::parseValue(*p, text, o.model);
    if (!v) {
      const QString accepted = o.raw ? wire::acceptedBytes(*p) : wire::acceptedValues(*p, o.model);
      console.error(console.text(texts::kValueRefused).arg(wire::settingName(*p), text, accepted));
      *status = kRefused;
      return std::nullopt;
    }
    changes.append({p, *v});
  }
  return changes;
}

// A volume that the command sets above the limit in force once the limits it sets are
// in place (in their order: a lower limit pulls the volume down with it). The processor
// would hold that volume at the limit, as the panel's slider cannot pass it: the whole
// command is refused before anything is sent.
std::optional<QString> heldVolume(const QList<Change>& changes, const Session& session,
                                  const Console& console) {
  for (const wire::VolumeLimit pair : wire::kVolumeLimits) {
    int volume = session.values()[pair.volume];
    int limit = session.values()[pair.limit];
    int requested = -1;
    for (const Change& c : changes) {
      if (c.parameter->number == pair.volume) {
        requested = c.value;
        volume = limit >= 0 ? std::min(c.value, limit) : c.value;
      } else if (c.parameter->number == pair.limit) {
        limit = c.value;
        if (volume >= 0) volume = std::min(volume, limit);
      }
    }
    if (requested < 0 || volume == requested) continue;
    return console.text(texts::kVolumeHeld)
        .arg(wire::settingName(*wire::byNumber(pair.volume)), QString::number(requested),
             wire::settingName(*wire::byNumber(pair.limit)), QString::number(limit),
             QString::number(volume));
  }
  return std::nullopt;
}

std::optional<int> effectMode(const Options& o, Console& console, int* status) {
  bool ok = false;
  const int n = o.arguments.value(0).toInt(&ok);
  if (ok && n >= 1 && n <= kEffectModes) return n;
  console.error(console.text(texts::kNoSuchMode).arg(o.arguments.value(0)));
  *status = kRefused;
  return std::nullopt;
}

QString shown(const Options& o, const wire::Parameter& p, int value) {
  if (value < 0) return QStringLiteral("?");
  return o.raw ? QString::number(value) : wire::valueText(p, value, o.model);
}

QString muteText(bool on) { return on ? QStringLiteral("ON") : QStringLiteral("OFF"); }

QJsonObject settingJson(const wire::Parameter& p, int value, wire::Model model) {
  if (value < 0)
    return {{QStringLiteral("byte"), QJsonValue()}, {QStringLiteral("text"), QJsonValue()}};
  return {{QStringLiteral("byte"), value},
          {QStringLiteral("text"), wire::valueText(p, value, model)}};
}

QString compact(const QJsonObject& o) {
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

void printSettings(const Options& o, const QString& port, const Session& s, Console& console) {
  if (o.json) {
    QJsonObject settings;
    for (const wire::Parameter& p : wire::catalogue())
      if (wire::isSetting(p) && wire::availableOn(p, o.model))
        settings.insert(wire::settingName(p), settingJson(p, s.values()[p.number], o.model));
    console.out(compact({{QStringLiteral("port"), port},
                         {QStringLiteral("model"), wire::modelName(o.model)},
                         {QStringLiteral("mute"), s.muted()},
                         {QStringLiteral("settings"), settings}}));
    return;
  }
  for (const wire::Parameter& p : wire::catalogue())
    if (wire::isSetting(p) && wire::availableOn(p, o.model))
      console.out(QStringLiteral("%1 %2")
                      .arg(wire::settingName(p), -18)
                      .arg(shown(o, p, s.values()[p.number])));
  console.out(QStringLiteral("%1 %2").arg(QStringLiteral("Mute"), -18).arg(muteText(s.muted())));
}

// The processor's report as preset file contents; nothing when it lacks a setting.
std::optional<QByteArray> presetFromReport(const Session& s, wire::Model model, Console& console) {
  std::array<int, presets::kRecordCount> stored{};
  for (int i = 0; i < presets::kRecordCount; ++i) {
    const presets::Record& r = presets::records()[i];
    int value = s.values()[r.parameter];
    // The stereo model has no surround mode and does not report it; the panel then
    // saves what its disabled options show, its offline default, the first option.
    if (value < 0 && !wire::availableOn(*wire::byNumber(r.parameter), model))
      value = wire::byNumber(r.parameter)->minByte;
    if (value < 0) {
      console.error(
          console.text(texts::kReportLacks).arg(wire::settingName(*wire::byNumber(r.parameter))));
      return std::nullopt;
    }
    stored[i] = presets::storedFromByte(r, value);
  }
  return presets::presetText(stored);
}

// Ctrl+C, a logout or kill reach whichever session is under way.
Session* currentSession = nullptr;

int speakToProcessor(const Options& o, Console& console) {
  // Everything the command was given is checked before the port is opened.
  int status = kDone;
  QList<Change> changes;
  std::array<int, presets::kRecordCount> preset{};
  int mode = 0;
  if (o.command == QLatin1String("set")) {
    const auto parsed = parseChanges(o, console, &status);
    if (!parsed) return status;
    changes = *parsed;
  } else if (o.command == QLatin1String("send")) {
    const auto values = readPreset(o.arguments[0], console);
    if (!values) return kRefused;
    preset = *values;
  } else if (o.command == QLatin1String("recall") || o.command == QLatin1String("store")) {
    const auto n = effectMode(o, console, &status);
    if (!n) return status;
    mode = *n;
  }

  std::optional<OpenPort> opened = openPort(o.port, console, &status);
  if (!opened) return status;
  std::unique_ptr<wire::FrameTrace> trace;
  std::unique_ptr<wire::TracedPort> traced;
  if (o.trace) {
    trace = std::make_unique<wire::FrameTrace>(
        [](const QString& line) {
          std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
          std::fflush(stderr);
        },
        o.model);
    traced = std::make_unique<wire::TracedPort>(*opened->port, *trace);
  }
  platform::SerialPort& port = traced ? static_cast<platform::SerialPort&>(*traced) : *opened->port;

  Session session(port, opened->name, o.model, console);
  currentSession = &session;
  status = session.connect();
  if (status == kDone) {
    const QString& c = o.command;
    if (c == QLatin1String("show")) {
      printSettings(o, opened->name, session, console);
    } else if (c == QLatin1String("set")) {
      if (const std::optional<QString> held = heldVolume(changes, session, console)) {
        console.error(*held);
        status = kRefused;
      } else {
        for (const Change& change : changes) {
          status = session.command(change.parameter->number, change.value);
          if (status != kDone) break;
        }
      }
    } else if (c == QLatin1String("send")) {
      status = session.download(preset, o.arguments[0]);
    } else if (c == QLatin1String("save")) {
      const std::optional<QByteArray> text = presetFromReport(session, o.model, console);
      if (!text) {
        status = kNoAnswer;
      } else if (const platform::WholeFileWrite w = platform::writeWholeFile(o.arguments[0], *text);
                 !w.written) {
        QString reason = w.reason.isEmpty() ? console.text(texts::kIncomplete) : w.reason;
        if (!w.untrustedLink.isEmpty())
          reason = console.text(texts::kUntrustedLink).arg(w.untrustedLink);
        console.error(console.text(texts::kCannotWrite).arg(o.arguments[0], reason));
        if (w.oldFileDamaged)
          console.error(console.text(texts::kOldFileDamaged).arg(o.arguments[0]));
        status = kRefused;
      }
    } else if (c == QLatin1String("recall")) {
      status = session.commandWithReport(wire::param::EffectModeRecall, mode - 1);
    } else if (c == QLatin1String("store")) {
      status = session.command(wire::param::EffectModeStore, mode - 1);
    } else if (c == QLatin1String("mute")) {
      status = session.command(wire::param::SystemCommand, wire::command::MuteToggle);
      if (status == kDone) console.out(QStringLiteral("Mute %1").arg(muteText(!session.muted())));
    } else if (c == QLatin1String("reset")) {
      status = session.commandWithReport(wire::param::SystemCommand, wire::command::Reset,
                                         Session::kLongAckWait);
    } else if (c == QLatin1String("store-init")) {
      status = session.command(wire::param::StoreInitialValues, 0, Session::kLongAckWait);
    } else if (c == QLatin1String("watch")) {
      status = session.watch([&](int parameter, int value) {
        if (parameter == wire::param::SystemCommand) {
          console.out(o.json ? compact({{QStringLiteral("Mute"), true}})
                             : QStringLiteral("Mute ON"));
          return;
        }
        const wire::Parameter& p = *wire::byNumber(parameter);
        if (o.json)
          console.out(compact({{wire::settingName(p), settingJson(p, value, o.model)}}));
        else
          console.out(QStringLiteral("%1 %2").arg(wire::settingName(p)).arg(shown(o, p, value)));
      });
    }
  }
  session.goOffline();
  currentSession = nullptr;
  if (status == kInterrupted) console.error(console.text(texts::kInterrupted));
  return status;
}

}  // namespace

int runCommand(const Options& o, Console& console) {
  if (o.command == QLatin1String("ports")) return listPorts(console, o.json);
  if (o.command == QLatin1String("check")) return checkFiles(o.arguments, console);
  platform::onTerminationSignal(QCoreApplication::instance(), [] {
    if (currentSession) currentSession->interrupt();
  });
  return speakToProcessor(o, console);
}

}  // namespace ctl
