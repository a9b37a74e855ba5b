/*
 * Carries a processor's calls and events between two threads. The side object lives with the line
 * and turns its signals into events that hold a full copy of the state; take() stores that copy on
 * the mirror's thread and then emits the matching signal. Requests travel the other way as queued
 * calls on the side, and their answers return along the event path. The health record is shared
 * under a mutex instead.
 */
#include "hub/processor_mirror.h"

#include <QThread>
#include <algorithm>

namespace hub {

using Kind = MirroredEvent::Kind;

namespace {
// For EffectMode the mode travels in `parameter`, where take() reads it back. The state keeps its
// defaults here; send() fills it in.
MirroredEvent eventOf(Kind kind, int parameter = 0, int value = 0, const QString& source = {},
                      quint64 sequence = 0) {
  MirroredEvent e;
  e.kind = kind;
  e.parameter = parameter;
  e.value = value;
  e.source = source;
  e.sequence = sequence;
  return e;
}

// Runs f on obj's thread and comes back once it ran (at once when that is this one).
template <typename F>
void runOn(QObject* obj, F f) {
  // A blocking queued call to the caller's own thread would deadlock, so that case calls f
  // directly. Otherwise obj's thread must be running its event loop, or the wait never ends.
  if (obj->thread() == QThread::currentThread())
    f();
  else
    QMetaObject::invokeMethod(obj, f, Qt::BlockingQueuedConnection);
}
}  // namespace

ProcessorMirror::LineSide::LineSide(Processor& line, std::shared_ptr<Heard> heard)
    : line_(line), heard_(std::move(heard)) {
  publishHeard();
  connect(&line, &Processor::changed, this,
          [this](int parameter, int value, const QString& source, quint64 sequence) {
            send(eventOf(Kind::Changed, parameter, value, source, sequence));
          });
  connect(&line, &Processor::lineStateChanged, this, [this] { send(eventOf(Kind::LineState)); });
  connect(&line, &Processor::effectModeChanged, this,
          [this](int mode, const QString& source, quint64 sequence) {
            send(eventOf(Kind::EffectMode, mode, 0, source, sequence));
          });
  connect(&line, &Processor::reasonChanged, this, [this] { send(eventOf(Kind::ReasonChanged)); });
  connect(&line, &Processor::reportUnderWay, this,
          [this](const QString& source) { send(eventOf(Kind::ReportUnderWay, 0, 0, source)); });
  connect(&line, &Processor::reportEnded, this,
          [this](quint64 sequence) { send(eventOf(Kind::ReportEnded, 0, 0, {}, sequence)); });
  connect(&line, &Processor::downloadEnded, this,
          [this](quint64 sequence) { send(eventOf(Kind::DownloadEnded, 0, 0, {}, sequence)); });
  connect(&line, &Processor::heard, this, &LineSide::publishHeard);
}

MirroredState ProcessorMirror::LineSide::state() const {
  // Filled by position, so the order must stay that of the fields in MirroredState.
  return {line_.lineState(),  line_.held(),     line_.values(),    line_.muted(), line_.muteKnown(),
          line_.effectMode(), line_.sequence(), line_.busyMsecs(), line_.reason()};
}

void ProcessorMirror::LineSide::send(MirroredEvent event) {
  event.state = state();
  publishHeard();
  emit happened(event);
}

void ProcessorMirror::LineSide::publishHeard() {
  const LineHealth health = line_.health();
  const QDateTime last = line_.lastHeard();
  const std::lock_guard<std::mutex> hold(heard_->lock);
  heard_->health = health;
  heard_->lastHeard = last;
}

ProcessorMirror::ProcessorMirror(Processor& line, QObject* parent) : Processor(parent) {
  requested_.fill(-1);
  // Made there, the side watches the line from its first event on; the state it reads
  // in the same turn is the one those events follow.
  runOn(&line, [this, &line] {
    // The constructing thread waits meanwhile, so writing side_ and state_ from the line's thread
    // does not race with it. Created here, the side belongs to the line's thread, and its events
    // reach take() queued when the mirror lives on another.
    side_ = new LineSide(line, heard_);
    state_ = side_->state();
    connect(side_, &LineSide::happened, this, &ProcessorMirror::take);
  });
}

ProcessorMirror::~ProcessorMirror() {
  // Cut first, so that events the side still sends reach nobody. deleteLater() then destroys the
  // side on its own thread, after the requests queued to it earlier.
  disconnect(side_, nullptr, this, nullptr);
  side_->deleteLater();
}

Held ProcessorMirror::held() const {
  if (state_.line != LineState::Connected) return Held::Nothing;
  // A pending request's hold stands in only while the line itself shows none: once reset() is
  // asked on a free, connected line, holding_ is 1 and this gives Held::Report although the
  // mirrored state still says Nothing.
  return holding_ > 0 && state_.held == Held::Nothing ? held_ : state_.held;
}

int ProcessorMirror::busyMsecs() const {
  return holding_ > 0 ? std::max(state_.busyMsecs, kHoldMsecs) : state_.busyMsecs;
}

int ProcessorMirror::requestedValue(int parameter) const {
  if (parameter < 0 || parameter >= int(requested_.size()) || requested_[parameter] < 0)
    return state_.values[parameter];
  return requested_[parameter];
}

LineHealth ProcessorMirror::health() const {
  const std::lock_guard<std::mutex> hold(heard_->lock);
  return heard_->health;
}

QDateTime ProcessorMirror::lastHeard() const {
  const std::lock_guard<std::mutex> hold(heard_->lock);
  return heard_->lastHeard;
}

void ProcessorMirror::take(const MirroredEvent& e) {
  // Read before state_ and holding_ change, for the comparison in the Taken case. state_ is
  // replaced before a signal goes out, so slots reading the mirror see the state that belongs to
  // the event.
  const Held before = held();
  state_ = e.state;
  switch (e.kind) {
    case Kind::Changed:
      emit changed(e.parameter, e.value, e.source, e.sequence);
      break;
    case Kind::LineState:
      emit lineStateChanged();
      break;
    case Kind::EffectMode:
      emit effectModeChanged(e.parameter, e.source, e.sequence);
      break;
    case Kind::ReasonChanged:
      emit reasonChanged();
      break;
    case Kind::ReportUnderWay:
      emit reportUnderWay(e.source);
      break;
    case Kind::ReportEnded:
      emit reportEnded(e.sequence);
      break;
    case Kind::DownloadEnded:
      emit downloadEnded(e.sequence);
      break;
    case Kind::Answer:
      if (e.done) e.done(e.outcome);
      break;
    case Kind::Taken:
      // If the line refuses a reset() at once, held() goes from Report to Nothing here and that is
      // told. If the line took the hold, e.state carries Report, both readings agree and nothing
      // is emitted.
      --holding_;
      // Told only when the line did not take up the hold (it refused at once, or held
      // and let go already): otherwise its own events tell when the hold ends.
      if (held() != before) emit lineStateChanged();
      break;
  }
}

void ProcessorMirror::ask(std::function<void(Processor& line, Done done)> ask, Done done,
                          Held holds) {
  const bool holding = holds != Held::Nothing;
  if (holding) {
    ++holding_;
    held_ = holds;
  }
  LineSide* side = side_;
  QMetaObject::invokeMethod(
      side,
      [side, ask = std::move(ask), done = std::move(done), holding] {
        // The side goes with its mirror; a line may still answer after that.
        ask(side->line(), [side = QPointer<LineSide>(side), done](Outcome outcome) {
          if (!side) return;
          MirroredEvent e = eventOf(Kind::Answer);
          // The client's callback rides back in the event, so take() runs it on the mirror's
          // thread. Once the mirror has gone it is not called.
          e.done = done;
          e.outcome = outcome;
          side->send(std::move(e));
        });
        // Sent after ask() has returned, so its state already includes a hold the line took up
        // during the call.
        if (holding) side->send(eventOf(Kind::Taken));
      },
      Qt::QueuedConnection);
}

void ProcessorMirror::set(int parameter, int valueByte, const QString& source, Done done) {
  // Remembered before the line hears of it: with a value of 10 and a set() to 12, requestedValue()
  // gives 12 at once while values() still gives 10. An out-of-range parameter is not remembered
  // but still forwarded.
  if (parameter >= 0 && parameter < int(requested_.size())) requested_[parameter] = valueByte;
  ask([=](Processor& line, Done d) { line.set(parameter, valueByte, source, std::move(d)); },
      std::move(done));
}

void ProcessorMirror::setMute(bool on, const QString& source, Done done) {
  ask([=](Processor& line, Done d) { line.setMute(on, source, std::move(d)); }, std::move(done));
}

void ProcessorMirror::recallEffectMode(int mode, const QString& source, Done done) {
  ask([=](Processor& line, Done d) { line.recallEffectMode(mode, source, std::move(d)); },
      std::move(done), Held::Report);
}

void ProcessorMirror::storeEffectMode(int mode, const QString& source, Done done) {
  ask([=](Processor& line, Done d) { line.storeEffectMode(mode, source, std::move(d)); },
      std::move(done));
}

void ProcessorMirror::reset(const QString& source, Done done) {
  ask([=](Processor& line, Done d) { line.reset(source, std::move(d)); }, std::move(done),
      Held::Report);
}

void ProcessorMirror::storeInitialValues(const QString& source, Done done) {
  ask([=](Processor& line, Done d) { line.storeInitialValues(source, std::move(d)); },
      std::move(done));
}

void ProcessorMirror::download(const std::array<int, presets::kRecordCount>& stored,
                               const QString& source, Done done) {
  ask([=](Processor& line, Done d) { line.download(stored, source, std::move(d)); },
      std::move(done), Held::Download);
}

void ProcessorMirror::finish() {
  LineSide* side = side_;
  // Called from another thread, this queues behind earlier requests, so they reach the line before
  // it finishes.
  runOn(side, [side] { side->line().finish(); });
}

}  // namespace hub
