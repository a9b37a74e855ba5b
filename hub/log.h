#pragma once
// What the hub tells its operator, one line each on standard error: under systemd
// (whose journal is standard error, as JOURNAL_STREAM says) with the priority prefix
// the journal reads ("<4>" a warning), otherwise after the program's name.
#include <QHash>
#include <QString>
#include <functional>
#include <limits>

namespace hub {

enum class Priority { Error = 3, Warning = 4, Notice = 5, Info = 6, Debug = 7 };

// Whether standard error is the journal's stream: JOURNAL_STREAM ("DEVICE:INODE")
// names the very file standard error is, not one a parent left behind.
bool stderrIsJournal();
// The line as written: "<4>text" for the journal, "zq-hub: text" otherwise.
QString logLine(Priority priority, const QString& text, bool journal);
// Writes it to standard error.
void log(Priority priority, const QString& text);

// Holds back a message that repeats: the first of each key goes at once, later ones
// within `windowMsecs` are counted, and the next one after the window tells how many
// were held back. Time comes from the caller. Keys are kept in a bounded table.
class RateLimit {
 public:
  explicit RateLimit(qint64 windowMsecs = 60'000) : window_(windowMsecs) {}
  // Whether to log now; `*heldBack` is how many were held back before this one.
  bool allow(const QString& key, qint64 nowMsecs, int* heldBack);

  static constexpr int kMaxKeys = 1024;

 private:
  static constexpr qint64 kNever = std::numeric_limits<qint64>::min();
  struct Seen {
    qint64 logged = kNever;
    int heldBack = 0;
  };
  bool allowSeen(Seen& seen, qint64 nowMsecs, int* heldBack);

  qint64 window_;
  QHash<QString, Seen> seen_;
  Seen others_;
};

// Clients refused, at most one line a window for each address and reason, at notice
// level: a scan or a tablet with an old token does not flood the journal.
class RefusalLog {
 public:
  using Sink = std::function<void(Priority, const QString&)>;
  explicit RefusalLog(Sink sink = log, qint64 windowMsecs = 60'000)
      : sink_(std::move(sink)), limit_(windowMsecs) {}
  void refused(const QString& address, const QString& why, qint64 nowMsecs);

 private:
  Sink sink_;
  RateLimit limit_;
};

}  // namespace hub
