#pragma once
// SIGINT, SIGTERM and SIGHUP (Ctrl+C in a terminal, a logout, `kill`) end the program
// the way its Exit command does, from the event loop, instead of killing it on the spot.
#include <QObject>
#include <functional>

namespace platform {

// Calls `handler` on the event loop's thread for each of those signals received from
// now on. Call it once, after the QCoreApplication exists.
void onTerminationSignal(QObject* context, std::function<void()> handler);

}  // namespace platform
