/*
 * Lets the sessions' links tick on one shared driver, which starts with the first join and stops
 * when the group empties.
 */
#include "hub/line_clock.h"

#include "session/session.h"

namespace hub {

LineClock::LineClock() : driver_(group_, zq::link::TickScheduler::Mode::Quiet) {}

void LineClock::join(zq::session::Session& session) {
  group_.add(session.link());
  if (!driver_.isActive()) driver_.start();
}

void LineClock::leave(zq::session::Session& session) {
  group_.remove(session.link());
  if (group_.empty()) driver_.stop();
}

}  // namespace hub
