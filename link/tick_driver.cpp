#include "link/tick_driver.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

namespace zq::link {

namespace {

// Posted behind the events being handled: the timer is set once they have run.
const QEvent::Type kPlanEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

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
    QCoreApplication::instance()->installEventFilter(this);
    if (auto* dispatcher = QAbstractEventDispatcher::instance(thread()))
      beforeWaiting_ =
          connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TickDriver::plan);
  }
  plan();
}

void TickDriver::stop() {
  if (!scheduler_.started()) return;
  scheduler_.stop();
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
  disconnect(beforeWaiting_);
  timer_.disarm();
}

bool TickDriver::eventFilter(QObject* watched, QEvent* /*event*/) {
  if (watched == this) return false;
  scheduler_.catchUp();
  if (!planPosted_ && scheduler_.started()) {
    planPosted_ = true;
    QCoreApplication::postEvent(this, new QEvent(kPlanEvent));
  }
  return false;
}

bool TickDriver::event(QEvent* event) {
  if (event->type() != kPlanEvent) return QObject::event(event);
  planPosted_ = false;
  plan();
  return true;
}

void TickDriver::onFired() {
  scheduler_.wake();
  plan();
}

void TickDriver::plan() {
  if (!scheduler_.started()) return;
  const int64_t at = scheduler_.nextWakeNs();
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
