#include "widgets/repaint_throttle.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

namespace platform {
namespace {

// The throttles of the program's windows (one as a rule), looked up by window for
// every change a control puts off.
std::vector<RepaintThrottle*>& throttles() {
  static std::vector<RepaintThrottle*> all;
  return all;
}

}  // namespace

RepaintThrottle::RepaintThrottle(QWidget* window, std::function<qint64()> nowMs)
    : QObject(window), window_(window), nowMs_(std::move(nowMs)) {
  clock_.start();
  if (!nowMs_) nowMs_ = [this] { return clock_.elapsed(); };
  measureFrame();
  deferred_.setObjectName(QStringLiteral("RepaintDeadline"));
  deferred_.setSingleShot(true);
  deferred_.setTimerType(Qt::PreciseTimer);
  connect(&deferred_, &QTimer::timeout, this, [this] { deliver(); });
  window_->installEventFilter(this);
  if (auto* dispatcher = QAbstractEventDispatcher::instance(thread()))
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
            &RepaintThrottle::beforeWait);
  throttles().push_back(this);
}

RepaintThrottle::~RepaintThrottle() {
  std::erase(throttles(), this);
  // What waits is marked now, for Qt to paint as it would without a throttle.
  commitLooks();
}

RepaintThrottle* RepaintThrottle::of(const QWidget* widget) {
  if (!widget || throttles().empty()) return nullptr;
  const QWidget* window = widget->window();
  for (RepaintThrottle* t : throttles())
    if (t->window_ == window) return t;
  return nullptr;
}

void RepaintThrottle::measureFrame() {
  // Asked once and again when the window moves to another screen, not for every
  // repaint (the screen's rate is a property lookup through the platform window).
  const QScreen* screen = window_->screen();
  const double rate = screen && screen->refreshRate() > 1 ? screen->refreshRate() : 60.0;
  frameMs_ = std::max(1, static_cast<int>(std::lround(1000.0 / rate)));
}

bool RepaintThrottle::due() const { return nowMs_() >= lastPaintMs_ + frameMs_; }

bool RepaintThrottle::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_) return false;
  if (event->type() == QEvent::ScreenChangeInternal || event->type() == QEvent::Show)
    measureFrame();
  if (event->type() != QEvent::UpdateRequest || delivering_) return false;
  heldRequest_ = true;
  // Too soon after the last repaint: this one waits for the frame's end, and whatever
  // else changes meanwhile is painted with it. The timer is the latest it may wait:
  // a wake-up after the frame's end, which a processor reporting changes brings
  // anyway, paints it sooner and the timer never wakes the program.
  if (!due()) {
    holdBack();
    return true;
  }
  // Painted here, with what the controls put off marked first.
  deliver();
  return true;
}

void RepaintThrottle::deferLook(QWidget* widget, DeferredLook* look) {
  const bool listed = std::any_of(looks_.cbegin(), looks_.cend(),
                                  [&](const Look& l) { return l.look == look && l.widget; });
  if (!listed) looks_.append({widget, look});
  holdBack();
}

void RepaintThrottle::holdBack() {
  if (!deferred_.isActive()) deferred_.start(frameMs_);
}

void RepaintThrottle::beforeWait() {
  if ((heldRequest_ || !looks_.isEmpty()) && !delivering_ && due()) deliver();
}

bool RepaintThrottle::commitLooks() {
  bool marked = false;
  // A mark may put off nothing more, but a widget may be deleted by it: a copy.
  const QList<Look> looks = std::exchange(looks_, {});
  for (const Look& l : looks)
    if (l.widget) marked |= l.look->commitLook();
  return marked;
}

void RepaintThrottle::deliver() {
  if (delivering_) return;
  deferred_.stop();
  delivering_ = true;
  const bool requested = std::exchange(heldRequest_, false);
  if (commitLooks() || requested) {
    lastPaintMs_ = nowMs_();
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window_, &request);
    // What was marked asked Qt for a repaint of its own, which this one has done.
    QCoreApplication::removePostedEvents(window_, QEvent::UpdateRequest);
  }
  delivering_ = false;
}

}  // namespace platform
