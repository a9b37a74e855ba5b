#pragma once
// Waits the way the program does, in its event loop, until `done` or the time is up.
// The QTRY_* macros sleep 10 ms outside the event loop between their passes: to the
// panel's tick that is a program held up, and a hold-up costs one tick, so a test that
// runs the real timer waits here instead.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>

inline bool waitInEventLoop(const std::function<bool()>& done, int msecs) {
  QTimer wake;  // the loop never waits longer than this for an event
  wake.start(5);
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < msecs)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return done();
}
