#include "link/tick_driver.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

namespace zq::link {

TickDriver::TickDriver(Tickable& target, TickScheduler::Mode mode, QObject* parent)
    : QObject(parent), scheduler_(target, clock_, mode) {
  timer_.setObjectName(QStringLiteral("RunTimerWakeUp"));
  connect(&timer_, &platform::MonotonicTimer::fired, this, &TickDriver::onFired);
}

TickDriver::~TickDriver() { stop(); }

void TickDriver::start() {
  if (scheduler_.started()) return;
  scheduler_.start();
  if (scheduler_.mode() == TickScheduler::Mode::Quiet) {
    auto* dispatcher = QAbstractEventDispatcher::instance(thread());
    QCoreApplication* app = QCoreApplication::instance();
    if (app && thread() == app->thread()) {
      app->installEventFilter(this);
    } else if (dispatcher) {
      // The application's filter sees the main thread's events alone. Another thread's
      // dispatcher tells when a wait returned, before it hands over what came
      // (platform::EpollDispatcher does): the catch-up comes there.
      afterWaiting_ = connect(dispatcher, &QAbstractEventDispatcher::awake, this,
                              [this] { scheduler_.catchUp(); });
    }
    if (dispatcher)
      beforeWaiting_ =
          connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TickDriver::sleep);
  }
  plan();
}

void TickDriver::stop() {
  if (!scheduler_.started()) return;
  scheduler_.stop();
  if (QCoreApplication* app = QCoreApplication::instance(); app && thread() == app->thread())
    app->removeEventFilter(this);
  disconnect(beforeWaiting_);
  disconnect(afterWaiting_);
  timer_.disarm();
}

bool TickDriver::eventFilter(QObject* /*watched*/, QEvent* event) {
  if (scheduler_.sleeping() || event->type() == QEvent::SockAct) scheduler_.catchUp();
  return false;
}

void TickDriver::onFired() {
  scheduler_.wake();
  plan();
}

void TickDriver::plan() {
  if (scheduler_.started()) arm(scheduler_.nextWakeNs());
}

void TickDriver::sleep() {
  if (scheduler_.started()) arm(scheduler_.sleep());
}

void TickDriver::arm(int64_t at) {
  if (at == TickScheduler::kNever) {
    // Nothing counts down, or a tick runs (its message box is up): the wake-up that
    // follows it plans again.
    timer_.disarm();
    return;
  }
  // While every tick counts the timer stays on the grid; a sleep is one wake-up.
  const bool everyTick = scheduler_.mode() == TickScheduler::Mode::EveryTick ||
                         at <= clock_.nowNs() + TickScheduler::kTickNs;
  timer_.arm(at, everyTick ? TickScheduler::kTickNs : 0);
}

}  // namespace zq::link
