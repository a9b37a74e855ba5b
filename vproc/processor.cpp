#include "vproc/processor.h"

#include <algorithm>

#include "link/frame.h"
#include "link/parameters.h"

namespace vproc {

namespace {

using wire::codeOf;
namespace param = wire::param;
namespace command = wire::command;

// Wire codes of the settings and commands the device itself looks at.
constexpr uint8_t kMaxMusicVolume = codeOf(param::MaxMusicVolume),
                  kMaxMicVolume = codeOf(param::MaxMicVolume);
constexpr uint8_t kLastReported = wire::kEndOfReportCode;
constexpr uint8_t kSystem = codeOf(param::SystemCommand),
                  kRecallMode = codeOf(param::EffectModeRecall),
                  kStoreMode = codeOf(param::EffectModeStore),
                  kStoreInitial = codeOf(param::StoreInitialValues);
// Values of the system command.
constexpr uint8_t kGoOffline = command::GoOffline,
                  kConnectFiveChannel = command::ConnectFiveChannel,
                  kConnectStereo = command::ConnectStereo, kMuteToggle = command::MuteToggle,
                  kReset = command::Reset;
// What the processor sends for "muted" and as its heartbeat (both with wire code 0).
constexpr uint8_t kReportMuted = 10, kHeartbeatValue = 2;

uint8_t byteAt(QByteArrayView bytes, qsizetype i) { return static_cast<uint8_t>(bytes[i]); }

bool wellFormed(QByteArrayView bytes) {
  return wire::isWellFormed(QByteArray::fromRawData(bytes.data(), bytes.size()));
}

QString commandText(uint8_t code, uint8_t value) {
  if (code == kSystem) {
    switch (value) {
      case kGoOffline:
        return QStringLiteral("go offline");
      case kConnectFiveChannel:
        return QStringLiteral("connect as the five-channel ZQ-4");
      case kConnectStereo:
        return QStringLiteral("connect as the stereo ZQ-5100");
      case kMuteToggle:
        return QStringLiteral("mute toggle");
      case kReset:
        return QStringLiteral("reset");
      default:
        return QStringLiteral("system command %1").arg(value);
    }
  }
  if (code == kRecallMode) return QStringLiteral("recall effect mode %1").arg(value + 1);
  if (code == kStoreMode) return QStringLiteral("store effect mode %1").arg(value + 1);
  if (code == kStoreInitial) return QStringLiteral("store as power-on values");
  if (settingInfo(code)) return QStringLiteral("%1 = %2").arg(settingName(code)).arg(value);
  return QStringLiteral("unknown wire code %1, value %2").arg(code).arg(value);
}

}  // namespace

namespace {
QString modelTitle(wire::Model model) { return wire::modelName(model).toUpper(); }
}  // namespace

Processor::Processor(Settings powerOn, EffectModes modes, wire::Model model)
    : model_(model), current_(powerOn), powerOn_(powerOn), modes_(modes) {}

void Processor::log(const QString& text) const {
  if (onLog) onLog(text);
}

// Output goes out in the order it was written: behind a piece that is held back, the
// rest waits too.
void Processor::write(QByteArrayView bytes, Time now, std::chrono::microseconds delay) {
  if (gone_ || bytes.isEmpty()) return;  // no line to write to
  lastSentAt_ = now;
  if (delay.count() == 0 && heldBack_.empty()) {
    output_.append(bytes);
    return;
  }
  const Time due = heldBack_.empty() ? now + delay : std::max(now + delay, heldBack_.back().due);
  heldBack_.push_back({due, bytes.toByteArray()});
}

void Processor::release(Time now) {
  while (!heldBack_.empty() && heldBack_.front().due <= now) {
    output_.append(heldBack_.front().bytes);
    heldBack_.pop_front();
  }
}

QByteArray Processor::takeOutput() {
  QByteArray out;
  out.swap(output_);
  return out;
}

std::optional<Time> Processor::nextOutputAt() const {
  if (heldBack_.empty()) return std::nullopt;
  return heldBack_.front().due;
}

// The panel's replies are single bytes, 0xAA or 0x55; its commands are whole frames of
// four bytes written at once. A 0xAA is therefore a reply when a reply is awaited,
// unless a well-formed frame starts with it; no frame the panel sends has 0xAA as its
// wire code, so "AA AA ..." is a reply byte followed by a frame.
void Processor::receive(QByteArrayView bytes, Time now) {
  if (bytes.isEmpty()) return;
  if (silent_ || vanishAt_ || gone_) return;  // deaf, or about to vanish
  if (input_.isEmpty()) inputSince_ = now;
  input_.append(bytes);
  qsizetype used = 0;
  while (used < input_.size()) {
    const QByteArrayView rest = QByteArrayView(input_).sliced(used);
    const uint8_t first = byteAt(rest, 0);
    const bool frameAhead =
        rest.size() >= 4 && byteAt(rest, 1) != wire::kFrameStart && wellFormed(rest.first(4));
    if (awaitingReply_ &&
        (first == wire::kReplyRefused || (first == wire::kReplyTaken && !frameAhead))) {
      ++used;
      handleReply(first, now);
      continue;
    }
    if (first != wire::kFrameStart) {  // noise, or a reply that came too late
      ++used;
      continue;
    }
    if (rest.size() < 4) break;                  // the rest of the frame is still on its way
    if (byteAt(rest, 1) == wire::kFrameStart) {  // a stray reply byte before a frame
      ++used;
      continue;
    }
    used += 4;
    if (!frameAhead) {
      log(QStringLiteral("refused a frame with a wrong check byte"));
      write(QByteArrayView("\x55", 1), now);
      continue;
    }
    handleFrame(byteAt(rest, 1), byteAt(rest, 2), now);
    if (silent_ || vanishAt_ || gone_) {  // the frame set off a fault: the rest goes unheard
      used = input_.size();
      break;
    }
  }
  input_.remove(0, used);
  if (used > 0 && !input_.isEmpty()) inputSince_ = now;
}

void Processor::handleFrame(uint8_t code, uint8_t value, Time now) {
  // The panel emptied its receive buffer when it sent this command, so a frame of
  // ours that was waiting for its reply is lost: send it again (not as a miss).
  awaitingReply_ = false;
  nextSendAt_ = std::max(nextSendAt_, now + kAckToReport);
  if (refuseByFault()) {
    log(QStringLiteral("refused %1 (fault nak)").arg(commandText(code, value)));
    write(QByteArrayView("\x55", 1), now);
    return;
  }
  // A store is acknowledged only once its values are kept.
  if ((code == kStoreMode && value < kEffectModes) || code == kStoreInitial) {
    const bool kept = code == kStoreMode ? frontPanelStore(value) : frontPanelStoreInitial();
    log(QStringLiteral("<- ") + commandText(code, value));
    if (!kept) log(QStringLiteral("refused: the stored values could not be kept"));
    write(QByteArrayView(kept ? "\xAA" : "\x55", 1), now);
    return;
  }
  write(QByteArrayView("\xAA", 1), now);
  reportQueued_ = false;
  handleCommand(code, value);
  if (reportQueued_ && lateReport_) nextSendAt_ = std::max(nextSendAt_, now + *lateReport_);
  if (settingInfo(code)) countForVanish(Fault::When::AfterSettingFrame, now);
}

void Processor::handleReply(uint8_t reply, Time now) {
  awaitingReply_ = false;
  unanswered_ = 0;
  nextSendAt_ = now + kReplyToNext;
  if (queue_.empty()) return;
  const Pending done = queue_.front();
  queue_.pop_front();
  if (reply == wire::kReplyRefused)
    log(QStringLiteral("the panel refused wire code %1").arg(done.code));
  if (done.code == kLastReported && queue_.empty()) log(QStringLiteral("report done"));
}

void Processor::handleCommand(uint8_t code, uint8_t value) {
  log(QStringLiteral("<- ") + commandText(code, value));
  if (code == kSystem) {
    switch (value) {
      case kGoOffline:
        goIdle(QStringLiteral("offline"));
        return;
      case kConnectFiveChannel:
      case kConnectStereo:
        // A panel set up for the other model gets its acknowledgement and no report.
        if (value != static_cast<uint8_t>(model_)) {
          log(QStringLiteral("not answered: this processor is a %1").arg(modelTitle(model_)));
          return;
        }
        connected_ = true;
        unanswered_ = 0;
        queueReport();
        return;
      case kMuteToggle:
        muted_ = !muted_;
        log(muted_ ? QStringLiteral("muted") : QStringLiteral("sound on"));
        return;
      case kReset:
        current_ = powerOn_;
        muted_ = false;
        if (connected_) queueReport();
        return;
      default:
        return;  // other system values mean nothing to this model
    }
  }
  if (code == kRecallMode) {
    if (value >= kEffectModes) return;
    current_ = modes_[value];
    if (connected_) queueReport();
    return;
  }
  if (code == kStoreMode) {
    frontPanelStore(value);
    return;
  }
  if (code == kStoreInitial) {
    frontPanelStoreInitial();
    return;
  }
  if (!settingInfo(code)) return;
  if (!hasSetting(model_, code))
    log(QStringLiteral("ignored: the %1 has no %2").arg(modelTitle(model_), settingName(code)));
  else if (!applySetting(code, value))
    log(QStringLiteral("value %1 out of range, ignored").arg(value));
}

// Stores a setting; the volumes stay within their limits.
bool Processor::applySetting(int code, int value) {
  const wire::Parameter* info = settingInfo(code);
  if (!hasSetting(model_, code) || value < info->minByte || value > info->maxByte) return false;
  current_[static_cast<size_t>(code)] = static_cast<uint8_t>(value);
  for (const wire::VolumeLimit pair : wire::kVolumeLimits) {
    uint8_t& volume = current_[codeOf(pair.volume)];
    volume = std::min(volume, current_[codeOf(pair.limit)]);
  }
  return true;
}

// A report of everything replaces one that is under way. The limits go first, so that
// the panel's volume sliders have their range before the volumes arrive; the
// microphone's 8 kHz band goes last, which tells the panel the report is complete.
void Processor::queueReport() {
  reportQueued_ = true;
  queue_.clear();
  awaitingReply_ = false;
  if (muted_) queueFrame(kSystem, kReportMuted);
  queueFrame(kMaxMusicVolume, 0, true);
  queueFrame(kMaxMicVolume, 0, true);
  for (uint8_t code = 1; code <= kLastReported; ++code)
    if (code != kMaxMusicVolume && code != kMaxMicVolume && hasSetting(model_, code))
      queueFrame(code, 0, true);
  log(QStringLiteral("-> report of all settings"));
}

void Processor::queueFrame(uint8_t code, uint8_t value, bool inReport) {
  queue_.push_back({code, value, inReport});
}

void Processor::sendFront(Time now) {
  Pending& p = queue_.front();
  const int value = p.code == kSystem ? p.value : current_[p.code];
  const QByteArray frame = wire::frameBytes(p.code + 1, value);
  if (!split_) {
    write(frame, now);
  } else if (split_->splitAt == 0) {
    for (int i = 0; i < frame.size(); ++i) write(frame.mid(i, 1), now, i * split_->gap);
  } else {
    write(frame.left(split_->splitAt), now);
    write(frame.mid(split_->splitAt), now, split_->gap);
  }
  awaitingReply_ = true;
  sentAt_ = now;
  if (p.inReport && !p.sent) {
    p.sent = true;
    countForVanish(Fault::When::AfterReportFrame, now);
  }
}

void Processor::goIdle(const QString& why) {
  if (connected_) log(QStringLiteral("idle: ") + why);
  connected_ = false;
  queue_.clear();
  awaitingReply_ = false;
  unanswered_ = 0;
}

void Processor::poll(Time now) {
  release(now);
  if (gone_) {
    if (returnAt_ && now >= *returnAt_) comeBack(now);
    return;
  }
  if (vanishAt_) {
    if (now >= *vanishAt_) vanish(now);
    return;
  }
  if (silent_) return;
  if (!input_.isEmpty() && now - inputSince_ >= kPartialFrame) input_.clear();
  if (garbageRate_ > 0) {
    const qint64 due = (now - garbageSince_).count() * garbageRate_ / 1000000;
    if (due > garbageSent_) sendNoise(due - garbageSent_, now);
    garbageSent_ = std::max(garbageSent_, due);
  }
  if (awaitingReply_ && now - sentAt_ >= kReplyTimeout) {
    awaitingReply_ = false;
    if (++unanswered_ >= kUnansweredLimit) {
      goIdle(QStringLiteral("the panel does not answer"));
      if (onPanelGone) onPanelGone();
      return;
    }
  }
  if (!connected_ || awaitingReply_ || now < nextSendAt_) return;
  if (queue_.empty()) {
    if (now - lastSentAt_ < kHeartbeat) return;
    queueFrame(kSystem, kHeartbeatValue);
  }
  sendFront(now);
}

bool Processor::frontPanelSet(int code, int value) {
  if (!applySetting(code, value)) return false;
  if (connected_) {
    queueFrame(static_cast<uint8_t>(code));
    // The limit may have pulled a volume down with it; the panel hears of that too.
    for (const wire::VolumeLimit pair : wire::kVolumeLimits)
      if (code == codeOf(pair.limit)) queueFrame(codeOf(pair.volume));
  }
  return true;
}

void Processor::frontPanelMute() {
  muted_ = !muted_;
  // The panel can be told of a mute but has no word for "sound on again".
  if (connected_ && muted_) queueFrame(kSystem, kReportMuted);
}

void Processor::frontPanelReset() {
  current_ = powerOn_;
  muted_ = false;
  if (connected_) queueReport();
}

bool Processor::frontPanelRecall(int mode) {
  if (mode < 0 || mode >= kEffectModes) return false;
  current_ = modes_[static_cast<size_t>(mode)];
  if (connected_) queueReport();
  return true;
}

bool Processor::frontPanelStore(int mode) {
  if (mode < 0 || mode >= kEffectModes) return false;
  const Settings before = modes_[static_cast<size_t>(mode)];
  modes_[static_cast<size_t>(mode)] = current_;
  if (!onStoredValuesChanged || onStoredValuesChanged()) return true;
  modes_[static_cast<size_t>(mode)] = before;
  return false;
}

bool Processor::frontPanelStoreInitial() {
  const Settings before = powerOn_;
  powerOn_ = current_;
  if (!onStoredValuesChanged || onStoredValuesChanged()) return true;
  powerOn_ = before;
  return false;
}

void Processor::sendReport() {
  connected_ = true;
  unanswered_ = 0;
  queueReport();
}

}  // namespace vproc
