#pragma once
// The processor's answer time as the link measures it, and the waits it calls for on
// a network line. A serial line answers within a few ticks and keeps the protocol's
// fixed waits; behind a device server or a VPN an acknowledgement can take longer
// than the 50-tick wait, and a frame sent again while its acknowledgement is still on
// the way is carried out twice (two mute toggles leave mute where it was). So on a
// network line the wait for an acknowledgement follows the measured round trip, the
// way TCP's retransmission timer does: the larger of the given wait and a smoothed
// round trip plus four times its mean deviation (at least kMarginTicks more). Only frames answered
// at their first transmission are measured (an acknowledgement of a frame sent twice could answer
// either copy); while frames have to be sent again, the wait doubles, up to the wait
// used before anything was measured, until a frame sent once is answered.
// All times are ticks of the link (milliseconds).

namespace zq::link {

class RoundTrip {
 public:
  // Before the first measurement a network line waits this long (TCP's first second).
  static constexpr int kFirstWaitTicks = 1000;
  // The least margin above the smoothed round trip. TCP itself delivers every byte,
  // so on a network line a frame is sent again only for a processor that did not
  // answer; waiting a little longer costs little, while a wait cut as fine as the
  // deviation allows lets one late wake-up of a busy machine send a frame twice.
  static constexpr int kMarginTicks = 50;

  // A frame sent once was acknowledged `ticks` after it was written.
  void sample(int ticks);
  // A frame had to be sent again: later waits are longer until a sample comes.
  void backOff();
  // A new line: nothing measured.
  void reset() { *this = RoundTrip(); }

  bool measured() const { return samples_ > 0; }
  int samples() const { return samples_; }
  // The smoothed round trip and its mean deviation, in ticks (0 before a sample).
  double smoothed() const { return smoothed_; }
  double deviation() const { return deviation_; }
  int backOffs() const { return backOff_; }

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
  int backOff_ = 0;  // doublings since the last sample
};

}  // namespace zq::link
