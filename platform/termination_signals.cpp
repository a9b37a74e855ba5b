/*
 * Turns a signal into a call on the event loop: the signal handler writes one byte into a pipe,
 * and a socket notifier on the read end empties the pipe and runs the caller's handler.
 */
#include "platform/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>

namespace platform {
namespace {

int wakeFds[2] = {-1, -1};

// Only async-signal-safe work here: one byte into the pipe wakes the event loop.
void onSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(wakeFds[1], &byte, 1);
}

}  // namespace

void onTerminationSignal(QObject* context, std::function<void()> handler) {
  if (wakeFds[0] < 0) {
    if (::pipe(wakeFds) != 0) return;
    for (int fd : wakeFds) {
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
  }
  auto* notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, context, [handler = std::move(handler)] {
    char bytes[16];
    // Several signals may have left bytes before the loop gets here; they are drained together
    // into one call. The read end is non-blocking, so the last read fails instead of waiting.
    while (::read(wakeFds[0], bytes, sizeof bytes) > 0) {
    }
    handler();
  });
}

}  // namespace platform
