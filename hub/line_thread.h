#pragma once
// The hub's lines on a thread of their own, whose event loop runs on the epoll
// dispatcher (platform/epoll_dispatcher.h): their ports, their links' one quiet clock
// (hub/line_clock.h) and their sessions run there, where
// no client's request, snapshot, JSON or socket can hold them up, and where a wake-up
// costs the same however many clients are connected. The clients' thread sees each
// line through a ProcessorMirror: what crosses between the threads is requests and
// answers, events with the state they left, all queued.
#include <QThread>
#include <functional>
#include <memory>
#include <vector>

#include "hub/config.h"

namespace platform {
class EpollDispatcher;
}

namespace hub {

class LineClock;
class Processor;
class ProcessorMirror;

class LineThread {
 public:
  LineThread();
  // The mirrors go first, then the lines on their thread, then the thread ends.
  ~LineThread();
  LineThread(const LineThread&) = delete;
  LineThread& operator=(const LineThread&) = delete;

  // The device's line, opened on the lines' thread and ticking on their clock; the
  // processor the clients' thread calls, or nullptr and the reason. `trace` gets the
  // line's frames on the lines' thread.
  Processor* open(const DeviceConfig& device, QString& error,
                  std::function<void(const QString&)> trace = nullptr);
  // A line made on the lines' thread by `make` (a test's fake), seen through a mirror.
  Processor* adopt(const std::function<std::unique_ptr<Processor>()>& make);
  // Every line says goodbye (the go-offline frame); back once all have.
  void finish();
  // Runs f on the lines' thread and comes back once it ran.
  void call(const std::function<void()>& f);

 private:
  QThread thread_;
  platform::EpollDispatcher* dispatcher_;  // the thread's
  std::unique_ptr<QObject> context_;       // lives on the lines' thread
  std::unique_ptr<LineClock> clock_;       // made, used and ended on the lines' thread
  std::vector<std::unique_ptr<Processor>> lines_;
  std::vector<std::unique_ptr<ProcessorMirror>> mirrors_;
};

}  // namespace hub
