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
  longest_ = std::max(longest_, static_cast<int>(r));
}

int RoundTrip::retransmissionTimeout() const {
  if (samples_ == 0) return kFirstWaitTicks;
  const double margin = std::max<double>(kMarginTicks, 4 * deviation_);
  return std::max({static_cast<int>(std::ceil(smoothed_ + margin)), kFloorTicks,
                   std::min(kLongestFactor * longest_, 30000)});
}

int RoundTrip::ackWait(int given) const {
  // The counters are 16-bit: a wait never passes what they hold.
  return std::clamp(retransmissionTimeout(), given, 30000);
}

int RoundTrip::watchdog(int given, int usualAckWait) const {
  return std::min(given + ackWait(usualAckWait) - usualAckWait, 32000);
}

}  // namespace zq::link
