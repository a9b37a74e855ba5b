/*
 * Keeps processors on one dedicated thread and hands their mirrors to the caller. Making,
 * finishing and ending them all go through call(), which posts a function to an object living on
 * that thread and waits for it. Because each call blocks, lines_ needs no lock, as long as a
 * single outside thread uses this class.
 */
#include "hub/line_thread.h"

#include "hub/line_clock.h"
#include "hub/processor_factory.h"
#include "hub/processor_mirror.h"
#include "platform/epoll_dispatcher.h"

namespace hub {

LineThread::LineThread()
    : dispatcher_(new platform::EpollDispatcher), context_(std::make_unique<QObject>()) {
  thread_.setObjectName(QStringLiteral("lines"));
  thread_.setEventDispatcher(dispatcher_);  // the thread owns it
  context_->moveToThread(&thread_);
  thread_.start();
  call([this] { clock_ = std::make_unique<LineClock>(); });
}

LineThread::~LineThread() {
  mirrors_.clear();
  call([this] {
    lines_.clear();  // they leave the clock as they go
    clock_.reset();
    // Goes last: call() posts to this object, so nothing can be called afterwards.
    context_.reset();
  });
  thread_.quit();
  thread_.wait();
}

// Must not be used from the lines' thread itself, where a blocking queued call would deadlock.
void LineThread::call(const std::function<void()>& f) {
  QMetaObject::invokeMethod(context_.get(), f, Qt::BlockingQueuedConnection);
}

Processor* LineThread::adopt(const std::function<std::unique_ptr<Processor>()>& make) {
  std::unique_ptr<Processor> line;
  call([&] { line = make(); });
  if (!line) return nullptr;
  lines_.push_back(std::move(line));
  mirrors_.push_back(std::make_unique<ProcessorMirror>(*lines_.back()));
  return mirrors_.back().get();
}

Processor* LineThread::open(const DeviceConfig& device, QString& error,
                            std::function<void(const QString&)> trace) {
  return adopt([&]() -> std::unique_ptr<Processor> {
    return openProcessor(device, *clock_, error, std::move(trace));
  });
}

void LineThread::finish() {
  // Each goodbye waits for its bytes to reach the line; the mirrors' calls would too.
  call([this] {
    for (auto& line : lines_) line->finish();
  });
}

}  // namespace hub
