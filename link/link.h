#pragma once
// The link to the processor: the command record and its sender, the 1 ms tick that
// supervises the line (watchdog, acknowledgement, retransmission, bulk download) and
// the frame checks of the decoder. It holds the serial port and knows nothing of
// widgets: it reaches the panel only through PanelSide, so that a window, a
// command-line tool or a fuzzer can drive it alike. Time passes only through Tick().
//
// The namespace is zq::link, not link: <unistd.h> declares the function ::link().
#include <QByteArray>
#include <array>
#include <cstdint>
#include <deque>

#include "link/parameters.h"
#include "link/round_trip.h"
#include "link/tick_scheduler.h"
#include "platform/serial_port.h"

namespace zq::link {

// What the link asks of whoever shows the processor's settings (the window).
class PanelSide {
 public:
  virtual ~PanelSide() = default;

  // A report frame was taken with a value inside its code's range (codes 0..34; the
  // value as the decoder rewrote it): show it.
  virtual void reportTaken(uint8_t code, uint8_t value) = 0;
  // The taken frame was the report's last one (wire code 34), after reportTaken.
  virtual void reportEnded() = 0;
  // The value byte the bulk download sends for a preset parameter now.
  virtual int downloadValue(int parameter) = 0;
  // The bulk download sent its last step and was acknowledged.
  virtual void downloadFinished() = 0;
  // The watchdog ran out: the processor has been silent for 500 ticks.
  virtual void linkLost() = 0;
  // A report that a command asked for (connect, reset, recall) did not end in time,
  // although the line was not silent (noise, a device of another kind): the attempt is
  // over, as when the link is lost.
  virtual void reportOverdue() { linkLost(); }
  // A command's transmissions are used up. For store-as-initial-values the record is
  // already cleared and the link itself is taken to be fine.
  virtual void commandFailed(int parameter) = 0;
  // The processor acknowledged store-as-initial-values.
  virtual void storeInitialValuesConfirmed() = 0;
  // The command in flight was acknowledged (after the calls above): its record is
  // already cleared.
  virtual void commandAcknowledged(int /*parameter*/, int /*value*/) {}
  // Stage 5 of the tick, between retransmission and the bulk download: the panel's own
  // timed work (the SaveMode blink).
  virtual void panelStage() {}
  // For a quiet scheduler: how many of the next ticks the panel stage would only count
  // down (Tickable::kNoDeadline when nothing runs), and those ticks accounted at once.
  virtual int panelIdleTicks() { return Tickable::kNoDeadline; }
  virtual void skipPanelIdleTicks(int /*n*/) {}
};

// Everything the link keeps, readable by its users (a scheduler, a tool, the tests).
struct State {
  // The command record: one command in flight at a time.
  std::array<uint8_t, 4> TxFrame{};
  uint8_t TxParam = 0;  // parameter of the command in flight, 0 = none
  uint8_t TxValue = 0;
  int16_t TxWaitTicks = 0;  // ticks left to wait for the acknowledgement
  uint8_t TxRetries = 0;    // transmissions left
  // Reception.
  QByteArray RxData;
  int16_t RxLastCount = 0;  // receive count seen at the previous tick
  uint8_t RxStableTicks = 0;
  QByteArray RxReply{1, '\x55'};
  uint8_t RxCode = 0;
  uint8_t RxValue = 0;
  // Supervision.
  int16_t LinkWatchdogTicks = 0;  // 0 = watchdog off
  uint8_t DownloadStep = 0;       // 0 = no download, 1..27
  // The report a command asked for: ticks left for it to end (0 = none awaited), and
  // the lowest wire code that would bring it nearer its end.
  int16_t ReportWaitTicks = 0;
  uint8_t ReportNextCode = 0;
};

// What the line has seen since the link was made: for a report of the line's health.
struct LineCounts {
  int64_t commands = 0;         // commands sent (first transmissions)
  int64_t retransmissions = 0;  // the same frame written again
  int64_t acknowledged = 0;
  int64_t notAcknowledged = 0;  // answers to a command that did not begin with 0xAA
  int64_t framesTaken = 0;      // processor frames answered 0xAA
  int64_t framesRefused = 0;    // processor frames answered 0x55
  // Network line only: reply bytes that answered a frame no longer awaited (a copy
  // sent again, a command given up or replaced), and reply bytes that answered
  // nothing the link had written.
  int64_t lateReplies = 0;
  int64_t strayReplies = 0;
};

class Link : public Tickable {
 public:
  static constexpr int kAckWaitTicks = 50;
  static constexpr int kLongAckWaitTicks = 200;  // reset, store as initial values
  static constexpr int kTransmissions = 10;
  static constexpr int kWatchdogTicks = 500;
  // A report asked for (connect, reset, recall) must end within its 35 frames' time at
  // 286 ticks a frame (about 10 s; a frame normally takes 3, and one the processor has
  // to send again 200 more); a report still advancing then gets a watchdog's time for
  // each next frame, so a slow line is never cut while noise is.
  static constexpr int kReportFrameTicks = 286;
  static constexpr int kReportTicks = (wire::kEndOfReportCode + 1) * kReportFrameTicks;

  Link(platform::SerialPort& port, PanelSide& panel);
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  platform::SerialPort& port() { return port_; }
  const State& state() const { return s_; }

  // ---- the command record and its sender ----
  // Writes the frame of the record (the same frame again on a retransmission).
  void SendComFrame();
  // The processor takes longer over a reset and over storing the initial values: their
  // first acknowledgement is given the long wait, every other command's the usual one.
  static int firstWaitFor(int parameter, int value);
  // A send replaces whatever command was in flight. Its first wait is the command's own
  // (firstWaitFor) unless one is given.
  void SendCommand(int parameter, int value) {
    SendCommand(parameter, value, firstWaitFor(parameter, value));
  }
  void SendCommand(int parameter, int value, int firstWait);
  // The go-offline frame, written once: neither awaited nor retransmitted once the
  // caller resets the link state or ends.
  void SendGoOffline();
  // The record back to idle: nothing awaited, nothing retransmitted.
  void ClearCommand();
  bool CommandInFlight() const { return s_.TxParam != 0 || s_.TxWaitTicks != 0; }

  // ---- supervision ----
  // One tick of the 1 ms timer.
  void Tick();
  // Tickable: what a scheduler asks. Between receptions and user actions the tick
  // often only counts down (the watchdog, the wait for an acknowledgement, the panel's
  // blink, a processor frame settling); these say how many ticks pass that way and
  // account for them at once.
  void tick() override { Tick(); }
  int idleTicks() override;
  void skipIdleTicks(int n) override;
  bool receiveWaiting() override;
  // A connection completed: the watchdog watches the line from now on.
  void ArmWatchdog() {
    beforeChange();
    s_.LinkWatchdogTicks = watchdogTicks();
  }
  // The loaded preset goes to the processor, one parameter per acknowledgement.
  void StartDownload() {
    beforeChange();
    s_.DownloadStep = 1;
  }
  // The offline state: no command, watchdog off, no download. The receive settling
  // carries on.
  void ResetLinkState();

  // ---- the decoder ----
  // Takes the first frame of what was received, has it shown, answers 0xAA or 0x55.
  void ReadComData();

  // ---- the end ----
  // Says goodbye (the go-offline frame, when the port is open) and makes the link
  // final: from then on no tick runs and nothing is written.
  void Finish(int flushMsecs);
  bool finished() const { return finished_; }

  // ---- time on a network line ----
  // The waits in force: the fixed ones on a serial line; on a network line
  // (SerialPort::isNetworkLine) stretched to the measured round trip, never shortened.
  int ackWaitTicks(int given = kAckWaitTicks) const;
  int watchdogTicks() const;
  const RoundTrip& roundTrip() const { return roundTrip_; }
  // A new line behind the same port: what was measured no longer holds, and nothing
  // written on the old one will be answered.
  void resetRoundTrip();
  // Network line: ticks a piece of a frame may wait for the rest of it.
  static constexpr int kPartialFrameTicks = 50;
  const LineCounts& counts() const { return counts_; }
  // Network line: frames written that the processor has not answered yet.
  int unansweredFrames() const { return static_cast<int>(unanswered_.size()); }

 private:
  void watchdogStage();
  void receptionStage();
  void retransmissionStage();
  void downloadStage();
  // The command in flight was acknowledged: its record cleared, the panel told.
  void acknowledged();
  // Decodes the first frame of RxData (long enough: it came whole), leaving the reply
  // in RxReply.
  void decodeFirstFrame(bool longEnough);
  // A network line. TCP delivers every byte in order, so what arrives is read as it
  // comes: each reply byte answers the oldest frame written that has not been
  // answered, and a well-formed frame of the processor's is a frame, whatever is in
  // flight.
  void networkReceptionStage();
  bool networkStep(bool& decodedFrame);
  void takeReply(uint8_t reply);
  // The value of a taken report within its code's range, rewritten where the decoder
  // does (the music input's low three bits, the crossover from 40 Hz); false when refused.
  bool takeReportValue();
  // A report frame taken while a report is awaited: its end, or a step nearer it.
  void noteReportProgress();

  platform::SerialPort& port_;
  PanelSide& panel_;
  State s_;
  RoundTrip roundTrip_;
  LineCounts counts_;
  int16_t sentWait_ = 0;   // the wait set when the command in flight was first sent
  bool sentOnce_ = false;  // and it has not been sent again since
  int64_t ticks_ = 0;      // ticks since the link was made
  // Network line: the frames written and not yet answered, oldest first (a command's
  // number, counted from 1 for each send, and the tick it went out), and the bytes
  // received and not yet understood, with the ticks since they last grew.
  struct Written {
    uint32_t command = 0;
    int64_t at = 0;
  };
  std::deque<Written> unanswered_;
  uint32_t commandNumber_ = 0;
  QByteArray received_;
  int receivedTicks_ = 0;
  bool receivedFresh_ = false;  // bytes taken in outside the tick
  // A connect was acknowledged: the first frame of its report arms the watchdog.
  bool armAtReport_ = false;
  bool inTick_ = false;
  bool finished_ = false;
};

}  // namespace zq::link
