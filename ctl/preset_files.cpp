/*
 * Reads preset files or standard input and says whether each is valid and, if not, where and why
 * it fails. One function, judge, does the reading and the checking for both callers, so a file
 * that readPreset refuses is refused by the check command for the same reason. Reading comes first
 * and can fail by itself; only content that was read whole is checked as a preset. readPreset
 * turns a refusal into an error, while checkFiles prints it as its result and goes on to the next
 * file.
 */
#include "ctl/preset_files.h"

#include <QFile>
#include <QJsonArray>

#include "ctl/json_form.h"
#include "link/catalogue.h"
#include "link/setting_text.h"
#include "presets/preset_file.h"

namespace ctl {
namespace {

// What a line begins with, quoted: the bytes the reader kept, printable ASCII as it
// stands and every other byte escaped, then "..." when the line goes on.
QString quotedStart(const presets::LineSummary& s) {
  QString text = QStringLiteral("\"");
  for (const char c : s.start) {
    // Where char is signed, a byte such as 0xe9 would be negative and could not come out as
    // "\xe9".
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped too, so that a backslash and a "t" in the file ("\\t") cannot be
    // taken for a tab ("\t").
    if (c == '"' || c == '\\') {
      text += QLatin1Char('\\');
      text += QLatin1Char(c);
    } else if (c == '\t') {
      text += QStringLiteral("\\t");
    } else if (c == '\n') {
      text += QStringLiteral("\\n");
    } else if (byte >= 0x20 && byte < 0x7f) {
      text += QLatin1Char(c);
    } else {
      text += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
  }
  text += QLatin1Char('"');
  // s.length is the length of the line, s.start only the part of it that was kept.
  if (s.length > s.start.size()) text += QStringLiteral("...");
  return text;
}

// Where and why a file fails, in words.
QString faultText(const presets::PresetCheck& check, const presets::PresetLines& lines,
                  const Console& console) {
  // Counts from 1, so the lines and the records are indexed with line - 1.
  const int line = check.faultLine;
  switch (check.fault) {
    case presets::PresetFault::ReadError:
      return console.text(texts::kFaultReadError).arg(line - 1);
    case presets::PresetFault::RecordNumber: {
      const QString number = QString::number(line).rightJustified(2, QLatin1Char('0'));
      const presets::LineSummary& text = lines.lines[line - 1];
      // The number is there and the colon after it is not ("01 180//...").
      const bool colonMissing = text.start.startsWith(number.toLatin1()) && text.start.size() > 2;
      return console.text(colonMissing ? texts::kFaultColon : texts::kFaultNumber)
          .arg(line)
          .arg(number)
          .arg(quotedStart(text));
    }
    case presets::PresetFault::MissingLine:
      return console.text(texts::kFaultMissing).arg(line);
    case presets::PresetFault::Value: {
      // The lower end of the range is found by trying values upwards from 0, so each record must
      // accept at least one value that is not negative.
      const presets::Record& r = presets::records()[line - 1];
      // The values the reader takes (the crossover takes 0 .. 39 too, as 40).
      int lowest = 0;
      while (!presets::acceptedValue(r, lowest)) ++lowest;
      const QString range = QStringLiteral("%1 .. %2").arg(lowest).arg(presets::highestValue(r));
      // comment + 2 leaves out the first two characters of the record's comment, which must
      // therefore be at least that long.
      return console.text(texts::kFaultValue)
          .arg(line)
          .arg(QString::number(line).rightJustified(2, QLatin1Char('0')),
               QString::fromLatin1(r.comment + 2))
          .arg(check.faultValue)
          .arg(range);
    }
    case presets::PresetFault::LineTooLong:
      return console.text(texts::kFaultLineTooLong).arg(line).arg(presets::kLongestLine);
    case presets::PresetFault::None:
      break;
  }
  return {};
}

struct Verdict {
  presets::PresetCheck check;
  QString problem;  // why the file is refused, with its name; empty when valid
  const char* code = "";
};

// Standard input read as a preset file is: never more than a preset can have.
presets::PresetFile readStandardInput() {
  presets::PresetFile file;
  QFile in;
  if (!in.open(stdin, QIODevice::ReadOnly)) {
    file.error = in.errorString();
    return file;
  }
  // One byte more than the limit is enough to know that the input is too large, without reading an
  // endless stream to its end. The size told for such input is therefore the limit plus one,
  // however much was sent.
  const QByteArray content = in.read(presets::kLargestFile + 1);
  file.size = content.size();
  if (file.size > presets::kLargestFile) {
    file.outcome = presets::PresetFile::Outcome::TooLarge;
    return file;
  }
  file.lines = presets::readPresetLines(content);
  file.outcome = presets::PresetFile::Outcome::Read;
  return file;
}

Verdict judge(const QString& path, const Console& console) {
  Verdict v;
  // A device or a named pipe would be read for ever, or block: only plain files, and
  // "-" for standard input.
  const bool standardInput = path == QLatin1String("-");
  const QString name = standardInput ? console.text(texts::kStandardInput) : path;
  const presets::PresetFile file =
      standardInput ? readStandardInput() : presets::readPresetFile(path);
  // Every outcome but Read returns from inside the switch, so the lines are looked at only when
  // there are some.
  switch (file.outcome) {
    case presets::PresetFile::Outcome::Read:
      break;
    case presets::PresetFile::Outcome::NotRegular:
      v.problem = console.text(texts::kFileNotAFile).arg(name);
      v.code = errors::kNotAFile.code;
      return v;
    case presets::PresetFile::Outcome::Failed:
      v.problem = console.text(texts::kFileCannotRead).arg(name, file.error);
      v.code = errors::kCannotRead.code;
      return v;
    case presets::PresetFile::Outcome::TooLarge:
      v.problem =
          console.text(texts::kFileTooLarge).arg(name).arg(file.size).arg(presets::kLargestFile);
      // Content of this size cannot be a preset, so the code is that of an invalid file and not of
      // one that cannot be read.
      v.code = errors::kInvalidPreset.code;
      return v;
    case presets::PresetFile::Outcome::Changing:
      v.problem = console.text(texts::kFileChanging).arg(name);
      v.code = errors::kCannotRead.code;
      return v;
  }
  const presets::PresetLines& lines = file.lines;
  // Kept in the verdict as a whole: the values go to readPreset, the line of the fault to the JSON
  // of checkFiles.
  v.check = presets::checkPreset(lines);
  if (!v.check.valid()) {
    v.problem = console.text(texts::kFileInvalid).arg(name, faultText(v.check, lines, console));
    v.code = errors::kInvalidPreset.code;
  }
  return v;
}

}  // namespace

// Gives the message itself; a caller that gets nothing only has to end with its status.
std::optional<std::array<int, presets::kRecordCount>> readPreset(const QString& path,
                                                                 Console& console) {
  const Verdict v = judge(path, console);
  if (!v.problem.isEmpty()) {
    console.error(v.code, v.problem);
    return std::nullopt;
  }
  return v.check.values;
}

// One refused file makes the status kRefused for the whole run, and later valid files do not set
// it back; the remaining files are still judged and told.
int checkFiles(const QStringList& paths, Console& console, bool json) {
  int status = kDone;
  QJsonArray files;
  for (const QString& path : paths) {
    const Verdict v = judge(path, console);
    // The path stays as it was typed, "-" for standard input, so that a script can match entries
    // to its arguments; the reason's message uses the readable name.
    QJsonObject file{{QStringLiteral("file"), path},
                     {QStringLiteral("valid"), v.problem.isEmpty()}};
    if (v.problem.isEmpty()) {
      if (!json) console.out(console.text(texts::kFileValid).arg(path));
    } else {
      QJsonObject why = json::reason(QString::fromLatin1(v.code), v.problem);
      // Lines count from 1, so the key is left out where the refusal belongs to no line, as for a
      // file that cannot be read.
      if (v.check.faultLine > 0) why.insert(QStringLiteral("line"), v.check.faultLine);
      file.insert(QStringLiteral("reason"), why);
      if (!json) console.out(v.problem);
      status = kRefused;
    }
    files.append(file);
  }
  if (json) {
    // Printed once after the loop, so that the output is a single object however many files were
    // named.
    QJsonObject o = json::head(QStringLiteral("check"));
    o.insert(QStringLiteral("files"), files);
    o.insert(QStringLiteral("ok"), status == kDone);
    o.insert(QStringLiteral("status"), status);
    console.out(json::line(o));
  }
  return status;
}

}  // namespace ctl
