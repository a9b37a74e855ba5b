#pragma once
// "Did you mean": the one candidate closest to a mistyped word.
#include <QString>
#include <QStringList>

namespace platform {

// The candidate that `word` most likely misspells (any case): one a single slip away
// (a letter added, left out, changed or two swapped), at most two for longer words, or
// the only candidate that begins with it; empty when there is none or no single best.
QString closestName(const QString& word, const QStringList& candidates);

}  // namespace platform
