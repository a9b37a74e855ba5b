#include "link/link.h"

#include <algorithm>

#include "link/catalogue.h"
#include "link/frame.h"
#include "link/parameters.h"

namespace zq::link {
namespace {

using namespace wire::param;

// The parameters the bulk download sends, one per acknowledgement, in this order.
// It never sends the volumes, the music input, the two limits or the commands.
constexpr std::array<uint8_t, 26> kDownloadOrder{
    MusicPitch,   MusicVocal,   AutoLevel,         SurroundMode, MusicBalance, SubwoofLpf,
    FeedbackMode, MicNoiseGate, SingSubwoofVolume, EffectLevel,  EchoLevel,    ReverbLevel,
    EchoRepat,    EchoDelayL,   EchoDelayR,        ReverbDelay,  MusicEQ100Hz, MusicEQ330Hz,
    MusicEQ1kHz,  MusicEQ3k3Hz, MusicEQ10kHz,      MicEQ100Hz,   MicEQ300Hz,   MicEQ900Hz,
    MicEQ2k7Hz,   MicEQ8kHz};

// Holds the tick while it runs: a message box opened from the tick must not let a
// nested tick run the same failure path again.
class TickGuard {
 public:
  explicit TickGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~TickGuard() { flag_ = false; }
  TickGuard(const TickGuard&) = delete;
  TickGuard& operator=(const TickGuard&) = delete;

 private:
  bool& flag_;
};

// Ticks before a counter that the tick decreases while it is not 0 reaches 0 (the tick
// acts then): the decrements wrap like the 16-bit field they act on.
int ticksBeforeZero(int16_t counter) { return static_cast<uint16_t>(counter) - 1; }

int16_t countDown(int16_t counter, int n) {
  return static_cast<int16_t>(static_cast<uint16_t>(counter) - static_cast<uint16_t>(n));
}

bool isConnectCommand(int parameter, int value) {
  return parameter == SystemCommand &&
         (value == wire::command::ConnectFiveChannel || value == wire::command::ConnectStereo);
}

// The commands that the processor answers with a report of all its settings.
bool asksForReport(int parameter, int value) {
  return isConnectCommand(parameter, value) ||
         (parameter == SystemCommand && value == wire::command::Reset) ||
         parameter == EffectModeRecall;
}

}  // namespace

Link::Link(platform::SerialPort& port, PanelSide& panel) : port_(port), panel_(panel) {}

void Link::SendComFrame() {
  // Once the link is final, the go-offline frame was the last word on the line.
  if (finished_) return;
  s_.TxFrame = wire::makeFrame(s_.TxParam, s_.TxValue);
  if (s_.TxWaitTicks == 0) s_.TxWaitTicks = static_cast<int16_t>(ackWaitTicks());
  if (port_.isNetworkLine()) {
    // Nothing on a network line is thrown away: what was received is still to be
    // understood (a reply among it answers an earlier frame), and what was written
    // is on its way and will be answered.
    if (port_.inBufferCount() != 0) {
      received_ += port_.readAll();
      receivedFresh_ = true;
    }
    if (port_.isOpen()) unanswered_.push_back({commandNumber_, ticks_});
  } else {
    port_.discardOutput();
    // Whatever was received and not yet read is lost, a processor frame included.
    port_.discardInput();
  }
  // The bytes dropped with it must not count as a settling reception: a frame that
  // arrives later in pieces would be decoded from its first piece.
  s_.RxLastCount = 0;
  s_.RxStableTicks = 0;
  port_.write(QByteArray(reinterpret_cast<const char*>(s_.TxFrame.data()), 4));
}

int Link::firstWaitFor(int parameter, int value) {
  const bool reset = parameter == SystemCommand && value == wire::command::Reset;
  return reset || parameter == StoreInitialValues ? kLongAckWaitTicks : kAckWaitTicks;
}

void Link::SendCommand(int parameter, int value, int firstWait) {
  beforeChange();
  s_.TxParam = static_cast<uint8_t>(parameter);
  s_.TxValue = static_cast<uint8_t>(value);
  ++commandNumber_;
  SendComFrame();
  s_.TxWaitTicks = static_cast<int16_t>(ackWaitTicks(firstWait));
  s_.TxRetries = kTransmissions;
  sentWait_ = s_.TxWaitTicks;
  sentOnce_ = true;
  ++counts_.commands;
}

int Link::ackWaitTicks(int given) const {
  return port_.isNetworkLine() ? roundTrip_.ackWait(given) : given;
}

int Link::watchdogTicks() const {
  return port_.isNetworkLine() ? roundTrip_.watchdog(kWatchdogTicks, kAckWaitTicks)
                               : kWatchdogTicks;
}

void Link::SendGoOffline() {
  beforeChange();
  s_.TxParam = SystemCommand;
  s_.TxValue = wire::command::GoOffline;
  ++commandNumber_;
  SendComFrame();
}

void Link::resetRoundTrip() {
  roundTrip_.reset();
  unanswered_.clear();
  received_.clear();
  receivedTicks_ = 0;
  receivedFresh_ = false;
}

void Link::ClearCommand() {
  s_.TxParam = 0;
  s_.TxValue = 0;
  s_.TxWaitTicks = 0;
  s_.TxRetries = 0;
}

void Link::ResetLinkState() {
  beforeChange();
  ClearCommand();
  s_.LinkWatchdogTicks = 0;
  s_.DownloadStep = 0;
  s_.ReportWaitTicks = 0;
  armAtReport_ = false;
}

void Link::Finish(int flushMsecs) {
  if (finished_) return;  // goodbye is said once
  if (port_.isOpen()) {
    SendGoOffline();
    // Writes are queued; without this the frame would never reach the line.
    port_.flushOutput(flushMsecs);
  }
  finished_ = true;
}

void Link::Tick() {
  if (inTick_ || finished_) return;
  TickGuard guard(inTick_);
  ++ticks_;
  watchdogStage();
  // The program may have begun to end while a message of a stage was up: then the
  // rest of the tick does nothing.
  if (finished_) return;
  receptionStage();
  // 3. Wait countdown.
  if (s_.TxWaitTicks != 0) --s_.TxWaitTicks;
  retransmissionStage();
  if (finished_) return;
  panel_.panelStage();
  downloadStage();
}

int Link::idleTicks() {
  if (finished_) return kNoDeadline;  // the tick does nothing any more
  const int waiting = port_.inBufferCount();
  // A network line reads what arrives at the next tick, and looks at a piece of a
  // frame at every tick until it is whole or stale.
  if (port_.isNetworkLine() && (waiting != 0 || !received_.isEmpty() || receivedFresh_)) return 0;
  // Whatever arrives while a command is in flight is taken at the next tick.
  if (waiting != 0 && CommandInFlight()) return 0;
  if (s_.DownloadStep != 0 && s_.TxParam == 0) return 0;
  // A retransmission (or giving up) is due at the next tick.
  if (s_.TxParam != 0 && s_.TxWaitTicks == 0 && s_.TxRetries != 0) return 0;
  int idle = kNoDeadline;
  if (waiting != 0) {
    // A processor frame settles: the tick that sees a new count notes it, the next
    // counts it stable, the one after decodes it. Until then, unless more arrives
    // (which wakes the program), those ticks only count.
    const int settling = waiting != s_.RxLastCount ? 2 : 1 - s_.RxStableTicks;
    if (settling <= 0) return 0;
    idle = settling;
    // Each of those ticks re-arms the watchdog right after counting it down: only the
    // first can let it run out.
    if (s_.LinkWatchdogTicks == 1) return 0;
  } else if (s_.LinkWatchdogTicks != 0) {
    idle = ticksBeforeZero(s_.LinkWatchdogTicks);
  }
  // The end of a wait: a retransmission, or the command no longer in flight.
  if (s_.TxWaitTicks != 0) idle = std::min(idle, ticksBeforeZero(s_.TxWaitTicks));
  if (s_.ReportWaitTicks != 0) idle = std::min(idle, ticksBeforeZero(s_.ReportWaitTicks));
  return std::min(idle, panel_.panelIdleTicks());
}

void Link::skipIdleTicks(int n) {
  if (finished_ || n <= 0) return;
  ticks_ += n;
  const int waiting = port_.inBufferCount();
  if (waiting != 0) {
    if (s_.LinkWatchdogTicks != 0) s_.LinkWatchdogTicks = static_cast<int16_t>(watchdogTicks());
    if (waiting != s_.RxLastCount) {
      s_.RxLastCount = static_cast<int16_t>(waiting);
      s_.RxStableTicks = static_cast<uint8_t>(n - 1);
    } else {
      s_.RxStableTicks = static_cast<uint8_t>(s_.RxStableTicks + n);
    }
  } else if (s_.LinkWatchdogTicks != 0) {
    s_.LinkWatchdogTicks = countDown(s_.LinkWatchdogTicks, n);
  }
  if (s_.TxWaitTicks != 0) s_.TxWaitTicks = countDown(s_.TxWaitTicks, n);
  if (s_.ReportWaitTicks != 0) s_.ReportWaitTicks = countDown(s_.ReportWaitTicks, n);
  panel_.skipPanelIdleTicks(n);
}

bool Link::receiveWaiting() {
  if (finished_) return false;
  const int before = port_.inBufferCount();
  port_.receiveWaiting();
  return port_.inBufferCount() != before;
}

// 1. The watchdog runs before reception, so a reception at its last tick is too late.
// So does the wait for a report, which a line that is never silent keeps from the
// watchdog.
void Link::watchdogStage() {
  if (s_.ReportWaitTicks != 0 && --s_.ReportWaitTicks == 0) {
    s_.LinkWatchdogTicks = 0;  // the attempt ends here, once
    armAtReport_ = false;
    panel_.reportOverdue();
    return;
  }
  if (s_.LinkWatchdogTicks == 0) return;
  --s_.LinkWatchdogTicks;
  if (s_.LinkWatchdogTicks == 0) panel_.linkLost();
}

// 2. Reception.
void Link::receptionStage() {
  if (port_.isNetworkLine()) return networkReceptionStage();
  if (port_.inBufferCount() == 0) return;
  // Any reception keeps an armed watchdog alive; a disarmed one stays off.
  if (s_.LinkWatchdogTicks != 0) s_.LinkWatchdogTicks = static_cast<int16_t>(watchdogTicks());
  if (CommandInFlight()) {
    // Everything that arrives while a command is in flight answers it; a first byte
    // 0xAA is the acknowledgement, anything else is dropped.
    s_.RxData = port_.readAll();
    if (s_.RxData.isEmpty() || static_cast<uint8_t>(s_.RxData[0]) != wire::kFrameStart) {
      ++counts_.notAcknowledged;
      return;
    }
    // The round trip of a frame sent once: the ticks from its sending to this one.
    if (sentOnce_ && s_.TxParam != 0) roundTrip_.sample(sentWait_ - s_.TxWaitTicks + 1);
    acknowledged();
    return;
  }
  // A processor frame: decoded once the count has stayed the same for two ticks.
  const int count = port_.inBufferCount();
  if (count == s_.RxLastCount) {
    ++s_.RxStableTicks;
    if (s_.RxStableTicks == 2) {
      s_.RxLastCount = static_cast<int16_t>(count);
      ReadComData();
    }
  } else {
    s_.RxLastCount = static_cast<int16_t>(count);
    s_.RxStableTicks = 0;
  }
}

void Link::acknowledged() {
  ++counts_.acknowledged;
  const int parameter = s_.TxParam;
  const int value = s_.TxValue;
  const bool storedInitialValues = s_.TxParam == StoreInitialValues;
  const bool connectAcknowledged = isConnectCommand(s_.TxParam, s_.TxValue);
  if (asksForReport(s_.TxParam, s_.TxValue)) {
    s_.ReportWaitTicks = kReportTicks;
    s_.ReportNextCode = 0;
  }
  ClearCommand();
  // A processor may take its time before its report begins: until the report's first
  // frame only the report's bound runs. From that frame on the link is watched as if
  // connected, so a line that vanishes during the report ends the attempt at once.
  if (connectAcknowledged && s_.LinkWatchdogTicks == 0) armAtReport_ = true;
  // Storing the power-on values is confirmed only once the processor has it.
  if (storedInitialValues) panel_.storeInitialValuesConfirmed();
  if (parameter != 0) panel_.commandAcknowledged(parameter, value);
}

void Link::networkReceptionStage() {
  // A connection that closed answers nothing more of what was written on it.
  if (!port_.isOpen()) {
    unanswered_.clear();
    received_.clear();
    return;
  }
  if (port_.inBufferCount() != 0) {
    received_ += port_.readAll();
    receivedFresh_ = true;
  }
  if (receivedFresh_) {
    // Any reception keeps an armed watchdog alive; a disarmed one stays off.
    if (s_.LinkWatchdogTicks != 0) s_.LinkWatchdogTicks = static_cast<int16_t>(watchdogTicks());
    receivedFresh_ = false;
    receivedTicks_ = 0;
  } else if (!received_.isEmpty()) {
    ++receivedTicks_;
  }
  // One frame of the processor's a tick (it sends the next only after the reply);
  // reply bytes as many as have come.
  bool decodedFrame = false;
  while (!received_.isEmpty() && !finished_ && networkStep(decodedFrame)) {
  }
}

// Takes what the received bytes begin with, if it can be told yet; false to wait for
// more (or for the next tick).
bool Link::networkStep(bool& decodedFrame) {
  const auto byteAt = [this](int i) { return static_cast<uint8_t>(received_[i]); };
  const uint8_t first = byteAt(0);
  const bool replyAwaited = !unanswered_.empty();
  const auto takeReplyByte = [&] {
    received_.remove(0, 1);
    takeReply(first);
    return true;
  };
  if (first == wire::kReplyRefused) return takeReplyByte();
  if (first != wire::kFrameStart) {
    // Noise: dropped up to the next byte that can begin a reply or a frame.
    qsizetype next = 1;
    while (next < received_.size() && byteAt(next) != wire::kFrameStart &&
           byteAt(next) != wire::kReplyRefused)
      ++next;
    received_.remove(0, next);
    return true;
  }
  // No frame has a reply byte as its wire code (codes end at 0x25): "AA AA", "AA 55"
  // is a reply byte and what follows it.
  if (received_.size() >= 2 && (byteAt(1) == wire::kFrameStart || byteAt(1) == wire::kReplyRefused))
    return takeReplyByte();
  if (received_.size() >= 4) {
    if (wire::isWellFormed(received_)) {
      if (decodedFrame) return false;
      decodedFrame = true;
      s_.RxData = received_.left(4);
      received_.remove(0, 4);
      decodeFirstFrame(true);
      port_.write(s_.RxReply);
      // A hub that still waits for the processor on the command in flight: a copy
      // sent now would cross its answer and be taken for a second command (for mute, a
      // second toggle), so the command's wait starts again.
      if (port_.isHubLine() && s_.RxCode == wire::codeOf(SystemCommand) &&
          s_.RxValue == wire::command::HubCommandWaits && s_.TxParam != 0 && s_.TxRetries != 0)
        s_.TxWaitTicks = static_cast<int16_t>(std::max<int>(s_.TxWaitTicks, ackWaitTicks()));
      return true;
    }
    // A reply followed by noise, or a broken frame: refused as the decoder refuses
    // one, the rest dropped with it.
    if (replyAwaited) return takeReplyByte();
    s_.RxData = std::exchange(received_, {});
    decodeFirstFrame(true);
    port_.write(s_.RxReply);
    return false;
  }
  // A lone 0xAA while a frame awaits its reply is that reply; anything shorter than a
  // frame otherwise waits for the rest, and is dropped once stale.
  if (received_.size() == 1 && replyAwaited) return takeReplyByte();
  if (receivedTicks_ < kPartialFrameTicks) return false;
  if (replyAwaited) return takeReplyByte();
  received_.clear();
  return false;
}

void Link::takeReply(uint8_t reply) {
  if (unanswered_.empty()) {
    ++counts_.strayReplies;
    return;
  }
  const Written answered = unanswered_.front();
  unanswered_.pop_front();
  if (answered.command != commandNumber_ || !CommandInFlight()) {
    ++counts_.lateReplies;
    return;
  }
  s_.RxData = QByteArray(1, static_cast<char>(reply));
  if (reply == wire::kReplyRefused) {
    ++counts_.notAcknowledged;
    // Refused, so not carried out: it goes again at once, unless another copy of it
    // is still to be answered.
    const bool copyOnItsWay =
        std::any_of(unanswered_.begin(), unanswered_.end(),
                    [this](const Written& w) { return w.command == commandNumber_; });
    if (!copyOnItsWay && s_.TxParam != 0 && s_.TxRetries != 0) s_.TxWaitTicks = 1;
    return;
  }
  // The round trip of a frame sent once, from its own reply.
  if (sentOnce_ && s_.TxParam != 0) roundTrip_.sample(static_cast<int>(ticks_ - answered.at));
  acknowledged();
}

// 4. Retransmission, or giving up once the ten transmissions are used.
void Link::retransmissionStage() {
  if (s_.TxParam == 0 || s_.TxWaitTicks != 0 || s_.TxRetries == 0) return;
  // A network connection that failed (refused, unreachable, broken) has closed its
  // port: sending again cannot reach the processor, so the command is given up at its
  // first wait's end instead of after ten waits of up to a second each.
  if (port_.isNetworkLine() && !port_.isOpen()) s_.TxRetries = 1;
  if (s_.TxRetries > 1) {
    // Sent again: its acknowledgement can no longer be timed.
    sentOnce_ = false;
    ++counts_.retransmissions;
    SendComFrame();
    --s_.TxRetries;
    return;
  }
  const int parameter = s_.TxParam;
  // Given up: no further transmission, and the failure is reported once. The power-on
  // values were not stored, but the link itself may still be fine: nothing is left
  // waiting. Any other failure ends the link (the panel's offline reset).
  s_.TxRetries = 0;
  if (parameter == StoreInitialValues) ClearCommand();
  // Ten bounds without a reply: what was written is taken as never to be answered, so
  // that a processor silent for a while does not leave the next replies counted
  // against frames it never saw.
  unanswered_.clear();
  panel_.commandFailed(parameter);
}

// 6. Bulk download: the next parameter once the previous one was acknowledged.
void Link::downloadStage() {
  if (s_.DownloadStep == 0 || s_.TxParam != 0) return;
  if (s_.DownloadStep <= kDownloadOrder.size()) {
    const int parameter = kDownloadOrder[s_.DownloadStep - 1];
    SendCommand(parameter, std::clamp(panel_.downloadValue(parameter), 0, 255));
    ++s_.DownloadStep;
  } else {
    s_.DownloadStep = 0;
    panel_.downloadFinished();
  }
}

void Link::noteReportProgress() {
  if (s_.ReportWaitTicks == 0) return;
  if (s_.RxCode == wire::kEndOfReportCode) {
    s_.ReportWaitTicks = 0;
    return;
  }
  if (s_.RxCode < s_.ReportNextCode) return;  // a frame again, or a heartbeat: no nearer the end
  s_.ReportNextCode = static_cast<uint8_t>(s_.RxCode + 1);
  s_.ReportWaitTicks = static_cast<int16_t>(std::max<int>(s_.ReportWaitTicks, watchdogTicks()));
}

bool Link::takeReportValue() {
  const wire::Parameter* p = wire::byWireCode(s_.RxCode);
  if (!p->reportAny && s_.RxValue > p->reportMax) return false;
  if (p->number == MusicSelect) s_.RxValue &= 7;                    // the input and the Auto flag
  if (p->number == SubwoofLpf && s_.RxValue < 40) s_.RxValue = 40;  // from 40 Hz
  return true;
}

void Link::ReadComData() {
  if (finished_) return;
  s_.RxData = port_.readAll();
  decodeFirstFrame(s_.RxLastCount >= 4);
  // One reply for the first frame; whatever came after it is dropped unanswered.
  port_.discardOutput();
  port_.write(s_.RxReply);
  port_.discardInput();
  s_.RxStableTicks = 0;
  s_.RxLastCount = 0;
}

void Link::decodeFirstFrame(bool longEnough) {
  s_.RxReply = QByteArray(1, static_cast<char>(wire::kReplyRefused));
  if (longEnough && wire::isWellFormed(s_.RxData)) {
    s_.RxReply[0] = static_cast<char>(wire::kReplyTaken);
    s_.RxCode = static_cast<uint8_t>(s_.RxData[1]);
    s_.RxValue = static_cast<uint8_t>(s_.RxData[2]);
    // Codes above the last setting (the effect-mode and store commands, unknown
    // codes) are taken and change nothing.
    if (s_.RxCode <= wire::kEndOfReportCode) {
      if (!takeReportValue()) {
        s_.RxReply[0] = static_cast<char>(wire::kReplyRefused);
      } else {
        noteReportProgress();
        if (armAtReport_) {
          armAtReport_ = false;
          if (s_.LinkWatchdogTicks == 0) ArmWatchdog();
        }
        panel_.reportTaken(s_.RxCode, s_.RxValue);
        if (s_.RxCode == wire::kEndOfReportCode) panel_.reportEnded();
      }
    }
  }
  if (s_.RxReply[0] == static_cast<char>(wire::kReplyTaken))
    ++counts_.framesTaken;
  else
    ++counts_.framesRefused;
}

}  // namespace zq::link
