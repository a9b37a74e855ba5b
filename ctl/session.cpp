#include "ctl/session.h"

#include <QEventLoop>
#include <QTimer>
#include <optional>

#include "link/catalogue.h"
#include "link/frame.h"
#include "link/parameters.h"
#include "link/trace.h"

namespace ctl {
namespace {

using zq::link::Link;
using zq::session::LineState;
using zq::session::Outcome;
using zq::session::Problem;
using zq::session::Request;

// A report of 34 settings (and a mute) may take up to a watchdog's time for each frame
// before the watchdog ends it; one that goes on longer does not end.
constexpr int kReportFrames = 36;
// How long the go-offline frame may take to reach the line.
constexpr int kFlushMsecs = 100;

zq::session::Options optionsFor(wire::Model model) {
  zq::session::Options o;
  o.model = model;
  o.reconnect = false;  // one conversation: a lost line ends it (watch connects anew)
  return o;
}

// The session's request for a command of the protocol.
Request requestFor(int parameter, int value) {
  namespace param = wire::param;
  Request r;
  r.client = QStringLiteral("zq-ctl");
  r.parameter = parameter;
  r.value = value;
  switch (parameter) {
    case param::SystemCommand:
      r.kind = value == wire::command::Reset ? Request::Kind::Reset : Request::Kind::MuteToggle;
      break;
    case param::EffectModeRecall:
      r.kind = Request::Kind::Recall;
      break;
    case param::EffectModeStore:
      r.kind = Request::Kind::StoreMode;
      break;
    case param::StoreInitialValues:
      r.kind = Request::Kind::StoreInitial;
      break;
    default:
      r.kind = Request::Kind::Setting;
  }
  return r;
}

}  // namespace

Session::Session(platform::SerialPort& port, QString portName, wire::Model model, Console& console)
    : portName_(std::move(portName)),
      model_(model),
      console_(console),
      session_(port, optionsFor(model)) {
  QObject::connect(&session_, &zq::session::Session::lineStateChanged,
                   [this](LineState s, Problem p) { lineChanged(s, p); });
  QObject::connect(&session_, &zq::session::Session::reportFrame, [this](int, int) {
    if (loop_) loop_->quit();  // what the step waits for may hold now
  });
}

void Session::fail(int status, const char* code, const QString& message) {
  if (failure_ != kDone) return;  // the first failure is the one to tell
  failure_ = status;
  console_.error(code, message);
  if (loop_) loop_->quit();
}

// The command asked for was answered, never with an acknowledgement.
void Session::refused() {
  const QString what = wire::describeFrame(askedParameter_ - 1, askedValue_, model_);
  fail(kRefused, errors::kProcessorRefused.code, console_.text(texts::kProcessorRefused).arg(what));
}

void Session::lineChanged(LineState state, Problem problem) {
  if (state == LineState::Connected && loop_) loop_->quit();
  if (state != LineState::Lost) return;
  switch (problem) {
    case Problem::PortClosed:
      fail(kNoAnswer, errors::kPortVanished.code,
           console_.text(texts::kPortVanished).arg(portName_));
      break;
    case Problem::NoReport: {
      // A processor of the other model acknowledges a connect for this one and then
      // says nothing: the report's bound ends the wait before any frame came.
      const wire::Model other =
          model_ == wire::Model::Stereo ? wire::Model::FiveChannel : wire::Model::Stereo;
      fail(kNoAnswer, errors::kOtherModel.code,
           console_.text(texts::kNoReport).arg(portName_, wire::modelName(other)));
      break;
    }
    case Problem::Refused:
      refused();
      break;
    case Problem::ReportEndless:
      fail(kNoAnswer, errors::kReportEndless.code,
           console_.text(texts::kReportEndless).arg(portName_));
      break;
    case Problem::NoAnswer:
      fail(kNoAnswer, errors::kNotAcknowledged.code,
           console_.text(texts::kNoAnswer).arg(portName_));
      break;
    case Problem::LinkLost:
    case Problem::None:
      fail(kNoAnswer, errors::kLinkLost.code, console_.text(texts::kLinkLost).arg(portName_));
      break;
  }
}

int Session::commandMsecs(int firstWait) const {
  const Link& link = session_.link();
  return link.ackWaitTicks(firstWait) + (Link::kTransmissions - 1) * link.ackWaitTicks() + 10;
}

int Session::reportMsecs() const { return kReportFrames * session_.link().watchdogTicks(); }

int Session::run(int budgetMsecs, const std::function<bool()>& done) {
  if (failure_ != kDone) return failure_;
  QEventLoop loop;
  loop_ = &loop;
  QTimer budget;
  budget.setSingleShot(true);
  bool overran = false;
  if (budgetMsecs > 0) {
    QObject::connect(&budget, &QTimer::timeout, [&] {
      overran = true;
      loop.quit();
    });
    budget.start(budgetMsecs);
  }
  // Whatever may end the step quits the loop (a failure, the interrupt, a request's
  // end, a report frame); it runs on until one has.
  session_.startClock();
  while (!interrupted_ && failure_ == kDone && !overran && !done()) loop.exec();
  session_.stopClock();
  loop_ = nullptr;
  if (interrupted_) return kInterrupted;
  if (failure_ != kDone) return failure_;
  if (done()) return kDone;
  session_.link().ResetLinkState();
  console_.error(errors::kReportEndless.code, console_.text(texts::kReportEndless).arg(portName_));
  failure_ = kNoAnswer;
  return failure_;
}

void Session::interrupt() {
  interrupted_ = true;
  if (loop_) loop_->quit();
}

int Session::connect() {
  askedParameter_ = wire::param::SystemCommand;
  askedValue_ = static_cast<int>(model_);
  if (!session_.open()) {
    fail(kNoAnswer, errors::kPortVanished.code, console_.text(texts::kPortVanished).arg(portName_));
    return failure_;
  }
  // Nothing is sent into the processor's report: each of its frames waits for the
  // reply byte, and a command in its place is something the processor is not known
  // to take.
  return run(commandMsecs(kAckWait) + reportMsecs(), [&] { return session_.connected(); });
}

int Session::ask(const Request& request, bool report) {
  std::optional<Outcome> outcome;
  askedParameter_ = request.parameter;
  askedValue_ = request.value;
  Request r = request;
  r.untilReport = report;
  session_.request(r, [&](Outcome o) {
    outcome = o;
    if (loop_) loop_->quit();
  });
  const int budget = commandMsecs(kLongAckWait) + (report ? reportMsecs() : 0);
  const int status = run(budget, [&] { return outcome.has_value(); });
  if (status != kDone) return status;
  if (*outcome == Outcome::Done) return kDone;
  if (*outcome == Outcome::Failed && failure_ == kDone) {
    // Store-as-initial-values given up: the link is fine, the command was not taken.
    const QByteArray& last = session_.link().state().RxData;
    if (!last.isEmpty() && static_cast<uint8_t>(last[0]) == wire::kReplyRefused)
      refused();
    else
      fail(kNoAnswer, errors::kNotAcknowledged.code,
           console_.text(texts::kNoAnswer).arg(portName_));
  }
  if (failure_ == kDone)
    fail(kNoAnswer, errors::kLinkLost.code, console_.text(texts::kLinkLost).arg(portName_));
  return failure_;
}

int Session::command(int parameter, int value) { return ask(requestFor(parameter, value), false); }

int Session::commandWithReport(int parameter, int value) {
  return ask(requestFor(parameter, value), true);
}

int Session::download(const std::array<int, presets::kRecordCount>& stored, const QString& label) {
  // One line of progress for each value the download sends.
  const QMetaObject::Connection progress = QObject::connect(
      &session_, &zq::session::Session::downloadProgress,
      [&](int n) { console_.progress(console_.text(texts::kSending).arg(label).arg(n)); });
  std::optional<Outcome> outcome;
  askedParameter_ = 0;
  session_.request(Request::download(stored, QStringLiteral("zq-ctl")), [&](Outcome o) {
    outcome = o;
    if (loop_) loop_->quit();
  });
  int status = run((presets::kRecordCount + 1) * commandMsecs(kAckWait),
                   [&] { return outcome.has_value(); });
  QObject::disconnect(progress);
  console_.endProgress();
  if (status == kDone && *outcome != Outcome::Done) {
    if (failure_ == kDone)
      fail(kNoAnswer, errors::kLinkLost.code, console_.text(texts::kLinkLost).arg(portName_));
    status = failure_;
  }
  return status;
}

int Session::watch(const std::function<void(int, int)>& changed) {
  const QMetaObject::Connection c = QObject::connect(
      &session_, &zq::session::Session::changed, [&](const zq::session::Change& change) {
        changed(change.parameter == zq::session::kMute ? int(wire::param::SystemCommand)
                                                       : change.parameter,
                change.value);
      });
  const int status = run(0, [] { return false; });
  QObject::disconnect(c);
  return status == kInterrupted ? kDone : status;
}

void Session::goOffline() { session_.finish(kFlushMsecs); }

}  // namespace ctl
