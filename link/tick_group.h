#pragma once
// Several links on one tick: a Tickable made of Tickables, so that one scheduler (and
// one timer, one event filter, one wake-up) serves them all. Its idle ticks are the
// fewest of any member's; a tick runs each member whose next tick may act and accounts
// one idle tick for every other that counts down, which is what running it would have
// done. A process with many lines (the hub) then wakes once for what all of them need
// at a moment, and its event loop watches one timer instead of one per line. A hold-up
// is the group's: a wake-up one member planned and the program missed makes the
// hold-up start there for every member, as one program's plain timer would.
#include <vector>

#include "link/tick_scheduler.h"

namespace zq::link {

class TickGroup : public Tickable {
 public:
  // A member's changes from outside a tick catch up the group's scheduler. A member
  // stays the caller's; it is removed before it goes.
  void add(Tickable& member);
  void remove(Tickable& member);
  bool empty() const { return members_.empty(); }

  void tick() override;
  int idleTicks() override;
  void skipIdleTicks(int n) override;
  bool receiveWaiting() override;

 private:
  std::vector<Tickable*> members_;
};

}  // namespace zq::link
