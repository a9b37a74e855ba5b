#pragma once
// The one quiet clock of all the hub's lines: every session's link ticks in one group
// (link/tick_group.h) on one scheduler, so that an idle hub wakes once for what its
// lines need at a moment, and its event loop watches one timer rather than one per
// line, however many lines there are.
#include "link/tick_driver.h"
#include "link/tick_group.h"

namespace zq::session {
class Session;
}

namespace hub {

class LineClock {
 public:
  LineClock();
  // The session's link ticks on this clock from now on, until leave().
  void join(zq::session::Session& session);
  void leave(zq::session::Session& session);

 private:
  zq::link::TickGroup group_;
  zq::link::TickDriver driver_;
};

}  // namespace hub
