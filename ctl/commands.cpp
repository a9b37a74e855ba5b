/*
 * Takes one parsed command from its options to an exit status and, with --json, one result object.
 * A command for the processor passes through fixed stages: a hub room is settled first, the
 * arguments become a Plan, the port is opened, the session connects, the command does its work and
 * the session goes offline. A stage that fails supplies the status and ends the command, so
 * arguments the plan refuses never open the port. The command functions read the values the
 * session holds and add their part to a shared QJsonObject. A pointer to the running session lets
 * a termination signal interrupt it.
 */
#include "ctl/commands.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <algorithm>
#include <cstdio>

#include "ctl/changes.h"
#include "ctl/connection.h"
#include "ctl/hub_rooms.h"
#include "ctl/hub_socket.h"
#include "ctl/hub_watch.h"
#include "ctl/json_form.h"
#include "ctl/preset_files.h"
#include "ctl/setting_lines.h"
#include "ctl/watch.h"
#include "link/catalogue.h"
#include "link/parameters.h"
#include "platform/closest_name.h"
#include "platform/termination_signals.h"
#include "platform/whole_file.h"

namespace ctl {
namespace {

// Modes are 1 to 5 on the command line, while the value sent for them is one less, 0 to 4.
constexpr int kEffectModes = 5;

// Toggle can be turned into on or off only once the session knows the present state, so the wish
// is kept as given until mute() runs.
enum class MuteWanted { Toggle, On, Off };

// What a command was given, checked before the port is opened.
struct Plan {
  // Only the fields of the command at hand are filled; the others keep their defaults and are not
  // read.
  QList<Change> changes;                            // set
  // A null entry keeps Mute's place in the order asked, so get() has to test for it before it uses
  // the pointer.
  QList<const wire::Parameter*> names;              // get (nullptr: Mute)
  std::array<int, presets::kRecordCount> preset{};  // send
  // Counted from 1, as typed; speakToProcessor() subtracts 1 when it sends.
  int mode = 0;                                     // recall, store
  MuteWanted mute = MuteWanted::Toggle;             // mute
};

// On failure the message has been given and *status set, so the caller only returns. "7" is a
// number outside 1 to 5 and gives kRefused; "two", or no argument at all, fails in toInt() and
// gives kUsage.
std::optional<int> effectMode(const Options& o, Console& console, int* status) {
  // value(0) gives an empty string when there is no argument, and the const reference keeps that
  // temporary alive to the end of the function.
  const QString& text = o.arguments.value(0);
  bool ok = false;
  const int n = text.toInt(&ok);
  if (ok && n >= 1 && n <= kEffectModes) return n;
  console.error(errors::kNoSuchMode.code, console.text(texts::kNoSuchMode).arg(text));
  // A number that names no mode is refused; anything else is no number at all.
  *status = ok ? kRefused : kUsage;
  return std::nullopt;
}

// Keeps the order typed and any repeated name. The first bad name ends the command, so the good
// names before it are not answered either.
std::optional<QList<const wire::Parameter*>> settingNames(const Options& o, Console& console,
                                                          int* status) {
  QList<const wire::Parameter*> names;
  // Used only to suggest a near name. Mute is added by hand, and the settings are not filtered by
  // model.
  QStringList known{kMuteName};
  for (const wire::Parameter& p : wire::catalogue())
    if (wire::isSetting(p)) known << wire::settingName(p);
  for (const QString& name : o.arguments) {
    // Tested before the lookup because null has two meanings here: from bySettingName() it is an
    // unknown name, in the list it is Mute.
    if (name.compare(kMuteName, Qt::CaseInsensitive) == 0) {
      names << nullptr;
      continue;
    }
    const wire::Parameter* p = wire::bySettingName(name);
    if (!p) {
      const QString near = platform::closestName(name, known);
      console.error(errors::kUnknownSetting.code,
                    near.isEmpty() ? console.text(texts::kUnknownSetting).arg(name)
                                   : console.text(texts::kUnknownSettingNear).arg(name, near));
      *status = kUsage;
      return std::nullopt;
    }
    // The name exists but this model lacks the setting, hence kRefused and not kUsage.
    if (!wire::availableOn(*p, o.model)) {
      console.error(errors::kNotOnModel.code,
                    console.text(texts::kFiveChannelOnly).arg(wire::settingName(*p)));
      *status = kRefused;
      return std::nullopt;
    }
    names << p;
  }
  return names;
}

// Needs the final o.model, which a hub room may have changed, because names are checked against
// it. Commands without a branch here, such as show, save and reset, get a default plan. An empty
// result makes the caller return *status, so each failing branch must set it or call something
// that does.
std::optional<Plan> makePlan(const Options& o, Console& console, int* status) {
  Plan plan;
  const QString& c = o.command;
  if (c == QLatin1String("set")) {
    const auto changes = parseChanges(o.arguments, o.raw, o.model, console, status);
    if (!changes) return std::nullopt;
    plan.changes = *changes;
  } else if (c == QLatin1String("get")) {
    const auto names = settingNames(o, console, status);
    if (!names) return std::nullopt;
    plan.names = *names;
  } else if (c == QLatin1String("send")) {
    // The preset is read in full before the port is opened. readPreset() takes no status, so it is
    // set here. Unlike value(0), arguments[0] needs the argument to be there.
    const auto values = readPreset(o.arguments[0], console);
    if (!values) {
      *status = kRefused;
      return std::nullopt;
    }
    plan.preset = *values;
  } else if (c == QLatin1String("recall") || c == QLatin1String("store")) {
    const auto n = effectMode(o, console, status);
    if (!n) return std::nullopt;
    plan.mode = *n;
  } else if (c == QLatin1String("mute")) {
    // No word means toggle, and case does not matter: "ON" is taken as on.
    const QString word = o.arguments.value(0, QStringLiteral("toggle")).toLower();
    if (word == QLatin1String("on")) {
      plan.mute = MuteWanted::On;
    } else if (word == QLatin1String("off")) {
      plan.mute = MuteWanted::Off;
    } else if (word != QLatin1String("toggle")) {
      console.error(errors::kUsage.code,
                    console.text(texts::kArguments).arg(c, console.text(texts::kMuteWord)));
      *status = kUsage;
      return std::nullopt;
    }
  }
  return plan;
}

// The processor's report as preset file contents; nothing when it lacks a setting.
std::optional<QByteArray> presetFromReport(const Session& s, wire::Model model, Console& console) {
  // Indexed by the order of presets::records(), not by parameter number; r.parameter leads from
  // one to the other.
  std::array<int, presets::kRecordCount> stored{};
  for (int i = 0; i < presets::kRecordCount; ++i) {
    const presets::Record& r = presets::records()[i];
    int value = s.values()[r.parameter];
    // The stereo model has no surround mode and does not report it; the panel then
    // saves what its disabled options show, its offline default, the first option.
    if (value < 0 && !wire::availableOn(*wire::byNumber(r.parameter), model))
      value = wire::byNumber(r.parameter)->minByte;
    // Still below 0 after the fallback: the model has this setting but the report did not give it.
    // No partial preset is made.
    if (value < 0) {
      console.error(
          errors::kReportLacks.code,
          console.text(texts::kReportLacks).arg(wire::settingName(*wire::byNumber(r.parameter))));
      return std::nullopt;
    }
    // The session holds value bytes and a preset holds stored numbers, so each value is converted,
    // the fallback's minByte included.
    stored[i] = presets::storedFromByte(r, value);
  }
  return presets::presetText(stored);
}

// The text is complete before the destination is touched, so a report that lacks a setting leaves
// an existing file as it was.
int save(const Options& o, const Session& session, Console& console, QJsonObject& result) {
  const std::optional<QByteArray> text = presetFromReport(session, o.model, console);
  if (!text) return kNoAnswer;
  const QString& path = o.arguments[0];
  // Entered before the write, so the JSON result names the file even when writing fails.
  result.insert(QStringLiteral("file"), path);
  if (path == QLatin1String("-")) {
    // With --json the preset goes into the JSON object, the one thing on standard output.
    if (o.json)
      result.insert(QStringLiteral("preset"), QString::fromLatin1(*text));
    else if (std::fwrite(text->constData(), 1, size_t(text->size()), stdout) !=
             size_t(text->size()))
      return kRefused;
    std::fflush(stdout);
    return kDone;
  }
  const platform::WholeFileWrite w = platform::writeWholeFile(path, *text);
  if (w.written) return kDone;
  // An untrusted link replaces any other reason; a failure without a reason is told as an
  // incomplete write.
  QString reason = w.reason.isEmpty() ? console.text(texts::kIncomplete) : w.reason;
  if (!w.untrustedLink.isEmpty()) reason = console.text(texts::kUntrustedLink).arg(w.untrustedLink);
  console.error(errors::kCannotWrite.code, console.text(texts::kCannotWrite).arg(path, reason));
  // Given second, because Console keeps the first failure for the JSON result and that one carries
  // the reason.
  if (w.oldFileDamaged)
    console.error(errors::kCannotWrite.code, console.text(texts::kOldFileDamaged).arg(path));
  return kRefused;
}

// Sends the changes one by one and stops at the first that fails; nothing is rolled back. If the
// second of three fails, the first stays in force and "settings" lists that one alone.
int set(const Options& o, const Plan& plan, Session& session, Console& console,
        QJsonObject& result) {
  int status = kDone;
  // A relative change needs the present value, so this has to wait for the connected session. All
  // changes are resolved before the first is sent: one refused here leaves the processor
  // untouched.
  const auto resolved = resolveChanges(plan.changes, session.values(), console, &status);
  if (!resolved) return status;
  QJsonArray settings;
  for (const ResolvedChange& change : *resolved) {
    status = session.command(change.parameter->number, change.value);
    if (status != kDone) break;
    QJsonObject s = json::setting(*change.parameter, change.value, o.model);
    if (!change.held.isEmpty()) s.insert(QStringLiteral("held"), change.held);
    settings.append(s);
  }
  result.insert(QStringLiteral("settings"), settings);
  return status;
}

// Text lines are collected and printed at the end, so a value missing halfway prints no partial
// answer. Mute goes under keys of its own, not into "settings".
int get(const Options& o, const Plan& plan, const Session& session, Console& console,
        QJsonObject& result) {
  QJsonArray settings;
  QStringList lines;
  for (const wire::Parameter* p : plan.names) {
    if (!p) {
      if (!session.muteKnown()) {
        console.error(errors::kReportLacks.code, console.text(texts::kReportLacks).arg(kMuteName));
        return kNoAnswer;
      }
      result.insert(QStringLiteral("mute"), session.muted());
      result.insert(QStringLiteral("muteKnown"), session.muteBasis());
      lines << muteLine(session.muted());
      continue;
    }
    // Values are indexed by parameter number; below 0 means the session has none for it.
    const int value = session.values()[p->number];
    if (value < 0) {
      console.error(errors::kReportLacks.code,
                    console.text(texts::kReportLacks).arg(wire::settingName(*p)));
      return kNoAnswer;
    }
    settings.append(json::setting(*p, value, o.model));
    lines << settingLine(o, *p, value);
  }
  result.insert(QStringLiteral("settings"), settings);
  if (!o.json)
    for (const QString& l : lines) console.out(l);
  return kDone;
}

// Unlike get(), it does not stop at a missing value: a value below 0 is handed on to the JSON and
// the text line as it is.
void show(const Options& o, const Session& s, Console& console, QJsonObject& result) {
  QJsonArray settings;
  for (const wire::Parameter& p : wire::catalogue()) {
    if (!wire::isSetting(p) || !wire::availableOn(p, o.model)) continue;
    settings.append(json::setting(p, s.values()[p.number], o.model));
    if (!o.json) console.out(settingLine(o, p, s.values()[p.number]));
  }
  result.insert(QStringLiteral("mute"), s.muted());
  result.insert(QStringLiteral("muteKnown"), s.muteBasis());
  result.insert(QStringLiteral("settings"), settings);
  if (!o.json) console.out(muteLine(s.muted()));
}

// Reaches the wanted state with at most one toggle, so repeating "mute on" does not switch the
// sound back on.
int mute(const Options& o, const Plan& plan, Session& session, Console& console,
         QJsonObject& result) {
  // Without the present state a toggle could go the wrong way, and even a plain "mute" could not
  // tell its outcome.
  if (!session.muteKnown()) {
    console.error(errors::kReportLacks.code, console.text(texts::kReportLacks).arg(kMuteName));
    return kNoAnswer;
  }
  const bool now = session.muted();
  // With the sound muted, "on" gives wanted == now and nothing is sent, "off" gives false and a
  // toggle is sent, and "toggle" gives !now, which sends one each time.
  const bool wanted = plan.mute == MuteWanted::Toggle ? !now : plan.mute == MuteWanted::On;
  int status = kDone;
  // The processor knows only a toggle: it is sent when the state is to change.
  if (wanted != now)
    status = session.command(wire::param::SystemCommand, wire::command::MuteToggle);
  if (status != kDone) return status;
  result.insert(QStringLiteral("mute"), wanted);
  result.insert(QStringLiteral("muteKnown"), session.muteBasis());
  result.insert(QStringLiteral("sent"), wanted != now);
  if (!o.json) console.out(QStringLiteral("Mute %1").arg(muteText(wanted)));
  return kDone;
}

// Ctrl+C, a logout or kill reach whichever session is under way.
Session* currentSession = nullptr;

// Takes the options by reference because takeHubRoom() may change them. Before a session exists
// each failure returns at once; after that every path runs on to goOffline().
int speakToProcessor(Options& o, Console& console, QJsonObject& result) {
  int status = kDone;
  // Through a hub, the room's line is the port, and the room's model the model.
  if (!o.hub.isEmpty() && !takeHubRoom(o, console, result, &status)) return status;
  // Everything the command was given is checked before the port is opened.
  const std::optional<Plan> plan = makePlan(o, console, &status);
  if (!plan) return status;
  std::unique_ptr<Connection> connection = openConnection(o, console, &status);
  if (!connection) return status;
  // An entry already put into the result while the hub room was settled is kept.
  if (!result.contains(QStringLiteral("port")))
    result.insert(QStringLiteral("port"), portJson(*connection));
  // The connection owns the session, so this reference is good until the function returns.
  Session& session = *connection->session;
  // Set before connect(), so that a signal can also interrupt the connecting.
  currentSession = &session;
  status = session.connect();
  if (status == kDone) {
    const QString& c = o.command;
    if (c == QLatin1String("show")) {
      show(o, session, console, result);
    } else if (c == QLatin1String("get")) {
      status = get(o, *plan, session, console, result);
    } else if (c == QLatin1String("set")) {
      status = set(o, *plan, session, console, result);
    } else if (c == QLatin1String("send")) {
      result.insert(QStringLiteral("file"), o.arguments[0]);
      status = session.download(plan->preset, o.arguments[0] == QLatin1String("-")
                                                  ? console.text(texts::kStandardInput)
                                                  : o.arguments[0]);
    } else if (c == QLatin1String("save")) {
      status = save(o, session, console, result);
    } else if (c == QLatin1String("recall")) {
      // The processor reports the recalled settings; the line is left only after that
      // report, as the window waits for it.
      result.insert(QStringLiteral("mode"), plan->mode);
      // "recall 3" sends the value 2.
      status = session.commandWithReport(wire::param::EffectModeRecall, plan->mode - 1);
    } else if (c == QLatin1String("store")) {
      result.insert(QStringLiteral("mode"), plan->mode);
      // Only the command itself is waited for here, not a report as with recall.
      status = session.command(wire::param::EffectModeStore, plan->mode - 1);
    } else if (c == QLatin1String("mute")) {
      status = mute(o, *plan, session, console, result);
    } else if (c == QLatin1String("reset")) {
      // Waits for a report, as recall does.
      status = session.commandWithReport(wire::param::SystemCommand, wire::command::Reset);
    } else if (c == QLatin1String("store-init")) {
      status = session.command(wire::param::StoreInitialValues, 0);
    }
  }
  // Reached after a failed connect() or command as well as after success.
  session.goOffline();
  // Cleared while the connection still exists, so a signal that comes later cannot reach a
  // destroyed session.
  currentSession = nullptr;
  // Told once here; the command functions only pass the status up.
  if (status == kInterrupted)
    console.error(errors::kInterrupted.code, console.text(texts::kInterrupted));
  return status;
}

}  // namespace

// The order of the tests matters. help and check need neither hub nor port and return first; ports
// has to know whether a hub was found; the signal handler is set before anything that waits on a
// line.
int runCommand(const Options& options, Console& console) {
  if (options.command == QLatin1String("help"))
    return printHelp(options.arguments.value(0), console);
  if (options.command == QLatin1String("check"))
    return checkFiles(options.arguments, console, options.json);
  // A copy, because the caller's options are const while the hub search and the hub room write to
  // them.
  Options o = options;
  // A hub that answers on its socket holds the line: the command goes to it.
  if (o.findHub)
    if (const QString socket = findHubSocket(); !socket.isEmpty())
      o.hub = QStringLiteral("unix:") + socket;
  // Only the hub's API lists its rooms.
  if (o.command == QLatin1String("ports"))
    return o.hub.isEmpty() ? listPorts(console, o.json) : listHubRooms(o, console);
  // One handler covers a session, a watch on a port and a watch through a hub. currentSession is
  // null while no session runs, hence the test.
  platform::onTerminationSignal(QCoreApplication::instance(), [] {
    if (currentSession) currentSession->interrupt();
    stopWatching();
    stopHubWatch();
  });
  QJsonObject result;
  int status = kDone;
  if (o.command == QLatin1String("watch")) {
    // A watch prints its changes as they come; a result only when it fails. Through a
    // hub it follows the hub's events, which name who made each change.
    status = o.hub.isEmpty() ? watch(o, console) : watchThroughHub(o, console);
    if (status == kDone) return status;
  } else {
    status = speakToProcessor(o, console, result);
  }
  // Failures end up here too: Console has kept the first one, and the result holds whatever was
  // entered before it.
  if (o.json) console.out(json::line(json::result(o.command, o.model, status, console, result)));
  return status;
}

}  // namespace ctl
