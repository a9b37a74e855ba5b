#pragma once
// An event dispatcher on epoll, for a thread whose wake-ups must cost the same however
// many descriptors it watches: Qt 6.4's dispatchers (GLib's and its own) hand every
// socket notifier's descriptor to poll() at each wake-up, so that a wake-up's cost grows
// with the descriptors watched. Here each descriptor is registered once with the
// kernel, and a wake-up looks only at those that became ready.
//
// Timers are on absolute times of the monotonic clock (platform/timer_grid.h), woken
// by one timerfd: a 1 ms QTimer stays on its grid. Posted events and wakeUp() come
// through an eventfd. awake() is emitted after every wait, before anything the wait
// returned for is handled: a tick scheduler catches up there before a line's bytes
// are read (link/tick_driver.h). Every timer type is kept precise.
#include <QAbstractEventDispatcher>
#include <atomic>
#include <unordered_map>
#include <vector>

#include "platform/timer_grid.h"

struct epoll_event;

namespace platform {

class EpollDispatcher : public QAbstractEventDispatcher {
  Q_OBJECT
 public:
  explicit EpollDispatcher(QObject* parent = nullptr);
  ~EpollDispatcher() override;

  bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
  void registerSocketNotifier(QSocketNotifier* notifier) override;
  void unregisterSocketNotifier(QSocketNotifier* notifier) override;
  void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType,
                     QObject* object) override;
  bool unregisterTimer(int timerId) override;
  bool unregisterTimers(QObject* object) override;
  QList<TimerInfo> registeredTimers(QObject* object) const override;
  int remainingTime(int timerId) override;
  void wakeUp() override;
  void interrupt() override;

 private:
  struct Watch {
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
    QSocketNotifier* exception = nullptr;
    uint32_t events = 0;  // registered with the kernel; 0: not registered
  };
  void update(int fd, Watch& watch);
  void collect(const epoll_event& event);
  int activateNotifiers();
  int activateTimers();
  void armTimers();

  int epoll_ = -1;
  int wake_ = -1;   // eventfd: wakeUp() and posted events
  int timer_ = -1;  // timerfd for the QTimers
  int64_t timerArmedNs_ = TimerGrid::kNone;
  std::unordered_map<int, Watch> watches_;
  std::vector<QSocketNotifier*> pending_;  // to activate in this pass; unregistering clears
  TimerGrid timers_;
  std::atomic<bool> woken_{false};
  std::atomic<bool> interrupted_{false};
};

}  // namespace platform
