#pragma once
// The values the processor keeps over a power cycle: its power-on values and the five
// effect modes, in a small JSON file. Settings are keyed by name, so a file written by
// hand may leave some out (they keep their factory values).
#include <QString>
#include <optional>

#include "vproc/settings.h"

namespace vproc {

struct StoredValues {
  Settings powerOn = factorySettings();
  EffectModes modes = factoryEffectModes();
};

// The stored values of a file; a missing file gives the factory values. nullopt, with
// the reason in *error, for a file that cannot be read or holds a value out of range.
std::optional<StoredValues> loadStoredValues(const QString& path, QString* error);
// Writes the file whole or not at all (the old file stays if anything fails).
bool saveStoredValues(const QString& path, const StoredValues& values, QString* error);

}  // namespace vproc
