#pragma once
// The processor's answer time as the link measures it, and the waits it calls for on
// a network line. A serial line answers within a few ticks and keeps the protocol's
// fixed waits; behind a device server or a VPN an acknowledgement can take longer
// than the 50-tick wait, and a frame sent again while its acknowledgement is still on
// the way is carried out twice (two mute toggles leave mute where it was). TCP itself
// delivers every byte, so on a network line a frame needs sending again only when the
// processor refused it (that goes at once) or never answered it at all: the wait for
// an acknowledgement is a bound far above any round trip the line has shown. It is
// the largest of the given wait, kFloorTicks, three times the longest round trip
// measured, and a smoothed round trip plus four times its mean deviation (at least
// kMarginTicks more), as TCP's retransmission timer. Only frames answered at their
// first transmission are measured, each from its own reply byte (an acknowledgement
// of a frame sent twice could answer either copy).
// All times are ticks of the link (milliseconds).

namespace zq::link {

class RoundTrip {
 public:
  // A network line never waits less than this: a round trip that jumps from 80 ms to
  // 1.2 s (a device server held up, a link that stalls) still sends nothing twice.
  // Before the first measurement it is the whole wait.
  static constexpr int kFloorTicks = 1500;
  static constexpr int kFirstWaitTicks = kFloorTicks;
  // How many times the longest round trip measured the wait is at least.
  static constexpr int kLongestFactor = 3;
  // The least margin above the smoothed round trip. TCP itself delivers every byte,
  // so on a network line a frame is sent again only for a processor that did not
  // answer; waiting a little longer costs little, while a wait cut as fine as the
  // deviation allows lets one late wake-up of a busy machine send a frame twice.
  static constexpr int kMarginTicks = 50;

  // A frame sent once was acknowledged `ticks` after it was written.
  void sample(int ticks);
  // A new line: nothing measured.
  void reset() { *this = RoundTrip(); }

  bool measured() const { return samples_ > 0; }
  int samples() const { return samples_; }
  // The smoothed round trip and its mean deviation, in ticks (0 before a sample).
  double smoothed() const { return smoothed_; }
  double deviation() const { return deviation_; }
  // The longest round trip measured on this line, in ticks (0 before a sample).
  int longest() const { return longest_; }

  // The wait for an acknowledgement on a network line: the given wait (50 ticks, or
  // 200 for a reset) or, when longer, what the round trip needs.
  int ackWait(int given) const;
  // The watchdog on a network line, stretched by as much as the usual wait is.
  int watchdog(int given, int usualAckWait) const;

 private:
  int retransmissionTimeout() const;

  double smoothed_ = 0;
  double deviation_ = 0;
  int samples_ = 0;
  int longest_ = 0;
};

}  // namespace zq::link
