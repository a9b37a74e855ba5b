#pragma once
// Where zq-ctl speaks: results on standard output, messages on standard error in the
// language of the locale, a progress line on a terminal, and the exit statuses.
#include <QString>

#include "ctl/texts.h"

namespace ctl {

// What the program's exit status says (each failure's code gives its own).
enum Status : int {
  kDone = zq::session::kExitDone,
  kRefused = zq::session::kExitRefused,
  kUsage = zq::session::kExitUsage,
  kPortProblem = zq::session::kExitPort,
  kNoAnswer = zq::session::kExitNoAnswer,
  kInterrupted = zq::session::kExitInterrupted,
};

// Chinese when the first of LC_ALL, LC_MESSAGES and LANG that is set names Chinese.
bool chineseLocale();

// A failure as the JSON form gives it: a stable code and the message.
struct Failure {
  QString code;
  QString message;
};

class Console {
 public:
  explicit Console(bool chinese) : chinese_(chinese) {}
  bool chinese() const { return chinese_; }
  QString text(const Text& t) const { return t.in(chinese_); }

  // One line on standard output.
  void out(const QString& line);
  // One message on standard error, after the program's name; the first failure is
  // kept, with its code, for the command's JSON result.
  void error(const char* code, const QString& message);
  // A message that is no failure (a relative change held at its limit).
  void note(const QString& message);
  const Failure* firstFailure() const { return failed_ ? &first_ : nullptr; }
  void forgetFailure() { failed_ = false; }
  // While silent, messages are dropped (a failure repeated while reconnecting).
  void setSilent(bool silent) { silent_ = silent; }
  // A line that replaces itself, on a terminal only; endProgress() clears it.
  void progress(const QString& line);
  void endProgress();

 private:
  bool chinese_;
  bool progressShown_ = false;
  bool silent_ = false;
  bool failed_ = false;
  Failure first_;
};

}  // namespace ctl
