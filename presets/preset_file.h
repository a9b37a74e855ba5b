#pragma once
// Reading a preset file that the user named, bounded and consistent: only a plain
// file, never more bytes than a preset can have, and never a mixture of the file as
// it was and as it is being rewritten.
#include <QString>
#include <functional>

#include "presets/preset_format.h"

namespace presets {

struct PresetFile {
  enum class Outcome {
    Read,        // `lines` holds its first 26 lines
    NotRegular,  // a folder, a device, a pipe or a socket; nothing was read
    Failed,      // `error` says why, in the system's words
    TooLarge,    // `size` bytes, more than kLargestFile; nothing was read
    Changing,    // it changed each time it was read
  };
  Outcome outcome = Outcome::Failed;
  PresetLines lines;
  QString error;
  qint64 size = 0;
};

// The file is read whole (it is small) until two readings in a row agree and nothing
// about it (size, times, identity) changed during either: a file rewritten while it
// is read is read again, and refused as Changing after a few tries. `afterRead`, for
// tests, runs after each reading.
PresetFile readPresetFile(const QString& path, const std::function<void()>& afterRead = {});

}  // namespace presets
