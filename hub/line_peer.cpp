#include "hub/line_peer.h"

#include <QPointer>
#include <algorithm>

#include "link/catalogue.h"
#include "link/frame.h"
#include "link/parameters.h"

namespace hub {
namespace {
namespace param = wire::param;
namespace command = wire::command;

constexpr uint8_t kSystem = wire::codeOf(param::SystemCommand);
// The processor's harmless frame while idle, and its word for "muted".
constexpr uint8_t kHeartbeatValue = command::ConnectStereo, kMutedValue = command::MuteToggle;

uint8_t byteAt(const QByteArray& b, qsizetype i) { return static_cast<uint8_t>(b[i]); }

bool reportsCode(wire::Model model, int code) {
  const wire::Parameter* p = wire::byWireCode(code);
  return p && wire::isSetting(*p) && wire::availableOn(*p, model);
}
}  // namespace

LinePeer::LinePeer(Processor& processor, Options options, Clock clock, Write write, QObject* parent)
    : QObject(parent),
      processor_(processor),
      options_(std::move(options)),
      clock_(std::move(clock)),
      write_(std::move(write)) {
  connect(&processor_, &Processor::changed, this,
          [this](int parameter, int value, const QString& source, quint64) {
            // The panel shows what it changed itself already.
            if (!connected_ || source == options_.source) return;
            if (parameter == param::SystemCommand) return queueMute(value != 0);
            const int code = parameter - 1;
            if (!reportsCode(options_.model, code)) return;
            const bool queued = std::any_of(queue_.begin(), queue_.end(), [&](const Pending& p) {
              return p.code == code && !p.sent;
            });
            if (!queued) queueFrame(static_cast<uint8_t>(code));
          });
  connect(&processor_, &Processor::lineStateChanged, this, [this] {
    if (processor_.online() && processor_.held() != Held::Nothing) {
      if (connected_ && !holding_) queueFrame(kSystem, command::HubReportBegins);
      holding_ = connected_;
    } else if (processor_.online() && holding_) {
      // A recall or download that failed has no report: the panel's hold ends all the
      // same, with the report of what stands.
      holding_ = false;
      if (connected_) queueReport(true);
    } else if (!lineUp()) {
      // As a processor switched off: silence, and the panel's watchdog ends its link.
      goIdle();
    }
  });
  auto report = [this] {
    holding_ = false;
    if (connected_) queueReport(true);
  };
  // The panel's recall or reset is acknowledged as the processor acknowledged it, not
  // at the end of the report, which the panel then waits for as on its own line.
  connect(&processor_, &Processor::reportUnderWay, this, [this](const QString& source) {
    if (source == options_.source && command_ &&
        (command_->parameter == param::EffectModeRecall ||
         command_->parameter == param::SystemCommand))
      answer(command_->id, Outcome::Done);
  });
  connect(&processor_, &Processor::reportEnded, this, report);
  connect(&processor_, &Processor::downloadEnded, this, report);
}

bool LinePeer::lineUp() const { return processor_.online(); }

// The panel's replies are single bytes, 0xAA or 0x55; its commands are whole frames.
// A 0xAA is a reply when one is awaited, unless a well-formed frame starts with it; no
// frame of the panel's has 0xAA as its wire code, so "AA AA ..." is a reply and a frame.
void LinePeer::receive(const QByteArray& bytes) {
  if (bytes.isEmpty()) return;
  const qint64 now = clock_();
  if (input_.isEmpty()) inputSince_ = now;
  input_.append(bytes);
  qsizetype used = 0;
  while (used < input_.size()) {
    const QByteArray rest = input_.mid(used, 4);
    const uint8_t first = byteAt(rest, 0);
    const bool frameAhead =
        rest.size() == 4 && byteAt(rest, 1) != wire::kFrameStart && wire::isWellFormed(rest);
    if (awaitingReply_ &&
        (first == wire::kReplyRefused || (first == wire::kReplyTaken && !frameAhead))) {
      ++used;
      handleReply();
      continue;
    }
    if (first != wire::kFrameStart || (rest.size() >= 2 && byteAt(rest, 1) == wire::kFrameStart)) {
      ++used;  // noise, a late reply, or a stray reply before a frame
      continue;
    }
    if (rest.size() < 4) break;  // the rest of the frame is on its way
    used += 4;
    if (!frameAhead) {
      reply(wire::kReplyRefused);
      continue;
    }
    handleFrame(byteAt(rest, 1) + 1, byteAt(rest, 2));
  }
  input_.remove(0, used);
  if (used > 0 && !input_.isEmpty()) inputSince_ = now;
  poll();
}

void LinePeer::handleReply() {
  awaitingReply_ = false;
  unanswered_ = 0;
  nextSendAt_ = std::max(nextSendAt_, clock_() + kReplyToNextMs);
  if (!queue_.empty()) queue_.pop_front();
}

void LinePeer::reply(uint8_t byte) {
  const qint64 now = clock_();
  if (byte == wire::kReplyRefused) refusedAt_ = now;
  write_(QByteArray(1, static_cast<char>(byte)));
  lastSentAt_ = now;
  // The acknowledgement is read alone: a frame right behind it would be taken with it.
  nextSendAt_ = std::max(nextSendAt_, now + kAckToReportMs);
}

void LinePeer::handleFrame(int parameter, int value) {
  refusedAt_.reset();
  // The panel emptied its receive buffer when it sent this: a frame of ours that
  // awaited its reply is lost, and goes again.
  if (awaitingReply_) {
    awaitingReply_ = false;
    if (!queue_.empty()) queue_.front().sent = false;
  }
  if (parameter == param::SystemCommand && value == command::GoOffline) {
    command_.reset();
    reply(wire::kReplyTaken);
    goIdle();
    return;
  }
  if (!lineUp()) return reply(wire::kReplyRefused);
  if (parameter == param::SystemCommand &&
      (value == command::ConnectStereo || value == command::ConnectFiveChannel)) {
    command_.reset();
    reply(wire::kReplyTaken);
    // A panel set up for the other model gets its acknowledgement and no report.
    if (value != static_cast<int>(options_.model)) return;
    connected_ = true;
    unanswered_ = 0;
    queueReport(false);
    return;
  }
  const bool request = parameter == param::SystemCommand
                           ? value == command::MuteToggle || value == command::Reset
                           : parameter >= param::MusicVolume;
  if (!request) return reply(wire::kReplyTaken);  // means nothing to the processor
  if (options_.readOnly) return reply(wire::kReplyRefused);
  // Sent again while its answer is awaited: still the same request.
  if (command_ && command_->parameter == parameter && command_->value == value) return;
  ask(parameter, value);
}

void LinePeer::ask(int parameter, int value) {
  const quint64 id = ++nextId_;
  command_ = Command{parameter, value, id, clock_()};
  QPointer<LinePeer> self(this);
  Processor::Done done = [self, id](Outcome o) {
    if (self) self->answer(id, o);
  };
  const QString& source = options_.source;
  if (parameter == param::SystemCommand && value == command::Reset)
    return processor_.reset(source, done);
  if (parameter == param::SystemCommand) {
    // The panel toggles what it shows, which is what the hub told it.
    const std::optional<bool> muted = processor_.muted();
    if (!muted) return answer(id, Outcome::Unknown);
    return processor_.setMute(!*muted, source, done);
  }
  if (parameter == param::EffectModeRecall || parameter == param::EffectModeStore) {
    if (value > 4) {  // no such mode: the processor takes the frame and does nothing
      command_.reset();
      return reply(wire::kReplyTaken);
    }
    if (parameter == param::EffectModeRecall)
      return processor_.recallEffectMode(value + 1, source, done);
    return processor_.storeEffectMode(value + 1, source, done);
  }
  if (parameter == param::StoreInitialValues) return processor_.storeInitialValues(source, done);
  processor_.set(parameter, value, source, done);
}

void LinePeer::answer(quint64 id, Outcome outcome) {
  // A command the panel replaced by a later one, or one of a session that ended.
  if (!command_ || command_->id != id) return;
  command_.reset();
  // A change replaced by a later one of another client was taken all the same: the
  // report of the value that now stands follows as that change reaches every panel.
  const bool taken =
      outcome == Outcome::Done || outcome == Outcome::Unchanged || outcome == Outcome::Replaced;
  reply(taken ? wire::kReplyTaken : wire::kReplyRefused);
  poll();
  // Nothing was due while the command awaited the processor: the heartbeat and what
  // others changed meanwhile are due again.
  emit wake();
}

bool LinePeer::commandWaitsTold() const {
  return command_ && clock_() - command_->since < kCommandWaitsForMs;
}

void LinePeer::queueFrame(uint8_t code, uint8_t value) {
  queue_.push_back({code, value});
  emit wake();
}

void LinePeer::queueMute(std::optional<bool> muted) {
  if (muted) queueFrame(kSystem, *muted ? kMutedValue : uint8_t{command::HubSoundOn});
}

// A report replaces what waited to be sent. The limits go first, so that the volume
// sliders have their range before the volumes come; code 34 goes last.
void LinePeer::queueReport(bool withMute) {
  // A frame on its way keeps its place until the panel answers it.
  const bool keepFront = awaitingReply_ && !queue_.empty();
  while (queue_.size() > (keepFront ? 1u : 0u)) queue_.pop_back();
  const std::optional<bool> muted = processor_.muted();
  // A newly connected panel starts with the sound on; one that was connected may not.
  if (muted && (*muted || withMute)) queueMute(muted);
  const Processor::Values values = processor_.values();
  const int limits[] = {param::MaxMusicVolume, param::MaxMicVolume};
  for (int p : limits)
    if (values[p] >= 0) queueFrame(static_cast<uint8_t>(p - 1));
  for (int code = 1; code <= wire::kEndOfReportCode; ++code)
    if (reportsCode(options_.model, code) && code != limits[0] - 1 && code != limits[1] - 1 &&
        values[code + 1] >= 0)
      queueFrame(static_cast<uint8_t>(code));
}

void LinePeer::goIdle() {
  connected_ = false;
  holding_ = false;
  queue_.clear();
  awaitingReply_ = false;
  unanswered_ = 0;
}

std::optional<qint64> LinePeer::nextPollAt() const {
  std::optional<qint64> at;
  auto soonest = [&at](qint64 t) { at = at ? std::min(*at, t) : t; };
  if (!input_.isEmpty()) soonest(inputSince_ + kPartialFrameMs);
  if (!connected_) return at;
  if (awaitingReply_)
    soonest(sentAt_ + kReplyTimeoutMs);
  else if (refusedAt_)
    soonest(*refusedAt_ + kAfterRefusalMs);
  else if (commandWaitsTold())
    soonest(std::max(nextSendAt_, lastSentAt_ + kCommandWaitsMs));
  else if (!command_)
    soonest(queue_.empty() ? std::max(nextSendAt_, lastSentAt_ + kHeartbeatMs) : nextSendAt_);
  return at;
}

void LinePeer::poll() {
  const qint64 now = clock_();
  if (!input_.isEmpty() && now - inputSince_ >= kPartialFrameMs) input_.clear();
  if (!connected_) return;
  if (awaitingReply_ && now - sentAt_ >= kReplyTimeoutMs) {
    awaitingReply_ = false;
    if (++unanswered_ >= kUnansweredLimit) return goIdle();
  }
  if (refusedAt_ && now - *refusedAt_ >= kAfterRefusalMs) refusedAt_.reset();
  if (awaitingReply_ || refusedAt_ || now < nextSendAt_) return;
  // (A word of a command that has its answer now, lost under a frame of the panel's.)
  if (!command_ && !queue_.empty() && queue_.front().code == kSystem &&
      queue_.front().value == command::HubCommandWaits)
    queue_.pop_front();
  if (command_) {
    // While the panel's command awaits the processor, changes wait behind its answer;
    // only the word that the hub still has the command goes, now and then.
    if (!commandWaitsTold() || now - lastSentAt_ < kCommandWaitsMs) return;
    queue_.push_front({kSystem, command::HubCommandWaits});
  } else if (queue_.empty()) {
    if (now - lastSentAt_ < kHeartbeatMs) return;
    queue_.push_back({kSystem, kHeartbeatValue});
  }
  Pending& p = queue_.front();
  const int value = p.code == kSystem ? p.value : processor_.values()[p.code + 1];
  p.sent = true;
  write_(wire::frameBytes(p.code + 1, std::clamp(value, 0, 255)));
  awaitingReply_ = true;
  sentAt_ = lastSentAt_ = now;
}

}  // namespace hub
