/*
 * Turns the stored values into JSON and back, with a check of each value on the way in. Loading
 * starts from the factory values and lays the file's entries over them through fromJson, first the
 * power-on set, then the effect modes in array order. The first error ends the load with nullopt,
 * so a half-filled set never reaches the caller. Saving writes all settings of all modes, under
 * the same names and format mark that loading asks for.
 */
#include "vproc/state_file.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/regular_file.h"
#include "platform/whole_file.h"

namespace vproc {

namespace {

// Loading compares this text exactly, so changing it makes files already saved unreadable.
const QLatin1String kFormat("zq-vproc stored values 1");

QJsonObject toJson(const Settings& s) {
  QJsonObject o;
  // Starts at kFirstSetting because index 0 is no setting and has no name to serve as a key.
  for (int code = kFirstSetting; code <= kLastSetting; ++code)
    o.insert(settingName(code), s[static_cast<size_t>(code)]);
  return o;
}

// Fills `s` from `o`; names not in `o` keep their value.
bool fromJson(const QJsonObject& o, Settings& s, const QString& where, QString* error) {
  for (auto it = o.begin(); it != o.end(); ++it) {
    const int code = settingByName(it.key());
    // settingByName ignores case, so the name is compared again in its exact spelling:
    // "surroundmode" finds a code but is refused, as the name is "SurroundMode". Two spellings of
    // one setting therefore cannot both appear and overwrite each other.
    if (code < 0 || settingName(code) != it.key()) {
      *error = QStringLiteral("%1: unknown setting \"%2\"").arg(where, it.key());
      return false;
    }
    // Text, true or null becomes -1 here and is refused by the isDouble test below. A fraction
    // fails the comparison with its whole part: 12.5 against 12.
    const double v = it.value().toDouble(-1);
    const wire::Parameter* info = settingInfo(code);
    if (!it.value().isDouble() || v != static_cast<int>(v) || v < info->minByte ||
        v > info->maxByte) {
      *error = QStringLiteral("%1: %2 must be a whole number from %3 to %4")
                   .arg(where, it.key())
                   .arg(info->minByte)
                   .arg(info->maxByte);
      return false;
    }
    // Entries before a faulty one have already been stored in s by the time false is returned, so
    // the caller must discard the set then.
    s[static_cast<size_t>(code)] = static_cast<uint8_t>(v);
  }
  return true;
}

}  // namespace

std::optional<StoredValues> loadStoredValues(const QString& path, QString* error) {
  StoredValues values;
  QFile file(path);
  if (!file.exists()) return values;
  // A pipe would hold the start for ever, a device be read without end.
  QString openError;
  switch (platform::openRegularFile(file, openError)) {
    case platform::RegularOpen::Opened:
      break;
    case platform::RegularOpen::NotRegular:
      *error = QStringLiteral("%1: not a regular file").arg(path);
      return std::nullopt;
    case platform::RegularOpen::Failed:
      *error = QStringLiteral("%1: %2").arg(path, openError);
      return std::nullopt;
  }
  // A state file is a few kilobytes; anything much larger is not one.
  const QByteArray bytes = file.read(1 << 20);
  // The read above stops at 1048576 bytes, so a longer file arrives cut off, and JSON that ends in
  // the middle fails to parse here. An empty file fails too.
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
  if (doc.isNull() || !doc.isObject()) {
    *error = QStringLiteral("%1: not a state file (%2)").arg(path, parseError.errorString());
    return std::nullopt;
  }
  const QJsonObject root = doc.object();
  if (root.value(QLatin1String("format")).toString() != kFormat) {
    *error = QStringLiteral("%1: not a state file of this program").arg(path);
    return std::nullopt;
  }
  // Either part may be left out; given, it must be what it says.
  const QJsonValue powerOn = root.value(QLatin1String("powerOn"));
  const QJsonValue modesValue = root.value(QLatin1String("effectModes"));
  // A missing key is undefined and passes, while a key given as null is not undefined and is
  // refused.
  if (!powerOn.isUndefined() && !powerOn.isObject()) {
    *error = QStringLiteral("%1: powerOn must be an object of settings by name").arg(path);
    return std::nullopt;
  }
  if (!modesValue.isUndefined() && !modesValue.isArray()) {
    *error = QStringLiteral("%1: effectModes must be an array of up to %2 objects of settings")
                 .arg(path)
                 .arg(kEffectModes);
    return std::nullopt;
  }
  // With powerOn left out, toObject gives an empty object, the loop in fromJson has nothing to do,
  // and the factory values stay.
  if (!fromJson(powerOn.toObject(), values.powerOn, path + QStringLiteral(", powerOn"), error))
    return std::nullopt;
  const QJsonArray modes = modesValue.toArray();
  // Must come before the loop, which uses the position in this array as the index into the fixed
  // array of modes. Modes past the end of a shorter list keep their factory values.
  if (modes.size() > kEffectModes) {
    *error = QStringLiteral("%1: more than %2 effect modes").arg(path).arg(kEffectModes);
    return std::nullopt;
  }
  for (qsizetype i = 0; i < modes.size(); ++i) {
    const QString where = QStringLiteral("%1, effect mode %2").arg(path).arg(i + 1);
    if (!modes[i].isObject()) {
      *error = QStringLiteral("%1 must be an object of settings by name").arg(where);
      return std::nullopt;
    }
    if (!fromJson(modes[i].toObject(), values.modes[static_cast<size_t>(i)], where, error))
      return std::nullopt;
  }
  return values;
}

bool saveStoredValues(const QString& path, const StoredValues& values, QString* error) {
  QJsonObject root;
  root.insert(QLatin1String("format"), kFormat);
  root.insert(QLatin1String("powerOn"), toJson(values.powerOn));
  QJsonArray modes;
  for (const Settings& m : values.modes) modes.append(toJson(m));
  root.insert(QLatin1String("effectModes"), modes);

  // Written whole: a short write (a full disk) never leaves a truncated state file.
  const platform::WholeFileWrite w = platform::writeWholeFile(path, QJsonDocument(root).toJson());
  if (!w.written) {
    QString reason = w.reason.isEmpty() ? QStringLiteral("short write") : w.reason;
    // A link named by the writer replaces the reason chosen above, so the message tells which link
    // stopped the write.
    if (!w.untrustedLink.isEmpty())
      reason = QStringLiteral(
                   "%1 is a symbolic link of another user in a folder that others "
                   "may write to")
                   .arg(w.untrustedLink);
    *error = QStringLiteral("%1: %2").arg(path, reason);
    return false;
  }
  return true;
}

}  // namespace vproc
