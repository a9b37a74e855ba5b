#include "session/session.h"

#include <algorithm>

#include "link/catalogue.h"
#include "link/frame.h"
#include "link/parameters.h"
#include "link/tick_driver.h"
#include "session/error_codes.h"

namespace zq::session {
namespace {

using namespace wire::param;
using link::Link;

// Reports asked for again, one after another, when they keep coming incomplete.
constexpr int kReportAsks = 3;

// Tells whether a newer request makes a waiting one pointless. MuteToggle matches nothing, not
// even another toggle, because two toggles cancel out and dropping one would change the result.
bool sameKey(const Request& a, const Request& b) {
  using K = Request::Kind;
  if (a.kind == K::Setting && b.kind == K::Setting) return a.parameter == b.parameter;
  // "mute on" and "mute off" are one absolute setting: the later one counts.
  const auto absolute = [](K k) { return k == K::MuteOn || k == K::MuteOff; };
  return absolute(a.kind) && absolute(b.kind);
}

}  // namespace

// Re-sorts the values from file order to parameter number, the index downloadValue() uses, and
// turns stored values into value bytes: a stored balance of 5 becomes 15. Parameters without a
// record stay 0.
Request Request::download(const std::array<int, presets::kRecordCount>& stored,
                          const QString& client) {
  Request r;
  r.kind = Kind::Download;
  r.client = client;
  r.preset.fill(0);
  for (int i = 0; i < presets::kRecordCount; ++i) {
    const presets::Record& record = presets::records()[i];
    r.preset[record.parameter] = presets::byteFromStored(record, stored[i]);
  }
  return r;
}

QString muteBasisName(MuteBasis basis) {
  switch (basis) {
    case MuteBasis::Unknown:
      return QStringLiteral("unknown");
    case MuteBasis::Reported:
      return QStringLiteral("reported");
    case MuteBasis::ToggledHere:
      return QStringLiteral("toggled here");
    case MuteBasis::Inferred:
      return QStringLiteral("inferred from a full report");
  }
  return {};
}

QString lineStateName(LineState state, Held held) {
  switch (state) {
    case LineState::Offline:
    case LineState::Lost:
      return QStringLiteral("offline");
    case LineState::Connecting:
    case LineState::Reconnecting:
      return QStringLiteral("connecting");
    case LineState::Connected:
      break;
  }
  switch (held) {
    case Held::Report:
      return QStringLiteral("reporting");
    case Held::Download:
      return QStringLiteral("downloading");
    case Held::Nothing:
      break;
  }
  return QStringLiteral("online");
}

const ErrorCode* errorOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::Offline:
      return &errors::kDeviceOffline;
    case Outcome::Busy:
      return &errors::kDeviceBusy;
    case Outcome::Unknown:
      return &errors::kMuteUnknown;
    case Outcome::Invalid:
      return &errors::kNotSendable;
    case Outcome::Failed:
      return &errors::kNotAcknowledged;
    case Outcome::Done:
    case Outcome::Unchanged:
    case Outcome::Replaced:
      break;
  }
  return nullptr;
}

Session::Session(platform::SerialPort& port, Options options, QObject* parent)
    : QObject(parent), port_(port), options_(options), link_(port, *this) {
  // -1 lies outside the byte range and means "not known yet", so the first value to arrive is
  // signalled even when it is 0.
  values_.fill(-1);
}

Session::~Session() = default;

// ---- the line ----

bool Session::open() {
  if (line_ == LineState::Connecting || line_ == LineState::Connected ||
      line_ == LineState::Reconnecting)
    return true;
  link_.beforeChange();
  reconnectTicks_ = 0;
  backOffMs_ = 0;
  if (!port_.isOpen()) {
    if (!port_.open()) {
      lose(Problem::PortClosed);
      return false;
    }
    link_.resetRoundTrip();  // a new line: nothing measured on it yet
  }
  if (reason_.code == Reason::None) setReason(Reason::Connecting);
  sendConnect();
  setLine(LineState::Connecting);
  return true;
}

void Session::sendConnect() {
  link_.ResetLinkState();
  reportFrames_ = 0;
  heardAtConnect_ = link_.counts().framesTaken + link_.counts().framesRefused;
  startReportRun();
  link_.SendCommand(SystemCommand, static_cast<int>(options_.model));
}

void Session::close() {
  link_.beforeChange();
  reconnectTicks_ = 0;
  completeInFlight(Outcome::Offline);
  completeAll(Outcome::Offline);
  hold_ = Hold::None;
  if (port_.isOpen()) link_.SendGoOffline();
  link_.ResetLinkState();  // the go-offline frame is neither awaited nor sent again
  setReason(Reason::None);
  setLine(LineState::Offline);
}

void Session::finish(int flushMsecs) {
  reconnectTicks_ = 0;
  completeInFlight(Outcome::Offline);
  completeAll(Outcome::Offline);
  hold_ = Hold::None;
  link_.ResetLinkState();
  link_.Finish(flushMsecs);
  setLine(LineState::Offline);
}

void Session::setLine(LineState state, Problem problem) {
  // A reason that changed while the state stayed (a reconnect that fails otherwise
  // than the last one) is told too.
  if (state == line_ && problem == problem_ && reason_.code == reasonTold_) return;
  line_ = state;
  problem_ = problem;
  reasonTold_ = reason_.code;
  // As the window forgets it: after a lost line the processor may have restarted with
  // its power-on values.
  if (state == LineState::Offline || state == LineState::Lost)
    setEffectMode(0, Source::fromProcessor());
  emit lineStateChanged(state, problem);
  tellHeld();
}

void Session::setReason(Reason code, const QString& detail) {
  if (code != reason_.code) reason_.since = QDateTime::currentDateTimeUtc();
  reason_.code = code;
  reason_.detail = detail;
}

Reason Session::reasonOf(Problem problem, bool wasConnected, QString* detail) const {
  detail->clear();
  if (problem == Problem::PortClosed && !port_.isOpen()) {
    const LineReason r = portReason(port_);
    if (r.code != Reason::None) {
      *detail = r.detail;
      return r.code;
    }
    // A line that hung up (a pulled adapter, a closed connection).
    if (wasConnected) return Reason::Lost;
    *detail = port_.lastErrorText();
    return Reason::Unreachable;
  }
  if (wasConnected) return Reason::Lost;
  switch (problem) {
    case Problem::NoReport:
      return Reason::AnotherModel;
    case Problem::ReportEndless:
      return Reason::ReportNeverEnds;
    default:
      return Reason::NoAnswer;
  }
}

LineReason Session::lineReason() const {
  LineReason r = reason_;
  r.device = port_.deviceName(port_.portNumber());
  r.model = options_.model;
  if (line_ == LineState::Connected) r.code = Reason::None;
  if (line_ == LineState::Lost && reconnectTicks_ > 0)
    r.retryInSeconds = (reconnectTicks_ + 999) / 1000;
  return r;
}

void Session::lose(Problem problem) {
  // On a network line the frames not answered yet may still be on their way: the
  // connection goes, and what it had not sent with it, so that no copy of a command
  // reaches the processor from here after its client was told it failed.
  if (port_.isNetworkLine() && port_.isOpen() && link_.unansweredFrames() != 0) port_.close();
  link_.ResetLinkState();
  hold_ = Hold::None;
  completeInFlight(Outcome::Offline);
  completeAll(Outcome::Offline);
  if (line_ == LineState::Connected) ++losses_;
  QString detail;
  Reason reason = reasonOf(problem, line_ == LineState::Connected, &detail);
  // A processor that fell silent after being online stays "lost since" while it keeps
  // silent through the reconnects; a fault of the port itself tells more.
  if (reason_.code == Reason::Lost && reason == Reason::NoAnswer) reason = Reason::Lost;
  setReason(reason, detail);
  if (options_.reconnect && !link_.finished()) {
    backOffMs_ =
        backOffMs_ == 0 ? options_.firstBackOffMs : std::min(2 * backOffMs_, options_.maxBackOffMs);
    reconnectTicks_ = std::max(backOffMs_, 1);
  }
  setLine(LineState::Lost, problem);
}

// Leaves backOffMs_ alone, so that another failure waits longer. A port that is still open is used
// again and keeps its round-trip measurement.
void Session::reconnect() {
  if (!port_.isOpen()) {
    if (!port_.open()) {
      lose(Problem::PortClosed);
      return;
    }
    link_.resetRoundTrip();
  }
  sendConnect();
  setLine(LineState::Reconnecting);
}

// ---- values ----

void Session::setValue(int parameter, int value, const Source& source) {
  // Values equal to the known one use up no sequence number and cause no signal, so a repeated
  // report is quiet. Numbers outside 2..35 are dropped.
  if (parameter < 2 || parameter > 35 || values_[parameter] == value) return;
  values_[parameter] = value;
  emit changed({++sequence_, parameter, value, source});
}

void Session::setMute(Mute mute, MuteBasis basis, const Source& source) {
  muteBasis_ = mute == Mute::Unknown ? MuteBasis::Unknown : basis;
  if (mute == mute_) return;
  mute_ = mute;
  if (mute != Mute::Unknown) emit changed({++sequence_, kMute, mute == Mute::On ? 1 : 0, source});
}

// Forgets which settings and mute frames have come, so that fullReport() judges only the frames
// that follow.
void Session::startReportRun() {
  runCodes_.fill(false);
  runMute_ = false;
}

bool Session::missingValues() const {
  for (const wire::Parameter& p : wire::catalogue())
    if (wire::isSetting(p) && wire::availableOn(p, options_.model) && values_[p.number] < 0)
      return true;
  return false;
}

// Guards the conclusion that mute is off, which rests on a frame that did not come: that counts
// only if each setting this model has was reported in the same run.
bool Session::fullReport() const {
  for (const wire::Parameter& p : wire::catalogue())
    if (wire::isSetting(p) && wire::availableOn(p, options_.model) && !runCodes_[p.wireCode()])
      return false;
  return true;
}

Health Session::health() const {
  Health h;
  const link::RoundTrip& rt = link_.roundTrip();
  if (rt.measured()) {
    h.roundTripMs = rt.smoothed();
    h.roundTripDeviationMs = rt.deviation();
  }
  const link::LineCounts& c = link_.counts();
  h.commands = c.commands;
  h.retransmissions = c.retransmissions;
  h.notAcknowledged = c.notAcknowledged;
  h.framesTaken = c.framesTaken;
  h.framesRefused = c.framesRefused;
  h.connects = connects_;
  h.losses = losses_;
  h.networkLine = port_.isNetworkLine();
  return h;
}

Activity Session::activity() const {
  // Holds are tested before the command in flight, so a download's single steps show as
  // Downloading. A recall shows as Sending until its acknowledgement sets the report hold.
  if (hold_ == Hold::Download || link_.state().DownloadStep != 0) return Activity::Downloading;
  if (hold_ == Hold::Report) return Activity::Reporting;
  return link_.CommandInFlight() ? Activity::Sending : Activity::Idle;
}

Held Session::held() const {
  if (!connected()) return Held::Nothing;
  // The first of the clients' requests that holds the line: the one in flight, else
  // the first waiting (a request behind it waits for it anyway).
  const auto heldFor = [](const Entry& e) {
    switch (e.request.kind) {
      case Request::Kind::Recall:
      case Request::Kind::Reset:
        return Held::Report;
      case Request::Kind::Download:
        return Held::Download;
      default:
        return Held::Nothing;
    }
  };
  if (inFlight_ && heldFor(*inFlight_) != Held::Nothing) return heldFor(*inFlight_);
  for (const Entry& e : queue_)
    if (heldFor(e) != Held::Nothing) return heldFor(e);
  return Held::Nothing;
}

void Session::tellHeld() {
  const Held now = held();
  if (now == heldTold_) return;
  heldTold_ = now;
  emit heldChanged(now);
}

void Session::setEffectMode(int mode, const Source& source) {
  if (mode == effectMode_) return;
  effectMode_ = mode;
  emit effectModeChanged(mode, source);
}

Snapshot Session::snapshot() const {
  return {sequence_, line_, mute_, values_, health(), options_.model};
}

// ---- changes ----

bool Session::accepting() const { return line_ == LineState::Connected; }

bool Session::isBarrier(Request::Kind kind) {
  using K = Request::Kind;
  return kind == K::Recall || kind == K::Reset || kind == K::Download || kind == K::Report;
}

uint64_t Session::request(const Request& r, Done done) {
  Entry entry{++nextId_, r, std::move(done), {}};
  const uint64_t id = entry.id;
  if (r.kind == Request::Kind::Setting) {
    const wire::Parameter* p = wire::byNumber(r.parameter);
    if (!p || !wire::isSetting(*p) || !wire::sendable(*p, r.value)) {
      complete(std::move(entry), Outcome::Invalid);
      return id;
    }
  }
  if (!accepting()) {
    complete(std::move(entry), Outcome::Offline);
    return id;
  }
  // A change still waiting for the same setting gives way to this one, in its place;
  // not across a recall, reset or download, whose report comes between the two.
  for (auto it = queue_.rbegin(); it != queue_.rend(); ++it) {
    if (isBarrier(it->request.kind)) break;
    if (sameKey(it->request, r)) {
      Entry replaced = std::exchange(*it, std::move(entry));
      it->replaced = std::move(replaced.replaced);
      replaced.replaced.clear();
      it->replaced.push_back(std::move(replaced));
      return id;
    }
  }
  queue_.push_back(std::move(entry));
  tellHeld();
  pump();
  return id;
}

void Session::pump() {
  // Loops because dispatch() may complete a mute request without sending anything, which leaves
  // the way free for the next entry. panelIdleTicks() tests the same conditions; keep the two in
  // step.
  while (accepting() && hold_ == Hold::None && !inFlight_ && !link_.CommandInFlight() &&
         link_.state().DownloadStep == 0 && !queue_.empty()) {
    Entry e = std::move(queue_.front());
    // Removed before dispatching, since a completion callback may call request() and change the
    // queue.
    queue_.pop_front();
    dispatch(std::move(e));
  }
}

void Session::dispatch(Entry e) {
  using K = Request::Kind;
  const Request& r = e.request;
  int parameter = 0, value = 0;
  switch (r.kind) {
    case K::Setting:
      parameter = r.parameter;
      value = r.value;
      break;
    case K::MuteOn:
    case K::MuteOff: {
      const Mute wanted = r.kind == K::MuteOn ? Mute::On : Mute::Off;
      // Not muted is sure (a mute on the processor's panel is told at once); muted or
      // unknown is made sure of with a report, where a report can tell.
      if (mute_ != Mute::Off && !e.madeSure) {
        if (!options_.muteInReports) return complete(std::move(e), Outcome::Unknown);
        e.makingSure = true;
        parameter = SystemCommand;
        value = static_cast<int>(options_.model);
        break;
      }
      if (mute_ == Mute::Unknown) return complete(std::move(e), Outcome::Unknown);
      if (mute_ == wanted) return complete(std::move(e), Outcome::Unchanged);
      [[fallthrough]];
    }
    case K::MuteToggle:
      parameter = SystemCommand;
      value = wire::command::MuteToggle;
      break;
    case K::Recall:
      parameter = EffectModeRecall;
      value = r.value;
      break;
    case K::StoreMode:
      parameter = EffectModeStore;
      value = r.value;
      break;
    case K::Reset:
      parameter = SystemCommand;
      value = wire::command::Reset;
      break;
    case K::StoreInitial:
      parameter = StoreInitialValues;
      break;
    case K::Report:
      parameter = SystemCommand;
      value = static_cast<int>(options_.model);
      break;
    case K::Download:
      inFlight_ = std::move(e);
      hold_ = Hold::Download;
      downloadSent_ = 0;
      link_.StartDownload();
      return;
  }
  inFlight_ = std::move(e);
  link_.SendCommand(parameter, std::clamp(value, 0, 255));
}

void Session::complete(Entry entry, Outcome outcome) {
  std::vector<Entry> replaced = std::move(entry.replaced);
  if (outcome == Outcome::Done) {
    // The settings are now those of the mode: a store marks it as a recall does.
    const Source source = Source::fromClient(entry.request.client);
    if (entry.request.kind == Request::Kind::Recall ||
        entry.request.kind == Request::Kind::StoreMode)
      setEffectMode(entry.request.value + 1, source);
    else if (entry.request.kind == Request::Kind::Reset)
      setEffectMode(0, source);
  }
  if (entry.done) entry.done(outcome);
  emit finished(entry.id, outcome);
  tellHeld();
  // Those it took the place of are taken only once the processor has this one.
  const bool taken = outcome == Outcome::Done || outcome == Outcome::Unchanged;
  for (Entry& e : replaced) complete(std::move(e), taken ? Outcome::Replaced : outcome);
}

void Session::completeInFlight(Outcome outcome) {
  if (!inFlight_) return;
  // The slot is emptied before the callback runs, so a request made from within it finds inFlight_
  // free and is not wiped out afterwards.
  Entry e = std::move(*inFlight_);
  inFlight_.reset();
  complete(std::move(e), outcome);
}

void Session::completeAll(Outcome outcome) {
  // Swapped out first, so that requests added by callbacks go to the fresh queue_ and do not
  // disturb this loop.
  std::deque<Entry> waiting;
  waiting.swap(queue_);
  for (Entry& e : waiting) complete(std::move(e), outcome);
}

// ---- what the link tells ----

void Session::commandAcknowledged(int parameter, int value) {
  using K = Request::Kind;
  if ((line_ == LineState::Connecting || line_ == LineState::Reconnecting) &&
      parameter == SystemCommand && value == static_cast<int>(options_.model)) {
    startReportRun();  // the report that completes the connect begins now
    return;
  }
  lastHeard_ = QDateTime::currentDateTimeUtc();
  if (!inFlight_) return;
  const Request& r = inFlight_->request;
  const Source source = Source::fromClient(r.client);
  switch (r.kind) {
    case K::Setting:
      if (parameter != r.parameter) return;
      setValue(parameter, value, source);
      break;
    case K::MuteOn:
    case K::MuteOff:
      if (inFlight_->makingSure) {
        if (parameter != SystemCommand || value != static_cast<int>(options_.model)) return;
        // The report that tells mute comes now; the request goes on at its end.
        startReportRun();
        hold_ = Hold::Report;
        return;
      }
      [[fallthrough]];
    case K::MuteToggle:
      if (parameter != SystemCommand || value != wire::command::MuteToggle) return;
      if (mute_ != Mute::Unknown)
        setMute(mute_ == Mute::On ? Mute::Off : Mute::On, MuteBasis::ToggledHere, source);
      // A report under way no longer tells the state before this toggle.
      startReportRun();
      runMute_ = mute_ == Mute::On;
      break;
    case K::Recall:
    case K::Reset:
    case K::Report:
      // Acknowledged; it is done once the processor's report has come.
      startReportRun();
      hold_ = Hold::Report;
      emit reportUnderWay(r.client);
      if (r.untilReport) return;
      break;
    case K::Download:
      // One step of the download: the processor has this value now.
      setValue(parameter, value, source);
      return;
    case K::StoreMode:
    case K::StoreInitial:
      break;
  }
  completeInFlight(Outcome::Done);
}

void Session::reportTaken(uint8_t code, uint8_t value) {
  // The processor's heartbeat (wire code 0, any value but mute's) is no report.
  if (code != wire::codeOf(SystemCommand) || value == wire::command::MuteToggle) ++reportFrames_;
  lastHeard_ = QDateTime::currentDateTimeUtc();
  emit reportFrame(code, value);
  if (code == wire::codeOf(SystemCommand)) {
    if (value == wire::command::MuteToggle) {
      runMute_ = true;
      setMute(Mute::On, MuteBasis::Reported, Source::fromProcessor());
    }
    // A hub's word for the sound on again, which the processor has none for.
    if (value == wire::command::HubSoundOn && port_.isHubLine())
      setMute(Mute::Off, MuteBasis::Reported, Source::fromProcessor());
    return;
  }
  runCodes_[code] = true;
  setValue(code + 1, value, Source::fromProcessor());
}

void Session::reportEnded() {
  const bool full = fullReport();
  // A mute frame in the report has set mute already; without one, a full report
  // tells "not muted" only where the processor repeats it in every report.
  if (full && !runMute_ && options_.muteInReports)
    setMute(Mute::Off, MuteBasis::Inferred, Source::fromProcessor());
  startReportRun();
  emit reportCompleted(sequence_);
  // A recall or reset sent during the connect's report replaces that report: its end
  // ends both.
  if (hold_ == Hold::Report) {
    hold_ = Hold::None;
    if (inFlight_ && inFlight_->makingSure) {
      // Mute on/off goes on with what the report told.
      Entry e = std::move(*inFlight_);
      inFlight_.reset();
      e.makingSure = false;
      e.madeSure = true;
      queue_.push_front(std::move(e));
    } else if (inFlight_ && isBarrier(inFlight_->request.kind)) {
      completeInFlight(Outcome::Done);
    }
  }
  if (line_ == LineState::Connecting || line_ == LineState::Reconnecting) {
    ++connects_;
    backOffMs_ = 0;
    link_.ArmWatchdog();
    setReason(Reason::None);
    setLine(LineState::Connected);
  }
  // A report that came incomplete (frames lost on the way) is asked for again, a few
  // times, so that every setting and mute end with a value.
  if (full) {
    reportAsks_ = 0;
  } else if ((missingValues() || mute_ == Mute::Unknown) && reportAsks_ < kReportAsks &&
             line_ == LineState::Connected) {
    ++reportAsks_;
    Request again;
    again.kind = Request::Kind::Report;
    again.client = QStringLiteral("session");
    queue_.push_front(Entry{++nextId_, again, nullptr, {}});
  }
}

// Called for each value the download fetches; each call with a valid number advances the progress
// count. Gives 0 when nothing is in flight or the number lies outside 0..38.
int Session::downloadValue(int parameter) {
  if (!inFlight_ || parameter < 0 || parameter > 38) return 0;
  emit downloadProgress(++downloadSent_);
  return inFlight_->request.preset[static_cast<size_t>(parameter)];
}

void Session::downloadFinished() {
  hold_ = Hold::None;
  completeInFlight(Outcome::Done);
}

void Session::linkLost() {
  Problem problem = Problem::LinkLost;
  if (!port_.isOpen()) {
    problem = Problem::PortClosed;
  } else if ((line_ == LineState::Connecting || line_ == LineState::Reconnecting) &&
             reportFrames_ == 0 && !link_.CommandInFlight()) {
    // The connect was acknowledged and no report followed: a processor of the other
    // model answers so.
    problem = Problem::NoReport;
  }
  lose(problem);
}

void Session::reportOverdue() {
  // A connect acknowledged and then not a byte more until the report's bound: a
  // processor of the other model answers so.
  const link::LineCounts& heard = link_.counts();
  const bool connecting = line_ == LineState::Connecting || line_ == LineState::Reconnecting;
  const bool silent =
      reportFrames_ == 0 && heard.framesTaken + heard.framesRefused == heardAtConnect_;
  lose(connecting && silent ? Problem::NoReport : Problem::ReportEndless);
}

void Session::commandFailed(int parameter) {
  // Read before lose() resets the link state. With no received data the failure counts as no
  // answer.
  const QByteArray& last = link_.state().RxData;
  const bool refused = !last.isEmpty() && static_cast<uint8_t>(last[0]) == wire::kReplyRefused;
  if (parameter == StoreInitialValues) {
    // The link itself may be fine: nothing is left waiting, and the line stays.
    completeInFlight(Outcome::Failed);
    return;
  }
  // Completed before lose(), which would otherwise report this request as Offline instead of
  // Failed.
  completeInFlight(Outcome::Failed);
  lose(refused ? Problem::Refused : Problem::NoAnswer);
}

void Session::panelStage() {
  // With 3 ticks left, the third call reconnects.
  if (reconnectTicks_ > 0 && --reconnectTicks_ == 0) {
    reconnect();
    return;
  }
  const bool active = line_ == LineState::Connecting || line_ == LineState::Connected ||
                      line_ == LineState::Reconnecting;
  if (active && !port_.isOpen()) {
    lose(Problem::PortClosed);
    return;
  }
  pump();
}

// How many ticks may be skipped without missing work here. For a countdown it is one less than
// what remains, so that the tick that reconnects really runs: 500 left gives 499.
int Session::panelIdleTicks() {
  if (reconnectTicks_ > 0) return reconnectTicks_ - 1;
  const bool active = line_ == LineState::Connecting || line_ == LineState::Connected ||
                      line_ == LineState::Reconnecting;
  if (active && !port_.isOpen()) return 0;
  const bool canSend = accepting() && hold_ == Hold::None && !inFlight_ &&
                       !link_.CommandInFlight() && link_.state().DownloadStep == 0;
  if (canSend && !queue_.empty()) return 0;
  return link::Tickable::kNoDeadline;
}

void Session::skipPanelIdleTicks(int n) {
  // Stops at 1, never 0: reaching 0 here would disarm the countdown without a reconnect.
  if (reconnectTicks_ > 0) reconnectTicks_ = std::max(reconnectTicks_ - n, 1);
}

// ---- time ----

void Session::startClock() {
  // Created on the first start and kept when stopped, so a restart uses the same driver.
  if (!driver_)
    driver_ = std::make_unique<link::TickDriver>(link_, link::TickScheduler::Mode::Quiet);
  driver_->start();
}

void Session::stopClock() {
  if (driver_) driver_->stop();
}

}  // namespace zq::session
