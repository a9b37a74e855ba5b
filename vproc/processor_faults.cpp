// The faults the processor commits on request (vproc/faults.h).
#include <algorithm>

#include "link/frame.h"
#include "link/parameters.h"
#include "vproc/processor.h"

namespace vproc {

namespace {

// The next noise byte of a xorshift generator: the same noise on every run, never 0xAA.
uint8_t nextNoise(uint32_t& state) {
  // The shifts and xors can never turn a non-zero state into zero, and zero would stay zero for
  // good, so the seed must not be 0.
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  const auto byte = static_cast<uint8_t>(state >> 24);
  // The frame start byte is swapped for another value so that noise cannot pass for the beginning
  // of a frame.
  return byte == wire::kFrameStart ? 0x2A : byte;
}

}  // namespace

void Processor::addFault(const Fault& f, Time now) {
  log(QStringLiteral("fault: ") + faultWord(f));
  switch (f.kind) {
    case Fault::Kind::Silent:
      silent_ = true;
      // A half-received frame is dropped, so bytes that arrive after the silence cannot complete
      // it.
      input_.clear();
      return;
    case Fault::Kind::Nak:
      // A count of 0 means every frame. The two forms are held apart, so a counted refusal can
      // wait while the lasting one is in force.
      if (f.count == 0)
        nakEvery_ = true;
      else
        nakCountdown_ = f.count;
      return;
    case Fault::Kind::Garbage:
      garbageRate_ = f.count;
      garbageSince_ = now;
      garbageSent_ = 0;
      return;
    case Fault::Kind::Split:
      split_ = f;
      return;
    case Fault::Kind::Late:
      lateReport_ = f.gap;
      return;
    case Fault::Kind::Burst: {
      // Report frames of the present values, back to back, without waiting for a reply.
      // Wire code 34 is left out: it would end a report, or complete a connection.
      QByteArray burst;
      // Steps through wire codes 1 to 33 and wraps: 33 % 33 + 1 is 1 again. Only codes the model
      // has add to sent, so the burst holds f.count frames even where codes are skipped.
      for (int code = kFirstSetting, sent = 0; sent < f.count;
           code = code % (wire::kEndOfReportCode - 1) + 1) {
        if (!hasSetting(model_, code)) continue;
        burst += wire::frameBytes(code + 1, current_[static_cast<size_t>(code)]);
        ++sent;
      }
      write(burst, now);
      return;
    }
    case Fault::Kind::Flood:
      sendNoise(f.count, now);
      return;
    case Fault::Kind::Vanish:
      if (f.when == Fault::When::Now) {
        // A line already away keeps the return time it has.
        if (gone_) return;
        back_ = f.back;
        vanish(now);
      } else {
        // Replaces a vanish still waiting and starts its count afresh.
        vanishFault_ = f;
        vanishCountdown_ = f.count;
      }
      return;
  }
}

void Processor::clearFaults(Time now) {
  for (Fault::Kind kind : {Fault::Kind::Silent, Fault::Kind::Nak, Fault::Kind::Garbage,
                           Fault::Kind::Split, Fault::Kind::Late, Fault::Kind::Vanish})
    clearFaults(kind, now);
}

void Processor::clearFaults(Fault::Kind kind, Time now) {
  switch (kind) {
    case Fault::Kind::Silent:
      if (silent_) log(QStringLiteral("fault cleared: silent"));
      silent_ = false;
      garbageSince_ = now;  // no noise piled up while silent
      garbageSent_ = 0;
      return;
    case Fault::Kind::Nak:
      nakEvery_ = false;
      nakCountdown_ = 0;
      return;
    case Fault::Kind::Garbage:
      garbageRate_ = 0;
      return;
    case Fault::Kind::Split:
      split_.reset();
      return;
    case Fault::Kind::Late:
      lateReport_.reset();
      return;
    // A vanish can be waiting for its frame, counting down to the close, or done; each stage is
    // undone here.
    case Fault::Kind::Vanish:
      vanishFault_.reset();
      if (vanishAt_) {  // about to vanish: stays
        vanishAt_.reset();
        log(QStringLiteral("the line stays"));
      }
      if (gone_) comeBack(now);
      return;
    case Fault::Kind::Burst:
    case Fault::Kind::Flood:
      return;  // these act at once; nothing is left to clear
  }
}

QStringList Processor::faults() const {
  QStringList words;
  Fault f;
  if (silent_) words << faultWord(f);
  f.kind = Fault::Kind::Nak;
  // f.count is still at its default here; the countdown goes in only afterwards, for the counted
  // form.
  if (nakEvery_) words << faultWord(f);
  f.count = nakCountdown_;
  if (nakCountdown_ > 0) words << faultWord(f);
  f.kind = Fault::Kind::Garbage;
  f.count = garbageRate_;
  if (garbageRate_ > 0) words << faultWord(f);
  if (split_) words << faultWord(*split_);
  if (lateReport_) {
    Fault late;
    late.kind = Fault::Kind::Late;
    late.gap = *lateReport_;
    words << faultWord(late);
  }
  if (vanishFault_) {
    Fault waiting = *vanishFault_;
    waiting.count = vanishCountdown_;  // the frames still to come
    words << faultWord(waiting);
  }
  if (vanishAt_ || gone_) {
    Fault vanishing;
    vanishing.kind = Fault::Kind::Vanish;
    vanishing.back = back_;
    words << faultWord(vanishing) + (gone_ ? QStringLiteral(" (gone)") : QString());
  }
  return words;
}

bool Processor::refuseByFault() {
  if (nakEvery_) return true;
  // Asking uses up one count, so ask once per frame. With nak=3 two calls return false, the third
  // returns true, and the countdown then rests at 0. It stands still while every frame is refused.
  return nakCountdown_ > 0 && --nakCountdown_ == 0;
}

void Processor::countForVanish(Fault::When event, Time now) {
  // Only events of the awaited kind reach the decrement. With a count of 2 the first leaves 1 and
  // returns; the second reaches 0 and sets the closing time.
  if (!vanishFault_ || vanishFault_->when != event || --vanishCountdown_ > 0) return;
  back_ = vanishFault_->back;
  vanishFault_.reset();
  vanishAt_ = now + kVanishDelay;
  log(QStringLiteral("the line vanishes in %1 ms").arg(kVanishDelay.count()));
}

void Processor::vanish(Time now) {
  log(QStringLiteral("the line vanishes"));
  goIdle(QStringLiteral("the line vanished"));
  vanishAt_.reset();
  gone_ = true;
  input_.clear();
  output_.clear();
  heldBack_.clear();
  returnAt_.reset();
  // Without a time to stay away, no return is scheduled and the line stays gone until the fault is
  // cleared.
  if (back_) returnAt_ = now + *back_;
  // Called last, so the handler already finds lineUp() false and the buffers empty.
  if (onVanish) onVanish();
}

void Processor::comeBack(Time now) {
  gone_ = false;
  returnAt_.reset();
  // Noise is reckoned from the return, so none is owed for the time away.
  garbageSince_ = now;
  garbageSent_ = 0;
  log(QStringLiteral("the line is back"));
  if (onReturn) onReturn();
}

void Processor::sendNoise(qint64 count, Time now) {
  QByteArray noise(count, Qt::Uninitialized);
  // The generator's state carries over from call to call, so successive noise continues one
  // repeatable sequence.
  for (char& byte : noise) byte = static_cast<char>(nextNoise(noise_));
  write(noise, now);
}

}  // namespace vproc
