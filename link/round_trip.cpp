#include "link/round_trip.h"

#include <algorithm>
#include <cmath>

namespace zq::link {

void RoundTrip::sample(int ticks) {
  const double r = std::max(ticks, 0);
  if (samples_ == 0) {
    smoothed_ = r;
    deviation_ = r / 2;
  } else {
    // RFC 6298: the deviation first, against the smoothed value before this sample.
    deviation_ = 0.75 * deviation_ + 0.25 * std::abs(smoothed_ - r);
    smoothed_ = 0.875 * smoothed_ + 0.125 * r;
  }
  ++samples_;
  backOff_ = 0;
}

void RoundTrip::backOff() {
  // Enough doublings to reach any bound; more would only overflow.
  if (backOff_ < 16) ++backOff_;
}

int RoundTrip::retransmissionTimeout() const {
  if (samples_ == 0) return kFirstWaitTicks;
  const double margin = std::max<double>(kMarginTicks, 4 * deviation_);
  const int timeout = static_cast<int>(std::ceil(smoothed_ + margin));
  if (backOff_ == 0) return timeout;
  // Doubled for each frame sent again, but not beyond the first wait (or the measured
  // timeout, if that is longer): a line that stays silent still fails in bounded time.
  const int64_t backedOff = static_cast<int64_t>(timeout) << backOff_;
  return static_cast<int>(std::min<int64_t>(backedOff, std::max(timeout, kFirstWaitTicks)));
}

int RoundTrip::ackWait(int given) const {
  // The counters are 16-bit: a wait never passes what they hold.
  return std::clamp(retransmissionTimeout(), given, 30000);
}

int RoundTrip::watchdog(int given, int usualAckWait) const {
  return std::min(given + ackWait(usualAckWait) - usualAckWait, 32000);
}

}  // namespace zq::link
