// A termination signal reaches the program as a call on its event loop.
#include <QtTest>
#include <csignal>

#include "platform/termination_signals.h"

class TerminationSignals : public QObject {
  Q_OBJECT

 private slots:
  void eachSignalCallsTheHandlerOnTheEventLoop() {
    int calls = 0;
    QObject context;
    platform::onTerminationSignal(&context, [&] { ++calls; });
    std::raise(SIGTERM);
    QCOMPARE(calls, 0);  // nothing runs inside the signal handler
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 5000);
    std::raise(SIGINT);
    QTRY_COMPARE_WITH_TIMEOUT(calls, 2, 5000);
  }
};

QTEST_GUILESS_MAIN(TerminationSignals)
#include "test_termination_signals.moc"
