#include "presets/preset_file.h"

#include <sys/stat.h>

#include <QFile>
#include <optional>

#include "platform/regular_file.h"

namespace presets {
namespace {

// Readings before a file that keeps changing is given up on.
constexpr int kReadings = 4;

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

PresetFile readPresetFile(const QString& path, const std::function<void()>& afterRead) {
  PresetFile result;
  QFile file(path);
  switch (platform::openRegularFile(file, result.error)) {
    case platform::RegularOpen::Opened:
      break;
    case platform::RegularOpen::NotRegular:
      result.outcome = PresetFile::Outcome::NotRegular;
      return result;
    case platform::RegularOpen::Failed:
      result.outcome = PresetFile::Outcome::Failed;
      return result;
  }
  // A file's times tick in steps of a few milliseconds, so a rewrite of the same size
  // soon after the last one may leave them as they were: two readings must agree too.
  std::optional<QByteArray> previous;
  for (int i = 0; i < kReadings; ++i) {
    struct stat before {
    }, after{};
    if (::fstat(file.handle(), &before) != 0) {
      result.error = qt_error_string(errno);
      return result;
    }
    result.size = before.st_size;
    if (before.st_size > kLargestFile) {
      result.outcome = PresetFile::Outcome::TooLarge;
      return result;
    }
    QByteArray bytes;
    if (file.seek(0)) bytes = file.read(kLargestFile + 1);
    if (file.error() != QFileDevice::NoError) {
      result.error = file.errorString();
      return result;
    }
    if (afterRead) afterRead();
    if (bytes.size() > kLargestFile) {  // it grew while it was read
      result.size = bytes.size();
      result.outcome = PresetFile::Outcome::TooLarge;
      return result;
    }
    if (::fstat(file.handle(), &after) != 0) {
      result.error = qt_error_string(errno);
      return result;
    }
    if (!sameFile(before, after) || bytes.size() != after.st_size) {
      previous.reset();
      continue;
    }
    if (previous && *previous == bytes) {
      result.lines = readPresetLines(bytes);
      result.outcome = PresetFile::Outcome::Read;
      return result;
    }
    previous = std::move(bytes);
  }
  result.outcome = PresetFile::Outcome::Changing;
  return result;
}

}  // namespace presets
