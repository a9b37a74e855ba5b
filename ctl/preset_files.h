#pragma once
// Preset files from zq-ctl's side: reading one with the panel's verdict, saying why
// one is refused, and `zq-ctl check`.
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

#include "ctl/console.h"
#include "presets/preset_format.h"

namespace ctl {

// The 26 stored values of a valid file ("-": standard input); nothing, with the
// reason given, otherwise.
std::optional<std::array<int, presets::kRecordCount>> readPreset(const QString& path,
                                                                 Console& console);
// zq-ctl check: kDone when every file is valid, kRefused otherwise; a line for each
// file, or one JSON object for them all.
int checkFiles(const QStringList& paths, Console& console, bool json);

}  // namespace ctl
