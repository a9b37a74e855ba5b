// The link on an arbitrary script: bytes received in any pieces, ticks, the user's
// moves and menu commands, the line vanishing and coming back, all driven through
// zq::link::Link on the fake serial port, with a widget-free model of the window's
// side (connected, window enabled, the values shown) that does what the window does
// with each thing the link tells it.
//
// Checked at every write: it is one reply byte (0xAA or 0x55) or a frame that starts
// with 0xAA, sums to 0xFF, names a parameter 1..38 and carries a value its control can
// send; while the panel is offline only reply bytes, connect and go-offline are
// written; after exit nothing is. Checked after every step: every counter of the link
// lies in its range, the record's frame is the frame of the command in flight, a
// download runs only while connected, a connected panel has its watchdog armed, every
// report handed to the panel is within its parameter's report range. After 1,500
// silent ticks (or the rest of the bound of a report awaited) the panel is offline with its window
// enabled and nothing in flight, and a connect writes exactly the connect frame (this runs at the
// end of every script).
//
// And how the link keeps its rules over time, which a counter's range cannot show:
// a command leaves the record only in a tick that read a reception starting with
// 0xAA, that gave it up or that reset the link; it is given up only after ten
// transmissions; every read of the decoder gets exactly one reply; a report reaches
// the panel only from a read whose first four bytes are a well-formed frame of that
// code and value; the link is lost only 500 ticks after the last tick that saw a
// reception (or armed the watchdog). The long silences run on the quiet scheduler,
// which accounts the ticks that only count down in one step, as the panel's timer
// does: cheaper, and its idle accounting is tried on every input.
//
// The script, one step after another until the bytes run out (a missing byte reads 0):
//   0 n b...     n%16+1 bytes b received as they are
//   1 c v s g    the frame of wire code c%40 and value v, received in two pieces, split
//                after s%5 bytes with g%8 ticks between them
//   2            an acknowledgement byte 0xAA received
//   3 n          n+1 ticks
//   4 n          50 * (n%16+1) ticks
//   5 p v        the user moves control p to value v (as the control's range allows)
//   6 m i        menu command m%8 (connect, go offline, reset, store as initial values,
//                load a preset, mute, open the store window, effect mode i%5)
//   7            the line vanishes (the port closes, as on a read error)
//   8            the line comes back: an offline panel opens its port again
//   9 v...       the processor's whole report, codes 0..34, each value v within range,
//                each frame received once the previous one was answered
//   10           1,500 silent ticks, then the checks above and a connect
//   11           exit, then ticks and bytes that must write nothing; the script ends
//   12 t n b...  a handler keeps the program busy for t%200+2 ms while the n%8 bytes b
//                reach the line: the ticks due meanwhile cost one, run late
// Any broken check prints what broke and aborts, which libFuzzer keeps as a finding.
#pragma once
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "link/catalogue.h"
#include "link/frame.h"
#include "link/link.h"
#include "link/parameters.h"
#include "link/tick_scheduler.h"
#include "support/fake_serial_port.h"

using zq::link::Link;
using namespace wire::param;

namespace {

constexpr int kStereo = wire::command::ConnectStereo;
constexpr int kSilentTicks = 1500;

[[noreturn]] void finding(const char* what, int step) {
  std::fprintf(stderr, "\nLINK FINDING at step %d: %s\n", step, what);
  std::abort();
}

// What the link did on the line, for the checks of how it keeps its rules over time.
struct Watch {
  bool acknowledged = false;  // in this tick: a read in flight that starts with 0xAA
  bool failed = false;        // in this tick: a command given up
  bool reset = false;         // in this tick: the offline reset
  QByteArray lastFrame;       // the frame written last, and how often in a row
  int transmissions = 0;
  QByteArray decoded;  // the decoder's last read, and whether its reply is still due
  bool replyDue = false;
  int64_t tick = 0;   // the tick running (or last run), counted from the start
  int64_t fedAt = 0;  // the last tick that saw a reception, or armed the watchdog
};

// The fake line, showing every read and every write the link tries, also on a line
// that has gone (where nothing is written).
struct Line : platform::FakeSerialPort {
  std::function<void(const QByteArray&)> onRead;
  std::function<void(const QByteArray&)> onTry;
  QByteArray readAll() override {
    const QByteArray bytes = FakeSerialPort::readAll();
    if (onRead) onRead(bytes);
    return bytes;
  }
  void write(const QByteArray& bytes) override {
    if (onTry) onTry(bytes);
    FakeSerialPort::write(bytes);
  }
};

struct FakeClock : zq::link::Clock {
  int64_t now = 0;
  int64_t nowNs() override { return now; }
};

// The window's side of the link, as the window behaves, without widgets.
struct PanelModel : zq::link::PanelSide {
  Link* link = nullptr;
  platform::FakeSerialPort* port = nullptr;
  Watch* watch = nullptr;
  QStringList* log = nullptr;  // what the link told the window, with the tick
  void note(const char* what) {
    *log << QStringLiteral("%1 %2").arg(watch->tick).arg(QLatin1String(what));
  }
  bool connected = false;  // the Mute button is enabled
  bool windowEnabled = true;
  bool portListEnabled = true;   // disabled from a connect until the offline reset
  int saveBlinkTicks = 0;        // the store window of the effect modes
  std::array<int, 39> values{};  // the value byte each parameter's control shows
  int step = 0;

  PanelModel() { offlineDefaults(); }

  void offlineDefaults() {
    for (const wire::Parameter& p : wire::catalogue()) values[p.number] = p.minByte;
  }
  // The offline reset: it tells the processor nothing.
  void offline() {
    watch->reset = true;
    connected = false;
    link->ResetLinkState();
    offlineDefaults();
    windowEnabled = true;
    portListEnabled = true;
  }

  // ---- what the link tells the window ----
  void reportTaken(uint8_t code, uint8_t value) override {
    const wire::Parameter* p = wire::byWireCode(code);
    if (!p || code > wire::kEndOfReportCode) finding("a report of a code past the report", step);
    if (!p->reportAny && value > p->reportMax) finding("a report outside its range", step);
    if (p->number == SubwoofLpf && value < 40) finding("a crossover below 40 Hz shown", step);
    const QByteArray& read = watch->decoded;
    if (!wire::isWellFormed(read) || uint8_t(read[1]) != code)
      finding("a report from a read that is no well-formed frame of its code", step);
    const uint8_t sent = uint8_t(read[2]);
    const uint8_t shown = p->number == MusicSelect  ? sent & 7
                          : p->number == SubwoofLpf ? std::max<uint8_t>(sent, 40)
                                                    : sent;
    if (value != shown) finding("a report of a value its frame did not carry", step);
    // The control shows the value within its range.
    values[p->number] = std::clamp<int>(value, p->minByte, p->maxByte);
  }
  void reportEnded() override {
    note("report ended");
    if (!connected) {
      connected = true;
      portListEnabled = false;
      link->ArmWatchdog();
    } else {
      windowEnabled = true;
    }
  }
  int downloadValue(int parameter) override {
    const wire::Parameter* p = wire::byNumber(parameter);
    if (!p || !p->preset) finding("the download asked for a parameter presets do not hold", step);
    return values[parameter];
  }
  void downloadFinished() override {
    note("download finished");
    windowEnabled = true;
  }
  // A report that does not end in time ends the attempt, as the window does.
  void reportOverdue() override {
    note("report overdue");
    offline();
  }
  void linkLost() override {
    note("link lost");
    if (watch->tick - watch->fedAt < Link::kWatchdogTicks)
      finding("the link lost within 500 ticks of a reception", step);
    offline();
  }
  void commandFailed(int parameter) override {
    note("command failed");
    if (watch->transmissions < Link::kTransmissions)
      finding("a command given up after fewer than ten transmissions", step);
    if (watch->lastFrame.size() != 4 || uint8_t(watch->lastFrame[1]) + 1 != parameter)
      finding("a command given up that was not the one sent last", step);
    watch->failed = true;
    if (parameter != StoreInitialValues) offline();
  }
  void storeInitialValuesConfirmed() override { note("stored as initial values"); }
  void panelStage() override {
    if (saveBlinkTicks > 0) --saveBlinkTicks;
  }
  int panelIdleTicks() override {
    return saveBlinkTicks > 0 ? saveBlinkTicks - 1 : zq::link::Tickable::kNoDeadline;
  }
  void skipPanelIdleTicks(int n) override { saveBlinkTicks = std::max(0, saveBlinkTicks - n); }

  // ---- the user ----
  void move(int parameter, int value) {
    values[parameter] = value;
    if (connected) link->SendCommand(parameter, value);
  }
  void menu(int command, int index) {
    switch (command) {
      case 0:  // connect
        if (!port->isOpen() || connected) return;
        portListEnabled = false;
        link->SendCommand(SystemCommand, kStereo);
        return;
      case 1:  // go offline
        if (!connected) return;
        link->SendGoOffline();
        offline();
        return;
      case 2:  // reset
        if (!connected) return;
        link->SendCommand(SystemCommand, wire::command::Reset);
        windowEnabled = false;
        return;
      case 3:  // store as initial values
        if (!connected) return;
        link->SendCommand(StoreInitialValues, 0);
        return;
      case 4:  // a valid preset loaded: shown at once, sent by the download when connected
        for (const wire::Parameter& p : wire::catalogue())
          if (p.preset)
            values[p.number] = p.minByte + (index + p.number) % (p.maxByte - p.minByte + 1);
        if (connected) {
          windowEnabled = false;
          link->StartDownload();
        }
        return;
      case 5:  // mute: ignored while a command is in flight
        if (!connected || link->state().TxParam != 0) return;
        link->SendCommand(SystemCommand, wire::command::MuteToggle);
        return;
      case 6:  // SaveMode opens the store window
        saveBlinkTicks = 500;
        return;
      default:  // an effect mode: stored inside the store window, recalled outside
        if (!connected) return;
        if (saveBlinkTicks > 0) {
          saveBlinkTicks = 0;
          link->SendCommand(EffectModeStore, index);
          return;
        }
        link->SendCommand(EffectModeRecall, index);
        windowEnabled = false;
        return;
    }
  }
};

// The controls a user of the stereo model can move, with the value bytes they send.
struct Control {
  int parameter;
  std::vector<int> sent;
};

std::vector<Control> userControls() {
  std::vector<Control> controls;
  for (const wire::Parameter& p : wire::catalogue()) {
    if (p.kind == wire::Kind::Command) continue;
    // Disabled in the stereo model: the centre and surround volumes and options.
    if (p.number == CenterVolume || p.number == SurroundVolume || p.number == SurroundMode)
      continue;
    Control c{p.number, {}};
    if (p.number == MusicSelect) {
      c.sent = {0, 1, 2, 3, 5};  // the Auto button travels as 5; 4 is never sent
    } else {
      for (int v = p.minByte; v <= p.maxByte; ++v) c.sent.push_back(v);
    }
    controls.push_back(std::move(c));
  }
  return controls;
}

bool validSystemCommand(int value) {
  using namespace wire::command;
  return value == GoOffline || value == ConnectFiveChannel || value == ConnectStereo ||
         value == MuteToggle || value == Reset;
}

bool isConnectOrGoOffline(const QByteArray& w) {
  return w == wire::frameBytes(SystemCommand, kStereo) ||
         w == wire::frameBytes(SystemCommand, wire::command::GoOffline);
}

// How time passes: Mixed, ticks one by one and the long silences on the quiet
// scheduler (the invariant target); Plain, every tick one by one (the reference);
// Quiet, all of it on the quiet scheduler, as the panel's timer runs it.
enum class Timing { Mixed, Plain, Quiet };

constexpr int64_t kMs = zq::link::TickScheduler::kTickNs;

class Run {
 public:
  Run(const uint8_t* data, size_t size, Timing timing = Timing::Mixed)
      : data_(data), size_(size), timing_(timing) {
    model_.link = &link_;
    model_.port = &port_;
    model_.watch = &watch_;
    model_.log = &log_;
    if (timing_ == Timing::Quiet) {
      scheduler_ = std::make_unique<zq::link::TickScheduler>(link_, clock_,
                                                             zq::link::TickScheduler::Mode::Quiet);
      scheduler_->start();
      clock_.now = kMs / 2;  // everything the script does happens between two ticks
    }
    port_.open();
    port_.onWrite = [this](const QByteArray& w) { checkWrite(w); };
    port_.onRead = [this](const QByteArray& r) { checkRead(r); };
    port_.onTry = [this](const QByteArray& w) { countTransmission(w); };
  }

  void play() {
    while (at_ < size_) {
      ++step_;
      model_.step = step_;
      if (!playStep()) break;  // exit ends the script
      checkState();
    }
    if (!finished_) silence();
    if (scheduler_ && scheduler_->ticks() + scheduler_->ticksDropped() != watch_.tick)
      finding("the quiet scheduler accounted another number of ticks", step_);
  }

  // Every write and everything the link told the window, with its tick.
  const QStringList& log() const { return log_; }

 private:
  uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }

  void ticks(int n) {
    if (timing_ == Timing::Quiet) return advance(n);
    for (int i = 0; i < n; ++i) {
      ++watch_.tick;
      const Before before = beforeTick();
      link_.Tick();
      afterTick(before);
      checkState();
    }
  }

  // n ticks on the run's quiet scheduler: the program sleeps, woken when it asks.
  void advance(int n) {
    const int64_t target = watch_.tick + n;
    scheduler_->sleep();
    for (int64_t at = scheduler_->nextWakeNs(); at <= target * kMs; at = scheduler_->nextWakeNs()) {
      clock_.now = std::max(clock_.now, at);
      wakeUp();
      scheduler_->sleep();
    }
    clock_.now = target * kMs + kMs / 2;
    scheduler_->catchUp();
    watch_.tick = target;
  }
  void wakeUp() {
    watch_.tick = clock_.now / kMs;
    const Before before = beforeTick();
    scheduler_->wake();
    afterTick(before);
    checkState();
  }

  // A handler keeps the program busy for `ms` (at least 2) while `bytes` reach the
  // line: the ticks due meanwhile cost one, late, after the line is read.
  void holdUp(int ms, const QByteArray& bytes) {
    const int64_t late = watch_.tick + ms;
    if (timing_ == Timing::Quiet) {
      clock_.now += ms * kMs;
      port_.arrive(bytes);
      scheduler_->catchUp();  // the first event after the handler
      if (scheduler_->nextWakeNs() <= clock_.now) wakeUp();
      port_.receiveWaiting();  // the line's own read
      watch_.tick = late;
      return;
    }
    port_.arrive(bytes);
    port_.receiveWaiting();
    watch_.tick = late - 1;
    ticks(1);
  }

  // n ticks on a quiet scheduler of their own, woken when it asks.
  void quietTicks(int n) {
    FakeClock clock;
    zq::link::TickScheduler scheduler(link_, clock, zq::link::TickScheduler::Mode::Quiet);
    scheduler.start();
    scheduler.sleep();
    const int64_t start = watch_.tick;
    for (int64_t at = scheduler.nextWakeNs(); at <= n * kMs; at = scheduler.nextWakeNs()) {
      clock.now = at;
      watch_.tick = start + at / kMs;
      const Before before = beforeTick();
      scheduler.wake();
      afterTick(before);
      checkState();
      scheduler.sleep();
    }
    clock.now = n * kMs;
    scheduler.catchUp();
    watch_.tick = start + n;
    if (scheduler.ticks() != n)
      finding("the quiet scheduler lost ticks with nothing held up", step_);
    checkState();
  }

  struct Before {
    uint8_t param, value;
    bool watched, bytesWaiting;
  };
  Before beforeTick() {
    watch_.acknowledged = watch_.failed = watch_.reset = false;
    const zq::link::State& s = link_.state();
    return {s.TxParam, s.TxValue, s.LinkWatchdogTicks != 0, !port_.incoming.isEmpty()};
  }
  void afterTick(const Before& before) {
    const zq::link::State& s = link_.state();
    if (before.param != 0 && (s.TxParam != before.param || s.TxValue != before.value) &&
        !watch_.acknowledged && !watch_.failed && !watch_.reset)
      finding("a command left the record without an acknowledgement, a failure or a reset", step_);
    if (watch_.replyDue) finding("a read of the decoder without its reply", step_);
    const bool watched = s.LinkWatchdogTicks != 0;
    if ((watched && before.bytesWaiting) || (watched && !before.watched))
      watch_.fedAt = watch_.tick;
  }

  // Returns false once the program has ended.
  bool playStep() {
    switch (next() % 13) {
      case 0: {
        const int n = next() % 16 + 1;
        QByteArray bytes;
        for (int i = 0; i < n; ++i) bytes += char(next());
        port_.receive(bytes);
        return true;
      }
      case 1: {
        const int code = next() % 40;
        const QByteArray frame = wire::frameBytes(code + 1, next());
        const int split = next() % 5;
        const int gap = next() % 8;
        port_.receive(frame.left(split));
        ticks(gap);
        port_.receive(frame.mid(split));
        return true;
      }
      case 2:
        port_.receive(QByteArray(1, '\xAA'));
        return true;
      case 3:
        ticks(next() + 1);
        return true;
      case 4:
        ticks(50 * (next() % 16 + 1));
        return true;
      case 5: {
        const Control& c = controls_[next() % controls_.size()];
        const int value = c.sent[next() % c.sent.size()];
        if (model_.windowEnabled) model_.move(c.parameter, value);
        return true;
      }
      case 6: {
        const int command = next() % 8;
        const int index = next() % 5;
        if (model_.windowEnabled) model_.menu(command, index);
        return true;
      }
      case 7:
        port_.vanish();
        return true;
      case 8:
        // The port list, where the user opens a port again, is disabled from a connect
        // until the offline reset.
        if (!port_.isOpen() && model_.portListEnabled && model_.windowEnabled) port_.open();
        return true;
      case 9:
        for (int code = 0; code <= wire::kEndOfReportCode; ++code) {
          const wire::Parameter* p = wire::byWireCode(code);
          const int top = p->reportAny ? 255 : p->reportMax;
          port_.receive(wire::frameBytes(code + 1, next() % (top + 1)));
          ticks(3);
        }
        return true;
      case 10:
        silence();
        return true;
      case 12: {
        const int ms = next() % 200 + 2;
        const int n = next() % 8;
        QByteArray bytes;
        for (int i = 0; i < n; ++i) bytes += char(next());
        holdUp(ms, bytes);
        return true;
      }
      default:
        exitProgram();
        return false;
    }
  }

  // ---- the checks ----
  void checkRead(const QByteArray& r) {
    if (link_.CommandInFlight()) {
      // The tick's read of what answers the command in flight.
      if (!r.isEmpty() && uint8_t(r[0]) == wire::kFrameStart) watch_.acknowledged = true;
      return;
    }
    if (watch_.replyDue) finding("a read of the decoder without its reply", step_);
    watch_.decoded = r;
    watch_.replyDue = true;
  }

  // Frames the link sends in a row, counted whether or not the line is there.
  void countTransmission(const QByteArray& w) {
    if (w.size() != 4) return;
    if (w == watch_.lastFrame) {
      ++watch_.transmissions;
    } else {
      watch_.lastFrame = w;
      watch_.transmissions = 1;
    }
  }

  void checkWrite(const QByteArray& w) {
    log_ << QStringLiteral("%1 write %2").arg(watch_.tick).arg(QLatin1String(w.toHex(' ')));
    if (finished_) finding("a write after exit", step_);
    if (w.size() == 1) {
      const uint8_t b = uint8_t(w[0]);
      if (b != wire::kReplyTaken && b != wire::kReplyRefused) finding("a stray single byte", step_);
      if (!watch_.replyDue) finding("a reply without a read of its own", step_);
      watch_.replyDue = false;
      return;
    }
    if (w.size() != 4) finding("a write that is neither a reply byte nor a frame", step_);
    unsigned sum = 0;
    for (char c : w) sum += uint8_t(c);
    if (uint8_t(w[0]) != wire::kFrameStart) finding("a frame not starting with 0xAA", step_);
    if ((sum & 0xFF) != 0xFF) finding("a frame with a wrong check byte", step_);
    const int parameter = uint8_t(w[1]) + 1;
    const int value = uint8_t(w[2]);
    const wire::Parameter* p = wire::byNumber(parameter);
    if (!p) finding("a frame of an unknown parameter", step_);
    if (parameter == SystemCommand ? !validSystemCommand(value)
                                   : value < p->minByte || value > p->maxByte)
      finding("a frame with a value out of range", step_);
    if (!model_.connected && !isConnectOrGoOffline(w))
      finding("a frame other than connect or go-offline written while offline", step_);
  }

  void checkState() {
    const zq::link::State& s = link_.state();
    if (s.TxParam > 38) finding("TxParam out of range", step_);
    if (s.TxWaitTicks < 0 || s.TxWaitTicks > Link::kLongAckWaitTicks)
      finding("TxWaitTicks out of range", step_);
    if (s.TxRetries > Link::kTransmissions) finding("TxRetries out of range", step_);
    if (s.LinkWatchdogTicks < 0 || s.LinkWatchdogTicks > Link::kWatchdogTicks)
      finding("LinkWatchdogTicks out of range", step_);
    if (s.DownloadStep > 27) finding("DownloadStep out of range", step_);
    if (s.RxStableTicks > 2) finding("RxStableTicks out of range", step_);
    if (s.RxLastCount < 0) finding("RxLastCount negative", step_);
    if (s.TxParam != 0 && s.TxFrame != wire::makeFrame(s.TxParam, s.TxValue))
      finding("the record's frame is not the command in flight", step_);
    if (s.DownloadStep != 0 && !model_.connected) finding("a download while offline", step_);
    if (model_.connected && s.LinkWatchdogTicks == 0 && !finished_)
      finding("connected without a watchdog", step_);
    if (model_.saveBlinkTicks < 0 || model_.saveBlinkTicks > 500)
      finding("the store window's count out of range", step_);
  }

  // After long enough without a byte from the processor the panel is offline and
  // usable, and a connect goes out.
  void silence() {
    if (finished_) return;
    const auto wait = [this](int n) {
      if (timing_ == Timing::Mixed)
        quietTicks(n);
      else
        ticks(n);
    };
    wait(kSilentTicks);
    // A connect acknowledged (perhaps by what was still waiting on the line) waits out
    // its report's bound: the watchdog arms only at the report's first frame.
    if (link_.state().ReportWaitTicks != 0) wait(link_.state().ReportWaitTicks);
    if (model_.connected) finding("still connected after 1,500 silent ticks", step_);
    if (!model_.windowEnabled) finding("window disabled after 1,500 silent ticks", step_);
    if (link_.CommandInFlight()) finding("a command in flight after 1,500 silent ticks", step_);
    if (link_.state().DownloadStep != 0 || link_.state().LinkWatchdogTicks != 0)
      finding("the download or the watchdog runs after 1,500 silent ticks", step_);
    if (!model_.portListEnabled) finding("the port list disabled after 1,500 silent ticks", step_);
    if (!port_.isOpen()) port_.open();  // the line is back; the panel opens it again
    port_.writes.clear();
    model_.menu(0, 0);
    if (port_.writes != QList<QByteArray>{wire::frameBytes(SystemCommand, kStereo)})
      finding("a connect after 1,500 silent ticks did not write the connect frame", step_);
  }

  void exitProgram() {
    const bool open = port_.isOpen();
    port_.writes.clear();
    link_.Finish(0);
    const QList<QByteArray> goodbye{wire::frameBytes(SystemCommand, wire::command::GoOffline)};
    if (open ? port_.writes != goodbye : !port_.writes.isEmpty())
      finding("exit did not write exactly the go-offline frame", step_);
    finished_ = true;
    // Nothing more reaches the line.
    port_.receive(wire::frameBytes(wire::kEndOfReportCode + 1, 10));
    ticks(600);
    link_.Finish(0);
    model_.menu(0, 0);
    if (!port_.isOpen()) port_.open();
    link_.SendCommand(SystemCommand, kStereo);
  }

  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  int step_ = 0;
  bool finished_ = false;
  const Timing timing_;
  FakeClock clock_;
  QStringList log_;
  Line port_;
  Watch watch_;
  PanelModel model_;
  Link link_{port_, model_};
  const std::vector<Control> controls_ = userControls();
  std::unique_ptr<zq::link::TickScheduler> scheduler_;  // the Quiet timing's
};

}  // namespace
