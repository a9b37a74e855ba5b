// Between two receptions or user actions the tick often has nothing to do but count
// down: the watchdog, the wait for an acknowledgement, the SaveMode blink. These say how
// many ticks pass that way, and account for them at once, so that the tick need not run
// every millisecond to keep its counts.
#include <algorithm>
#include <cstdint>

#include "app/form1.h"

namespace {

constexpr int kBlinkToggleTicks = 50;

// Ticks before a counter that the tick decreases while it is not 0 reaches 0 (the tick
// acts then): the decrements wrap like the 16-bit field they act on.
int ticksBeforeZero(int16_t counter) { return static_cast<uint16_t>(counter) - 1; }

int16_t countDown(int16_t counter, int n) {
  return static_cast<int16_t>(static_cast<uint16_t>(counter) - static_cast<uint16_t>(n));
}

}  // namespace

int Form1::idleTicks() {
  if (ending_) return kNoDeadline;  // the tick does nothing any more
  // Bytes waiting are taken or settled at the next tick; a download step waits for it.
  if (MSComm1.inBufferCount() != 0) return 0;
  if (DownloadStep != 0 && TxParam == 0) return 0;
  // A retransmission (or giving up) is due at the next tick.
  if (TxParam != 0 && TxWaitTicks == 0 && TxRetries != 0) return 0;
  int idle = kNoDeadline;
  if (LinkWatchdogTicks != 0) idle = std::min(idle, ticksBeforeZero(LinkWatchdogTicks));
  // The end of a wait: a retransmission, or the command no longer in flight.
  if (TxWaitTicks != 0) idle = std::min(idle, ticksBeforeZero(TxWaitTicks));
  // The next colour change of the blink, or its end.
  if (SaveBlinkTicks > 0) idle = std::min(idle, (SaveBlinkTicks - 1) % kBlinkToggleTicks);
  return idle;
}

void Form1::skipIdleTicks(int n) {
  if (ending_ || n <= 0) return;
  if (LinkWatchdogTicks != 0) LinkWatchdogTicks = countDown(LinkWatchdogTicks, n);
  if (TxWaitTicks != 0) TxWaitTicks = countDown(TxWaitTicks, n);
  if (SaveBlinkTicks > 0) SaveBlinkTicks = static_cast<int16_t>(SaveBlinkTicks - n);
}
