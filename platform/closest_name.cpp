/*
 * Picks the candidate with the fewest edits to the word, ignoring case, and falls back on a unique
 * prefix when none is close enough or several tie.
 */
#include "platform/closest_name.h"

#include <algorithm>
#include <vector>

namespace platform {
namespace {

// Edits between a and b, a swap of neighbours counting as one.
int distance(const QString& a, const QString& b) {
  const qsizetype n = a.size(), m = b.size();
  // d[i][j] is the edits between the first i characters of a and the first j of b.
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
  for (qsizetype i = 0; i <= n; ++i) d[i][0] = int(i);
  for (qsizetype j = 0; j <= m; ++j) d[0][j] = int(j);
  for (qsizetype i = 1; i <= n; ++i) {
    for (qsizetype j = 1; j <= m; ++j) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Swapped neighbours: "mtue" to "mute" costs 1 here, not 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[n][m];
}

}  // namespace

QString closestName(const QString& word, const QStringList& candidates) {
  const QString w = word.toLower();
  if (w.isEmpty() || w.size() > 64) return {};
  const int allowed = w.size() >= 8 ? 2 : 1;
  QString best;
  // Starts one past the limit, so a candidate beyond it never becomes best.
  int bestDistance = allowed + 1;
  bool tie = false;
  QStringList prefixed;
  for (const QString& c : candidates) {
    const QString lower = c.toLower();
    if (lower.startsWith(w)) prefixed << c;
    const int d = distance(w, lower);
    if (d < bestDistance) {
      best = c;
      bestDistance = d;
      tie = false;
    } else if (d == bestDistance) {
      // A candidate listed twice also ties with itself.
      tie = true;
    }
  }
  if (bestDistance <= allowed && !tie) return best;
  // "vol" is 3 edits from "volume", over its limit of 1, but can still match here.
  if (prefixed.size() == 1 && w.size() >= 3) return prefixed.front();
  return {};
}

}  // namespace platform
