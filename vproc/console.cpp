/*
 * Turns one typed line into calls on a Processor and an answer to print. The line is split into
 * words, the first picks the command in any case, and a command's arguments are parsed before the
 * processor is asked to act, so a malformed line changes nothing. `set` and `mute` answer with the
 * state read back afterwards. Nothing is printed here: the caller prints the result and ends the
 * program when its quit flag is set.
 */
#include "vproc/console.h"

#include <QStringList>

namespace vproc {

namespace {

// The wire code of a setting given by the panel's parameter number (2..35) or by name,
// any case; -1 for none.
int findSetting(const QString& word) {
  bool isNumber = false;
  const int number = word.toInt(&isNumber);
  // Parameter numbers are one above the wire codes: "2" gives code 1 and "35" gives 34. A word
  // that is a number is never tried as a name, so one out of range ends as -1.
  if (isNumber) return settingInfo(number - 1) ? number - 1 : -1;
  return settingByName(word);
}

// An effect mode as the panel's buttons count them, 1..5; -1 if it is none.
int effectMode(const QStringList& words) {
  // Exactly one argument is wanted, so "recall" and "recall 1 2" both give -1. The result counts
  // from 0: "recall 5" gives 4.
  if (words.size() != 2) return -1;
  bool ok = false;
  const int mode = words[1].toInt(&ok);
  return ok && mode >= 1 && mode <= kEffectModes ? mode - 1 : -1;
}

QString statusText(const Processor& p) {
  QStringList lines;
  lines << QStringLiteral("panel: %1, sound: %2")
               .arg(p.connected() ? QStringLiteral("connected") : QStringLiteral("not connected"),
                    p.muted() ? QStringLiteral("muted") : QStringLiteral("on"));
  // Settings that the model lacks are left out. code + 1 is the number that `set` takes, and the
  // negative width pads the name on the right to 17 columns so that the values line up.
  for (int code = kFirstSetting; code <= kLastSetting; ++code)
    if (hasSetting(p.model(), code))
      lines << QStringLiteral("  %1 %2 = %3 (power-on %4)")
                   .arg(code + 1, 2)
                   .arg(settingName(code), -17)
                   .arg(p.setting(code), 3)
                   .arg(p.powerOnValues()[static_cast<size_t>(code)]);
  return lines.join(QLatin1Char('\n'));
}

ConsoleResult usage(const QString& text) { return {text + QStringLiteral(" (try: help)")}; }

}  // namespace

QString consoleHelp() {
  return QStringLiteral(
             "Commands (the processor's own front panel):\n"
             "  set <parameter> <value>  change a setting; parameter is the panel's number\n"
             "                           2..35 or a name such as MusicVolume; reported to\n"
             "                           a connected panel with one frame\n"
             "  mute                     toggle mute (a connected panel is told of a mute)\n"
             "  reset                    back to the power-on values, then report all\n"
             "  recall <1..5>            recall an effect mode, then report all\n"
             "  store <1..5>             store the current settings as an effect mode\n"
             "  saveinit                 store the current settings as power-on values\n"
             "  report                   send the report of all settings now\n"
             "  raw <hex bytes>          send bytes as they are, e.g. raw AA 01 3F 15\n"
             "  status                   show the settings\n"
             "  fault <fault>            commit a fault (below); burst and flood act at once\n"
             "  fault clear [<name>]     clear every fault, or those of one name\n"
             "  faults                   list the faults in force or waiting\n"
             "  help                     this text\n"
             "  quit                     end the program\n") +
         faultSyntax();
}

ConsoleResult runConsoleCommand(Processor& processor, const QString& line, Time now) {
  const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (words.isEmpty()) return {};
  const QString command = words[0].toLower();

  if (command == QLatin1String("help") || command == QLatin1String("?")) return {consoleHelp()};
  if (command == QLatin1String("quit") || command == QLatin1String("exit")) return {{}, true};
  if (command == QLatin1String("status")) return {statusText(processor)};
  if (command == QLatin1String("set")) {
    if (words.size() != 3) return usage(QStringLiteral("set <parameter> <value>"));
    const int code = findSetting(words[1]);
    if (code < 0) return usage(QStringLiteral("no setting \"%1\"").arg(words[1]));
    // A setting can be known and still be absent on this model; it gets its own answer rather than
    // the range message below.
    if (!hasSetting(processor.model(), code))
      return {QStringLiteral("the %1 has no %2")
                  .arg(wire::modelName(processor.model()).toUpper(), settingName(code))};
    bool ok = false;
    // Base 0 lets the prefix choose: "0x1F" and "31" are both 31, and a leading zero means octal,
    // so "010" is 8.
    const int value = words[2].toInt(&ok, 0);
    // frontPanelSet() is reached only once the word has parsed as a number; its refusal and a bad
    // number share one answer, the setting's range.
    if (!ok || !processor.frontPanelSet(code, value))
      return {QStringLiteral("%1 takes %2 to %3")
                  .arg(settingName(code))
                  .arg(settingInfo(code)->minByte)
                  .arg(settingInfo(code)->maxByte)};
    return {QStringLiteral("%1 = %2").arg(settingName(code)).arg(processor.setting(code))};
  }
  if (command == QLatin1String("mute")) {
    processor.frontPanelMute();
    return {processor.muted() ? QStringLiteral("muted") : QStringLiteral("sound on")};
  }
  if (command == QLatin1String("reset")) {
    processor.frontPanelReset();
    return {QStringLiteral("reset to the power-on values")};
  }
  if (command == QLatin1String("recall") || command == QLatin1String("store")) {
    // mode counts from 0 and the texts from 1, hence mode + 1 in the answers: "store 3" passes 2
    // and answers "effect mode 3 stored".
    const int mode = effectMode(words);
    if (mode < 0) return usage(command + QStringLiteral(" <1..5>"));
    if (command == QLatin1String("recall"))
      processor.frontPanelRecall(mode);
    else if (!processor.frontPanelStore(mode))
      return {QStringLiteral("effect mode %1 not stored: the state file cannot be written")
                  .arg(mode + 1)};
    return {QStringLiteral("effect mode %1 %2")
                .arg(mode + 1)
                .arg(command == QLatin1String("recall") ? QStringLiteral("recalled")
                                                        : QStringLiteral("stored"))};
  }
  if (command == QLatin1String("saveinit")) {
    if (!processor.frontPanelStoreInitial())
      return {QStringLiteral("not stored: the state file cannot be written")};
    return {QStringLiteral("current settings stored as power-on values")};
  }
  if (command == QLatin1String("report")) {
    processor.sendReport();
    return {QStringLiteral("reporting all settings")};
  }
  if (command == QLatin1String("fault")) {
    // Every two-word form but "fault clear" is a fault to commit. The syntax has no blanks, so
    // "fault split=1ms, at=2" is three words and falls through to the usage line.
    if (words.size() == 2 && words[1] != QLatin1String("clear")) {
      QString error;
      const std::optional<Fault> fault = parseFault(words[1], &error);
      if (!fault) return usage(error);
      processor.addFault(*fault, now);
      // The answer spells the fault out with its defaults: "fault vanish" is answered with "fault
      // vanish=now,back=1s".
      return {QStringLiteral("fault ") + faultWord(*fault)};
    }
    if (words.size() == 2 || (words.size() == 3 && words[1] == QLatin1String("clear"))) {
      if (words.size() == 2) {
        processor.clearFaults(now);
        return {QStringLiteral("faults cleared")};
      }
      const std::optional<Fault::Kind> kind = faultKind(words[2]);
      if (!kind) return usage(QStringLiteral("no fault \"%1\"").arg(words[2]));
      processor.clearFaults(*kind, now);
      return {QStringLiteral("fault cleared: ") + words[2]};
    }
    return usage(QStringLiteral("fault <fault> or fault clear [<name>]"));
  }
  if (command == QLatin1String("faults")) {
    const QStringList faults = processor.faults();
    return {faults.isEmpty() ? QStringLiteral("no faults") : faults.join(QLatin1Char(' '))};
  }
  if (command == QLatin1String("raw")) {
    // All words are parsed before sendRaw(), so one bad word means that no byte goes out. "1FF"
    // reads as hex but is above 0xFF and is refused.
    QByteArray bytes;
    for (qsizetype i = 1; i < words.size(); ++i) {
      bool ok = false;
      const uint byte = words[i].toUInt(&ok, 16);
      if (!ok || byte > 0xFF) return usage(QStringLiteral("\"%1\" is no hex byte").arg(words[i]));
      bytes.append(static_cast<char>(byte));
    }
    processor.sendRaw(bytes, now);
    return {QStringLiteral("sent %1 bytes").arg(bytes.size())};
  }
  return usage(QStringLiteral("unknown command \"%1\"").arg(words[0]));
}

}  // namespace vproc
