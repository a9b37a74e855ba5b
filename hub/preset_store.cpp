/*
 * Keeps presets as NAME.dat files in one folder, where listing, reading and removing pass over
 * names that validName refuses. Content is handled as plain bytes: check is a separate step that
 * neither read nor write takes, so a caller that needs a valid preset must run it.
 */
#include "hub/preset_store.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "platform/regular_file.h"
#include "platform/whole_file.h"

namespace hub {

bool PresetStore::validName(const QString& name) {
  // Neither a dot nor a slash is in the set, so ../x is refused and an accepted name cannot lead
  // out of the folder.
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
  return re.match(name).hasMatch();
}

QString PresetStore::path(const QString& name) const {
  return folder_ + QLatin1Char('/') + name + QStringLiteral(".dat");
}

QStringList PresetStore::names() const {
  QStringList names;
  for (const QString& file :
       QDir(folder_).entryList({QStringLiteral("*.dat")}, QDir::Files, QDir::Name)) {
    // Takes off the ending: hall.dat gives hall, while my hall.dat is left out for its space.
    const QString name = file.chopped(4);
    if (validName(name)) names << name;
  }
  return names;
}

std::optional<QByteArray> PresetStore::read(const QString& name) const {
  if (!validName(name)) return std::nullopt;
  QFile file(path(name));
  QString error;
  if (platform::openRegularFile(file, error) != platform::RegularOpen::Opened) return std::nullopt;
  // A preset is 26 short lines; anything far larger is not one of the hub's.
  constexpr qint64 kMaxPresetBytes = 64 * 1024;
  // A longer file comes back cut to its first 65536 bytes.
  return file.read(kMaxPresetBytes);
}

std::optional<std::array<int, presets::kRecordCount>> PresetStore::check(const QByteArray& content,
                                                                         QString& reason) {
  const presets::PresetCheck c = presets::checkPreset(presets::readPresetLines(content));
  if (c.valid()) return c.values;
  switch (c.fault) {
    case presets::PresetFault::RecordNumber:
      reason = QStringLiteral("line %1 does not begin with its record number").arg(c.faultLine);
      break;
    case presets::PresetFault::MissingLine:
      reason = QStringLiteral("the file ends before line %1").arg(c.faultLine);
      break;
    case presets::PresetFault::Value:
      reason =
          QStringLiteral("line %1: %2 is not a valid value").arg(c.faultLine).arg(c.faultValue);
      break;
    case presets::PresetFault::LineTooLong:
      reason = QStringLiteral("line %1 is longer than %2 characters")
                   .arg(c.faultLine)
                   .arg(presets::kLongestLine);
      break;
    default:
      reason = QStringLiteral("the file cannot be read");
      break;
  }
  return std::nullopt;
}

bool PresetStore::write(const QString& name, const QByteArray& content, QString& reason) {
  if (!QDir().mkpath(folder_)) {
    reason = QStringLiteral("cannot make the folder %1").arg(folder_);
    return false;
  }
  // Done on each write, because mkpath leaves the mode of an existing folder as it is.
  chmod(QFile::encodeName(folder_).constData(), 0700);
  // The mask belongs to the whole process, so it is put back right after the write. A file created
  // with 0666 ends up as 0600 under it.
  const mode_t old = umask(077);
  const platform::WholeFileWrite w = platform::writeWholeFile(path(name), content);
  umask(old);
  if (!w.written) reason = w.reason.isEmpty() ? QStringLiteral("the disk is full") : w.reason;
  return w.written;
}

bool PresetStore::remove(const QString& name) {
  // Also false when there is no such file.
  return validName(name) && QFile::remove(path(name));
}

}  // namespace hub
