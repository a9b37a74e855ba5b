#pragma once
// The hub's presets: files in the panel's own format (byte for byte what the panel
// saves), one per name in a private folder, checked as zq-ctl checks them. The folder is
// opened once, without following a link, and every file in it through that handle and
// again without following one: a link put in the folder (leak.dat -> /etc/passwd) is
// neither served nor written through. A preset is a few hundred bytes: a file or body
// past 64 KiB, from wherever, is refused.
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
  ~PresetStore();
  PresetStore(const PresetStore&) = delete;
  PresetStore& operator=(const PresetStore&) = delete;

  static constexpr qint64 kMaxBytes = 64 * 1024;

  static bool validName(const QString& name);  // letters, digits, '-', '_', 1..64
  QStringList names() const;
  // The file's bytes, or nothing when there is none of that name (or it cannot be read,
  // or is no plain file); past kMaxBytes, the first kMaxBytes + 1, which check() refuses.
  std::optional<QByteArray> read(const QString& name) const;
  // The stored values of a valid file, or the reason it is not valid.
  static std::optional<std::array<int, presets::kRecordCount>> check(const QByteArray& content,
                                                                     QString& reason);
  // Writes a file whole (mode 0600): false and the reason when it cannot.
  bool write(const QString& name, const QByteArray& content, QString& reason);
  bool remove(const QString& name);

 private:
  // The folder's handle, opened on first use (made first when `make`), or -1.
  int folder(bool make) const;
  QString folder_;
  mutable int folderFd_ = -1;
};

}  // namespace hub
