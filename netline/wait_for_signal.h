#pragma once
// A tool's short wait in an event loop of its own (the window never waits): until the
// object emits the signal, or at most msecs.
#include <QEventLoop>
#include <QTimer>

namespace platform {

template <class Sender, class Signal>
void waitForSignal(Sender* sender, Signal signal, int msecs) {
  QEventLoop loop;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  QObject::connect(sender, signal, &loop, &QEventLoop::quit);
  limit.start(msecs);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace platform
