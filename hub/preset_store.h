#pragma once
// The hub's presets: files in the panel's own format (byte for byte what the panel
// saves), one per name in a private folder, checked as zq-ctl checks them.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

#include "presets/preset_format.h"

namespace hub {

class PresetStore {
 public:
  explicit PresetStore(QString folder) : folder_(std::move(folder)) {}

  static bool validName(const QString& name);  // letters, digits, '-', '_', 1..64
  QStringList names() const;
  // The file's bytes, or nothing when there is none of that name (or it cannot be read).
  std::optional<QByteArray> read(const QString& name) const;
  // The stored values of a valid file, or the reason it is not valid.
  static std::optional<std::array<int, presets::kRecordCount>> check(const QByteArray& content,
                                                                     QString& reason);
  // Writes a file whole (mode 0600): false and the reason when it cannot.
  bool write(const QString& name, const QByteArray& content, QString& reason);
  bool remove(const QString& name);

 private:
  QString path(const QString& name) const;
  QString folder_;
};

}  // namespace hub
