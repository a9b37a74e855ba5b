#include "ctl/session.h"

#include <QEventLoop>

#include "link/catalogue.h"
#include "link/frame.h"
#include "link/parameters.h"
#include "link/tick_driver.h"
#include "link/trace.h"

namespace ctl {
namespace {

using zq::link::Link;

// A command's whole schedule: the longest first wait, then nine waits of 50 ticks.
constexpr int kCommandTicks =
    Link::kLongAckWaitTicks + (Link::kTransmissions - 1) * Link::kAckWaitTicks + 10;
// A report of 34 settings (and a mute) may take up to a watchdog's time for each frame
// before the watchdog ends it; one that goes on longer does not end.
constexpr int kReportFrames = 36;
constexpr int kReportTicks = kReportFrames * Link::kWatchdogTicks;
// How long the go-offline frame may take to reach the line.
constexpr int kFlushMsecs = 100;

// One tick of a step, for the tick driver.
class Step : public zq::link::Tickable {
 public:
  explicit Step(std::function<void()> tick) : tick_(std::move(tick)) {}
  void tick() override { tick_(); }
  int idleTicks() override { return 0; }
  void skipIdleTicks(int) override {}

 private:
  std::function<void()> tick_;
};

}  // namespace

Session::Session(platform::SerialPort& port, QString portName, wire::Model model, Console& console)
    : port_(port),
      portName_(std::move(portName)),
      model_(model),
      console_(console),
      link_(port, *this) {
  values_.fill(-1);
  reported_.fill(false);
}

void Session::fail(int status, const char* code, const QString& message) {
  link_.ResetLinkState();         // nothing more is sent or awaited
  if (failure_ != kDone) return;  // the first failure is the one to tell
  failure_ = status;
  console_.error(code, message);
}

int Session::run(int budgetTicks, const std::function<bool()>& done) {
  failure_ = kDone;
  QEventLoop loop;
  int ticks = 0;
  int status = -1;
  // Every tick runs, on a grid of real milliseconds: each one also looks at the port
  // and at what the step waits for.
  Step step([&] {
    if (status >= 0) return;
    if (interrupted_) {
      status = kInterrupted;
    } else if (!port_.isOpen()) {
      console_.error(codes::kPortVanished, console_.text(texts::kPortVanished).arg(portName_));
      status = kNoAnswer;
    } else {
      link_.Tick();
      if (failure_ != kDone) {
        status = failure_;
      } else if (done()) {
        status = kDone;
      } else if (budgetTicks > 0 && ++ticks > budgetTicks) {
        link_.ResetLinkState();
        console_.error(codes::kReportEndless, console_.text(texts::kReportEndless).arg(portName_));
        status = kNoAnswer;
      }
    }
    if (status >= 0) loop.quit();
  });
  zq::link::TickDriver driver(step, zq::link::TickScheduler::Mode::EveryTick);
  driver.start();
  loop.exec();
  driver.stop();
  return status;
}

int Session::connect(const std::function<bool()>& enough) {
  reportEnded_ = false;
  connecting_ = true;
  reportFrames_ = 0;
  link_.SendCommand(wire::param::SystemCommand, static_cast<int>(model_));
  // The processor takes a command while it reports (it acknowledges it and goes on
  // with the report afterwards), so a command that needs no more of the report is sent
  // once the first frame has shown that the connect was understood.
  const int status = run(kCommandTicks + kReportTicks, [&] {
    return reportEnded_ || (enough && reportFrames_ > 0 && !link_.CommandInFlight() && enough());
  });
  connecting_ = false;
  if (status == kDone) link_.ArmWatchdog();  // connected: the watchdog watches the line
  return status;
}

int Session::command(int parameter, int value, int firstWait) {
  link_.SendCommand(parameter, value, firstWait);
  return run(kCommandTicks, [this] { return !link_.CommandInFlight(); });
}

int Session::commandWithReport(int parameter, int value, int firstWait) {
  reportEnded_ = false;
  link_.SendCommand(parameter, value, firstWait);
  return run(kCommandTicks + kReportTicks, [this] { return reportEnded_; });
}

int Session::download(const std::array<int, presets::kRecordCount>& stored, const QString& label) {
  for (int i = 0; i < presets::kRecordCount; ++i) {
    const presets::Record& r = presets::records()[i];
    downloadValues_[r.parameter] = presets::byteFromStored(r, stored[i]);
  }
  downloadLabel_ = label;
  downloadSent_ = 0;
  downloadDone_ = false;
  link_.StartDownload();
  const int status =
      run((presets::kRecordCount + 1) * kCommandTicks, [this] { return downloadDone_; });
  console_.endProgress();
  return status;
}

int Session::watch(const std::function<void(int, int)>& changed) {
  watcher_ = changed;
  const int status = run(0, [] { return false; });
  watcher_ = nullptr;
  return status == kInterrupted ? kDone : status;
}

void Session::goOffline() {
  link_.ResetLinkState();
  link_.Finish(kFlushMsecs);
}

void Session::reportTaken(uint8_t code, uint8_t value) {
  const wire::Parameter* p = wire::byWireCode(code);
  if (p->number == wire::param::SystemCommand) {
    // The processor's heartbeat carries the system command too; only a mute counts.
    if (value != wire::command::MuteToggle) return;
    ++reportFrames_;
    muteInReport_ = true;
    const bool changed = !muted_ || !muteKnown_;
    muted_ = muteKnown_ = true;
    if (watcher_ && changed) watcher_(p->number, 1);
    return;
  }
  ++reportFrames_;
  reported_[p->number] = true;
  const bool changed = values_[p->number] != value;
  values_[p->number] = value;
  if (watcher_ && changed) watcher_(p->number, value);
}

void Session::reportEnded() {
  reportEnded_ = true;
  // A report of every setting of the model that carried no mute: the sound is on. A
  // single frame of the last setting also ends a report, and tells nothing of it.
  bool whole = true;
  for (const wire::Parameter& p : wire::catalogue())
    if (wire::isSetting(p) && wire::availableOn(p, model_) && !reported_[p.number]) whole = false;
  if (whole && !muteInReport_) {
    const bool changed = muted_ || !muteKnown_;
    muted_ = false;
    muteKnown_ = true;
    if (watcher_ && changed) watcher_(wire::param::SystemCommand, 0);
  }
  muteInReport_ = false;
  reported_.fill(false);
}

int Session::downloadValue(int parameter) {
  console_.progress(console_.text(texts::kSending).arg(downloadLabel_).arg(++downloadSent_));
  return downloadValues_[parameter];
}

void Session::linkLost() {
  // A processor of the other model acknowledges a connect for this one and then says
  // nothing: the watchdog ends the wait for its report before any frame of it came.
  if (connecting_ && reportFrames_ == 0 && !link_.CommandInFlight()) {
    const wire::Model other =
        model_ == wire::Model::Stereo ? wire::Model::FiveChannel : wire::Model::Stereo;
    fail(kNoAnswer, codes::kOtherModel,
         console_.text(texts::kNoReport).arg(portName_, wire::modelName(other)));
    return;
  }
  fail(kNoAnswer, codes::kLinkLost, console_.text(texts::kLinkLost).arg(portName_));
}

void Session::commandFailed(int parameter) {
  // What came back for the command, if anything: a refusal starts with 0x55.
  const QByteArray& last = link_.state().RxData;
  const bool refused = !last.isEmpty() && static_cast<uint8_t>(last[0]) == wire::kReplyRefused;
  if (refused) {
    const QString what = wire::describeFrame(parameter - 1, link_.state().TxValue, model_);
    fail(kRefused, codes::kProcessorRefused, console_.text(texts::kProcessorRefused).arg(what));
  } else {
    fail(kNoAnswer, codes::kNoAnswer, console_.text(texts::kNoAnswer).arg(portName_));
  }
}

}  // namespace ctl
