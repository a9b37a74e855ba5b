#pragma once
// bench_hub's measurements of the hub under load (hub_load.cpp), where `program` is the
// hub to run, and the event loop's wait that every part of bench_hub uses.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

// Runs the event loop until `done` or `msecs` have passed.
template <typename F>
bool spin(F done, int msecs = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > msecs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

int hubGetThroughput(int seconds, const QString& program);
int hubBurst(int clients, const QString& program);
int hubFlood(int seconds, int processors, const QString& program);
