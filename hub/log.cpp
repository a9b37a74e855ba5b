/*
 * Writes messages to standard error in the form its reader expects, and thins out the ones that
 * repeat. A refusal becomes a key of address and reason; the rate limiter decides by that key
 * whether a line goes out now or is only counted, and the count is added to the next line that
 * passes.
 */
#include "hub/log.h"

#include <sys/stat.h>

#include <cstdio>

namespace hub {

bool stderrIsJournal() {
  const QByteArray stream = qgetenv("JOURNAL_STREAM");
  const qsizetype colon = stream.indexOf(':');
  // Covers an unset variable (-1) as well as an empty device part (0).
  if (colon <= 0) return false;
  bool deviceOk = false, inodeOk = false;
  const qulonglong device = stream.left(colon).toULongLong(&deviceOk);
  const qulonglong inode = stream.mid(colon + 1).toULongLong(&inodeOk);
  struct stat s {};
  if (!deviceOk || !inodeOk || ::fstat(2, &s) != 0) return false;
  return s.st_dev == device && s.st_ino == inode;
}

QString logLine(Priority priority, const QString& text, bool journal) {
  return journal ? QStringLiteral("<%1>%2").arg(static_cast<int>(priority)).arg(text)
                 : QStringLiteral("zq-hub: ") + text;
}

void log(Priority priority, const QString& text) {
  // Looked up once, at the first message, and kept for the whole run.
  static const bool journal = stderrIsJournal();
  const QByteArray line = (logLine(priority, text, journal) + QLatin1Char('\n')).toLocal8Bit();
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
  std::fflush(stderr);
}

bool RateLimit::allow(const QString& key, qint64 nowMsecs, int* heldBack) {
  *heldBack = 0;
  auto it = seen_.find(key);
  if (it == seen_.end()) {
    // A flood of new keys (many addresses) forgets the oldest rather than growing.
    if (seen_.size() >= kMaxKeys) {
      for (auto old = seen_.begin(); old != seen_.end();)
        old = nowMsecs - old->logged >= window_ ? seen_.erase(old) : std::next(old);
      // Still full: the newcomers share one key.
      if (seen_.size() >= kMaxKeys) return allowSeen(others_, nowMsecs, heldBack);
    }
    seen_.insert(key, {nowMsecs, 0});
    return true;
  }
  return allowSeen(*it, nowMsecs, heldBack);
}

// With a window of 60000, a message logged at 0 holds back those at 10000 and 20000; one at 60000
// passes and reports 2.
bool RateLimit::allowSeen(Seen& seen, qint64 nowMsecs, int* heldBack) {
  // kNever is tested first because subtracting the smallest qint64 would overflow.
  if (seen.logged != kNever && nowMsecs - seen.logged < window_) {
    ++seen.heldBack;
    return false;
  }
  *heldBack = seen.heldBack;
  seen = {nowMsecs, 0};
  return true;
}

void RefusalLog::refused(const QString& address, const QString& why, qint64 nowMsecs) {
  int heldBack = 0;
  if (!limit_.allow(address + QLatin1Char(' ') + why, nowMsecs, &heldBack)) return;
  QString line = QStringLiteral("refused %1: %2").arg(address, why);
  if (heldBack > 0)
    line += QStringLiteral(" (and %1 more times since the last such line)").arg(heldBack);
  sink_(Priority::Notice, line);
}

}  // namespace hub
