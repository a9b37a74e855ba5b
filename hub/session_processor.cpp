#include "hub/session_processor.h"

#include <QPointer>
#include <QTimer>

namespace hub {

using zq::session::Request;

namespace {
Outcome outcomeOf(zq::session::Outcome o) {
  switch (o) {
    case zq::session::Outcome::Done:
    case zq::session::Outcome::Unchanged:
      return Outcome::Acknowledged;
    case zq::session::Outcome::Replaced:  // a later value of the same setting went instead
      return Outcome::Replaced;
    case zq::session::Outcome::Offline:
      return Outcome::Offline;
    case zq::session::Outcome::Unknown:
      return Outcome::MuteUnknown;
    default:
      return Outcome::Failed;
  }
}

QString sourceName(const zq::session::Source& s) {
  return s.processor ? QStringLiteral("processor") : s.client;
}
}  // namespace

SessionProcessor::SessionProcessor(std::unique_ptr<platform::SerialPort> port, wire::Model model,
                                   bool muteInReports, LineClock* clock, QObject* parent)
    : Processor(parent), port_(std::move(port)), clock_(clock) {
  requested_.fill(-1);
  zq::session::Options options;
  options.model = model;
  options.reconnect = true;
  options.muteInReports = muteInReports;
  session_ = std::make_unique<zq::session::Session>(*port_, options);
  connect(session_.get(), &zq::session::Session::changed, this,
          [this](const zq::session::Change& c) {
            emit changed(c.parameter, c.value, sourceName(c.source), c.sequence);
          });
  connect(session_.get(), &zq::session::Session::reportUnderWay, this, &Processor::reportUnderWay);
  connect(session_.get(), &zq::session::Session::reportCompleted, this,
          [this](uint64_t sequence) { emit reportEnded(sequence); });
  connect(session_.get(), &zq::session::Session::reportFrame, this, &Processor::heard);
  connect(session_.get(), &zq::session::Session::finished, this, &Processor::heard);
  connect(session_.get(), &zq::session::Session::lineStateChanged, this, [this] {
    const LineState now = lineState();
    const zq::session::Reason why = session_->lineReason().code;
    if (now == lastState_) {
      if (why != lastReason_) {
        lastReason_ = why;
        emit reasonChanged();
      }
      return;
    }
    lastState_ = now;
    lastReason_ = why;
    // As the window forgets it: after a lost line the processor may have restarted
    // with its power-on values.
    if (now == LineState::Offline) setEffectMode(0, QStringLiteral("processor"));
    emit lineStateChanged(now);
  });
}

SessionProcessor::~SessionProcessor() {
  stopClock();
  session_->disconnect(this);
  session_.reset();
}

void SessionProcessor::start() {
  session_->open();
  startClock();
}

void SessionProcessor::startClock() {
  if (clock_)
    clock_->join(*session_);
  else
    session_->startClock();
}

void SessionProcessor::stopClock() {
  if (clock_)
    clock_->leave(*session_);
  else
    session_->stopClock();
}

LineState SessionProcessor::lineState() const {
  using S = zq::session::LineState;
  switch (session_->lineState()) {
    case S::Connected:
      if (hold_ == Hold::Report) return LineState::Reporting;
      if (hold_ == Hold::Download) return LineState::Downloading;
      return LineState::Online;
    case S::Connecting:
    case S::Reconnecting:
      return LineState::Connecting;
    default:
      return LineState::Offline;
  }
}

zq::session::LineReason SessionProcessor::reason() const {
  switch (lineState()) {
    case LineState::Offline:
    case LineState::Connecting:
      return session_->lineReason();
    default:
      return {};  // online, or in use by a panel
  }
}

std::optional<bool> SessionProcessor::muted() const {
  switch (session_->mute()) {
    case zq::session::Mute::On:
      return true;
    case zq::session::Mute::Off:
      return false;
    default:
      return std::nullopt;
  }
}

QString SessionProcessor::muteKnown() const {
  return zq::session::muteBasisName(session_->muteBasis());
}

LineHealth SessionProcessor::health() const {
  const zq::session::Health h = session_->health();
  return {h.roundTripMs < 0 ? -1 : static_cast<int>(h.roundTripMs * 1000), h.retransmissions,
          h.framesRefused};
}

int SessionProcessor::busyMsecs() const { return hold_ == Hold::None ? 0 : kHoldMsecs; }

void SessionProcessor::setHold(Hold hold) {
  if (hold_ == hold) return;
  hold_ = hold;
  const LineState now = lineState();
  if (now != lastState_) {
    lastState_ = now;
    emit lineStateChanged(now);
  }
}

void SessionProcessor::setEffectMode(int mode, const QString& source) {
  if (mode == effectMode_) return;
  effectMode_ = mode;
  emit effectModeChanged(mode, source, sequence());
}

void SessionProcessor::ask(const Request& request, Hold hold, Done done,
                           std::function<void()> acknowledged) {
  if (hold != Hold::None) setHold(hold);
  QPointer<SessionProcessor> self(this);
  // The session may end a request before request() returns; the hub's callers are
  // promised an answer on a later turn of the event loop.
  session_->request(request, [self, hold, done, acknowledged](zq::session::Outcome o) {
    if (!self) return;
    QTimer::singleShot(0, self.data(), [self, hold, done, acknowledged, o] {
      const Outcome outcome = outcomeOf(o);
      if (outcome == Outcome::Acknowledged && acknowledged) acknowledged();
      if (hold != Hold::None) {
        self->setHold(Hold::None);
        // The report's end is the session's to tell (reportCompleted).
        if (outcome == Outcome::Acknowledged && hold == Hold::Download)
          emit self->downloadEnded(self->sequence());
      }
      done(outcome);
    });
  });
}

int SessionProcessor::requestedValue(int parameter) const {
  if (parameter < 0 || parameter >= int(requested_.size()) || requested_[parameter] < 0)
    return values()[parameter];
  return requested_[parameter];
}

void SessionProcessor::set(int parameter, int valueByte, const QString& source, Done done) {
  if (parameter >= 0 && parameter < int(requested_.size())) requested_[parameter] = valueByte;
  Request r;
  r.kind = Request::Kind::Setting;
  r.parameter = parameter;
  r.value = valueByte;
  r.client = source;
  ask(r, Hold::None, std::move(done));
}

void SessionProcessor::setMute(bool on, const QString& source, Done done) {
  Request r;
  r.kind = on ? Request::Kind::MuteOn : Request::Kind::MuteOff;
  r.client = source;
  ask(r, Hold::None, std::move(done));
}

void SessionProcessor::recallEffectMode(int mode, const QString& source, Done done) {
  Request r;
  r.kind = Request::Kind::Recall;
  r.value = mode - 1;
  r.client = source;
  ask(r, Hold::Report, std::move(done), [this, mode, source] { setEffectMode(mode, source); });
}

void SessionProcessor::storeEffectMode(int mode, const QString& source, Done done) {
  Request r;
  r.kind = Request::Kind::StoreMode;
  r.value = mode - 1;
  r.client = source;
  // The settings are now those of that mode: the window marks it as a recall does.
  ask(r, Hold::None, std::move(done), [this, mode, source] { setEffectMode(mode, source); });
}

void SessionProcessor::reset(const QString& source, Done done) {
  Request r;
  r.kind = Request::Kind::Reset;
  r.client = source;
  ask(r, Hold::Report, std::move(done), [this, source] { setEffectMode(0, source); });
}

void SessionProcessor::storeInitialValues(const QString& source, Done done) {
  Request r;
  r.kind = Request::Kind::StoreInitial;
  r.client = source;
  ask(r, Hold::None, std::move(done));
}

void SessionProcessor::download(const std::array<int, presets::kRecordCount>& stored,
                                const QString& source, Done done) {
  Request r;
  r.kind = Request::Kind::Download;
  r.preset.fill(-1);
  for (int i = 0; i < presets::kRecordCount; ++i) {
    const presets::Record& rec = presets::records()[i];
    r.preset[rec.parameter] = presets::byteFromStored(rec, stored[i]);
  }
  r.client = source;
  ask(r, Hold::Download, std::move(done));
}

void SessionProcessor::finish() { session_->finish(200); }

}  // namespace hub
