#include "link/tick_group.h"

#include <algorithm>

namespace zq::link {

void TickGroup::add(Tickable& member) {
  if (std::find(members_.begin(), members_.end(), &member) != members_.end()) return;
  members_.push_back(&member);
  member.setBeforeChange([this] { beforeChange(); });
}

void TickGroup::remove(Tickable& member) {
  const auto it = std::find(members_.begin(), members_.end(), &member);
  if (it == members_.end()) return;
  member.setBeforeChange({});
  members_.erase(it);
}

void TickGroup::tick() {
  // A member's tick may add or remove members (through a handler it calls).
  const std::vector<Tickable*> now = members_;
  for (Tickable* m : now) {
    if (std::find(members_.begin(), members_.end(), m) == members_.end()) continue;
    // A member with nothing counting down lets the tick pass without a trace, as its
    // own scheduler would.
    const int idle = m->idleTicks();
    if (idle == 0)
      m->tick();
    else if (idle != kNoDeadline)
      m->skipIdleTicks(1);
  }
}

int TickGroup::idleTicks() {
  int fewest = kNoDeadline;
  for (Tickable* m : members_) {
    fewest = std::min(fewest, m->idleTicks());
    if (fewest == 0) break;
  }
  return fewest;
}

void TickGroup::skipIdleTicks(int n) {
  for (Tickable* m : members_)
    if (m->idleTicks() != kNoDeadline) m->skipIdleTicks(n);
}

bool TickGroup::receiveWaiting() {
  bool came = false;
  for (Tickable* m : members_) came = m->receiveWaiting() || came;
  return came;
}

}  // namespace zq::link
