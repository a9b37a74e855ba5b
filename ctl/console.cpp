/*
 * Puts results on standard output and messages on standard error, flushing after each line. A
 * message first clears a progress line still on screen, so the two never share a line.
 */
#include "ctl/console.h"

#include <unistd.h>

#include <cstdio>

namespace ctl {

bool chineseLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const QByteArray value = qgetenv(name);
    // An empty variable counts as unset: with LC_ALL empty and LANG=zh_CN.UTF-8 the answer is
    // Chinese.
    if (!value.isEmpty()) return value.startsWith("zh");
  }
  return false;
}

void Console::out(const QString& line) {
  std::fputs(line.toLocal8Bit().constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void Console::error(const char* code, const QString& message) {
  if (silent_) return;
  // Later failures are still printed, but the first stays until forgetFailure().
  if (!failed_) {
    failed_ = true;
    first_ = {QString::fromLatin1(code), message};
  }
  note(message);
}

void Console::note(const QString& message) {
  endProgress();
  std::fputs(("zq-ctl: " + message).toLocal8Bit().constData(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void Console::progress(const QString& line) {
  if (!::isatty(STDERR_FILENO)) return;
  std::fputs(("\r\033[K" + line).toLocal8Bit().constData(), stderr);
  std::fflush(stderr);
  progressShown_ = true;
}

void Console::endProgress() {
  if (!progressShown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  progressShown_ = false;
}

}  // namespace ctl
