/*
 * Translates between the hub's processor interface and one session on a serial port. Calls become
 * Request values that go through ask(), and the session's signals, connected in the constructor,
 * are passed on in the hub's own types. The session is not opened until start(), which also
 * attaches it to a clock, either the shared one or its own. The destructor detaches the clock
 * before the session goes.
 */
#include "hub/session_processor.h"

#include <QPointer>
#include <QTimer>

namespace hub {

using zq::session::Request;

namespace {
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
  // The session works on a reference to the port, so port_ is declared before session_ and
  // outlives it.
  session_ = std::make_unique<zq::session::Session>(*port_, options);
  connect(session_.get(), &zq::session::Session::changed, this,
          [this](const zq::session::Change& c) {
            emit changed(c.parameter, c.value, sourceName(c.source), c.sequence);
          });
  connect(session_.get(), &zq::session::Session::reportUnderWay, this, &Processor::reportUnderWay);
  connect(session_.get(), &zq::session::Session::reportCompleted, this,
          [this](uint64_t sequence) { emit reportEnded(sequence); });
  // The heard signal carries no data; it prompts listeners such as the mirror to reread the health
  // and the last-heard time.
  connect(session_.get(), &zq::session::Session::reportFrame, this, &Processor::heard);
  connect(session_.get(), &zq::session::Session::finished, this, &Processor::heard);
  connect(session_.get(), &zq::session::Session::lineStateChanged, this,
          &SessionProcessor::tellLine);
  connect(session_.get(), &zq::session::Session::heldChanged, this, &SessionProcessor::tellLine);
  connect(session_.get(), &zq::session::Session::effectModeChanged, this,
          [this](int mode, const zq::session::Source& source) {
            emit effectModeChanged(mode, sourceName(source), sequence());
          });
  lastLine_ = lineName();
}

// Emits one signal at most: lineStateChanged when the line's name differs from the one last told,
// even if the reason changed too, or reasonChanged when just the reason did. The remembered values
// are updated before emitting, so a slot that leads back here compares with the new ones.
void SessionProcessor::tellLine() {
  const QString now = lineName();
  const zq::session::Reason why = session_->lineReason().code;
  if (now == lastLine_) {
    if (why != lastReason_) {
      lastReason_ = why;
      emit reasonChanged();
    }
    return;
  }
  lastLine_ = now;
  lastReason_ = why;
  emit lineStateChanged();
}

SessionProcessor::~SessionProcessor() {
  // The order matters: the clock lets go of the session while it still exists, the disconnect
  // keeps its teardown from signalling an object being destroyed, and the port is still there when
  // the session is reset.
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

zq::session::LineReason SessionProcessor::reason() const {
  return online() ? zq::session::LineReason{} : session_->lineReason();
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
  // Milliseconds are scaled by 1000, so 2 becomes 2000. A negative round trip becomes exactly -1,
  // whatever its size.
  return {h.roundTripMs < 0 ? -1 : static_cast<int>(h.roundTripMs * 1000), h.retransmissions,
          h.framesRefused};
}

int SessionProcessor::busyMsecs() const { return held() == Held::Nothing ? 0 : kHoldMsecs; }

void SessionProcessor::ask(const Request& request, Done done) {
  QPointer<SessionProcessor> self(this);
  // Copied out because the callback may run after the caller's request object is gone.
  const bool download = request.kind == Request::Kind::Download;
  // The session may end a request before request() returns; the hub's callers are
  // promised an answer on a later turn of the event loop.
  session_->request(request, [self, download, done](Outcome o) {
    if (!self) return;
    // With this object as the context, the timer's call is dropped if the processor is destroyed
    // before it fires.
    QTimer::singleShot(0, self.data(), [self, download, done, o] {
      // The report's end is the session's to tell (reportCompleted).
      if (o == Outcome::Done && download) emit self->downloadEnded(self->sequence());
      done(o);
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
  ask(r, std::move(done));
}

void SessionProcessor::setMute(bool on, const QString& source, Done done) {
  Request r;
  r.kind = on ? Request::Kind::MuteOn : Request::Kind::MuteOff;
  r.client = source;
  ask(r, std::move(done));
}

void SessionProcessor::recallEffectMode(int mode, const QString& source, Done done) {
  Request r;
  r.kind = Request::Kind::Recall;
  // Callers count effect modes from 1, the request from 0: mode 3 is sent as 2. storeEffectMode()
  // does the same.
  r.value = mode - 1;
  r.client = source;
  ask(r, std::move(done));
}

void SessionProcessor::storeEffectMode(int mode, const QString& source, Done done) {
  Request r;
  r.kind = Request::Kind::StoreMode;
  r.value = mode - 1;
  r.client = source;
  ask(r, std::move(done));
}

void SessionProcessor::reset(const QString& source, Done done) {
  Request r;
  r.kind = Request::Kind::Reset;
  r.client = source;
  ask(r, std::move(done));
}

void SessionProcessor::storeInitialValues(const QString& source, Done done) {
  Request r;
  r.kind = Request::Kind::StoreInitial;
  r.client = source;
  ask(r, std::move(done));
}

void SessionProcessor::download(const std::array<int, presets::kRecordCount>& stored,
                                const QString& source, Done done) {
  Request r;
  r.kind = Request::Kind::Download;
  // A parameter that no record names keeps -1. stored[i] belongs to records()[i], while the preset
  // is indexed by parameter, so the loop both reorders the values and converts them to bytes.
  r.preset.fill(-1);
  for (int i = 0; i < presets::kRecordCount; ++i) {
    const presets::Record& rec = presets::records()[i];
    r.preset[rec.parameter] = presets::byteFromStored(rec, stored[i]);
  }
  r.client = source;
  ask(r, std::move(done));
}

void SessionProcessor::finish() { session_->finish(200); }

}  // namespace hub
