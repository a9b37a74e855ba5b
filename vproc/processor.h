#pragma once
// The processor as the panel sees it, a ZQ-5100 or a ZQ-4, free of any I/O: bytes from the panel go
// in with the time they arrived, the bytes the processor sends come out of takeOutput(). Time is
// passed in as microseconds from any fixed origin, so tests can move it.
//
// What the device does (vproc/README.md tells it for users):
//  - every well-formed command frame is acknowledged at once with the single byte 0xAA;
//    a frame with a wrong check byte gets 0x55; other bytes are ignored;
//  - a connect with its own model's value (2 for the stereo ZQ-5100, 1 for the
//    five-channel ZQ-4), a reset or an effect-mode recall is followed, 25 ms after the
//    acknowledgement, by a report of all its settings ending with wire code 34; the
//    stereo model has no centre or surround channels and neither reports nor takes
//    their settings (wire codes 3, 4 and 10);
//  - it sends one frame at a time and waits for the panel's reply byte before the
//    next; an unanswered frame is sent again after 200 ms, and after three unanswered
//    sends in a row the panel is taken as gone (reports and heartbeat stop);
//  - while connected and otherwise idle it sends a harmless frame (wire code 0,
//    value 2) every 200 ms, which keeps the panel's link watchdog alive.
// On request it misbehaves (vproc/faults.h): silence, refusals, noise, split frames,
// bursts, floods, a report that begins late, and a line that vanishes and comes back.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "vproc/faults.h"
#include "vproc/settings.h"

namespace vproc {

// A moment on the processor's clock: time since any fixed origin.
using Time = std::chrono::microseconds;

class Processor {
 public:
  // Timing of the line.
  static constexpr std::chrono::milliseconds kAckToReport{25};    // quiet after an acknowledgement
  static constexpr std::chrono::milliseconds kReplyToNext{3};     // gap after the panel's reply
  static constexpr std::chrono::milliseconds kReplyTimeout{200};  // wait before sending again
  static constexpr int kUnansweredLimit = 3;  // unanswered sends until the panel is gone
  static constexpr std::chrono::milliseconds kHeartbeat{200};    // longest silence when connected
  static constexpr std::chrono::milliseconds kPartialFrame{50};  // a piece of a frame goes stale
  // A line that is to vanish stops answering at once and closes this much later, so
  // that what was sent last has reached the panel.
  static constexpr std::chrono::milliseconds kVanishDelay{10};

  explicit Processor(Settings powerOn = factorySettings(), EffectModes modes = factoryEffectModes(),
                     wire::Model model = wire::Model::Stereo);

  // Bytes received from the panel at time now.
  void receive(QByteArrayView bytes, Time now);
  // Lets time pass: sends what is due (report frames, the heartbeat, a frame again, the
  // rest of a split frame, noise), and closes or reopens a vanishing line.
  void poll(Time now);
  // Everything the processor has sent up to the last time passed in.
  QByteArray takeOutput();
  // When output that is held back (the later pieces of a split frame) is due; poll()
  // at that time lets it out.
  std::optional<Time> nextOutputAt() const;

  // The processor's own front panel. A setting or a mute changed there is reported
  // with one frame while a panel is connected; a reset or recall reports everything.
  // frontPanelSet returns false for a code that is no setting or a value out of range.
  bool frontPanelSet(int code, int value);
  void frontPanelMute();
  void frontPanelReset();
  bool frontPanelRecall(int mode);
  // False for a mode that does not exist, or when the values could not be kept.
  bool frontPanelStore(int mode);
  bool frontPanelStoreInitial();
  // Sends the whole report now, as after a connect (connected or not).
  void sendReport();
  // Sends bytes as they are, outside the protocol (to try the panel with odd frames).
  void sendRaw(QByteArrayView bytes, Time now) { write(bytes, now); }

  // Faults. A lasting fault (silent, nak, garbage, split) replaces one of its kind; a
  // counted one (nak=N, vanish after a frame) waits for its frame; burst and flood
  // act at once.
  void addFault(const Fault& fault, Time now);
  // Clears every fault, or those of one kind; a vanished line comes back at once.
  void clearFaults(Time now);
  void clearFaults(Fault::Kind kind, Time now);
  // The faults in force or waiting, as words that parseFault takes.
  QStringList faults() const;
  // False while the line has vanished.
  bool lineUp() const { return !gone_; }

  wire::Model model() const { return model_; }
  bool connected() const { return connected_; }
  bool muted() const { return muted_; }
  int setting(int code) const { return current_.at(static_cast<size_t>(code)); }
  const Settings& settings() const { return current_; }
  const Settings& powerOnValues() const { return powerOn_; }
  const EffectModes& effectModes() const { return modes_; }

  // Called after the power-on values or an effect mode were stored, to persist them;
  // false when they could not be kept (the state file could not be written): the store
  // is then undone and the panel's store command refused (0x55), not acknowledged.
  std::function<bool()> onStoredValuesChanged;
  // Called when the panel stopped answering and the processor went idle: what is
  // still unread on the line is stale.
  std::function<void()> onPanelGone;
  // Called when the line is to close (a vanish fault) and when it is to open again.
  std::function<void()> onVanish;
  std::function<void()> onReturn;
  // Told what happens on the line, one line of text at a time.
  std::function<void(const QString&)> onLog;

 private:
  struct Pending {
    uint8_t code;
    uint8_t value;          // for code 0 only; settings are read when the frame goes out
    bool inReport = false;  // one of a report of all settings
    bool sent = false;      // has gone out at least once
  };
  struct Chunk {
    Time due;
    QByteArray bytes;
  };

  void handleFrame(uint8_t code, uint8_t value, Time now);
  void handleCommand(uint8_t code, uint8_t value);
  void handleReply(uint8_t reply, Time now);
  bool applySetting(int code, int value);
  void queueReport();
  void queueFrame(uint8_t code, uint8_t value = 0, bool inReport = false);
  void sendFront(Time now);
  void goIdle(const QString& why);
  void write(QByteArrayView bytes, Time now, std::chrono::microseconds delay = {});
  void release(Time now);
  bool refuseByFault();
  void countForVanish(Fault::When event, Time now);
  void vanish(Time now);
  void comeBack(Time now);
  void sendNoise(qint64 count, Time now);
  void log(const QString& text) const;

  wire::Model model_;
  Settings current_;
  Settings powerOn_;
  EffectModes modes_;
  bool muted_ = false;

  bool connected_ = false;
  std::deque<Pending> queue_;   // frames to send, front first
  bool awaitingReply_ = false;  // the front of the queue is out and unanswered
  Time sentAt_{0};
  int unanswered_ = 0;  // sends in a row that got no reply
  Time nextSendAt_{0};  // nothing is sent before this
  Time lastSentAt_{0};  // the last byte the processor sent

  QByteArray input_;  // received bytes not yet understood
  Time inputSince_{0};
  QByteArray output_;
  std::deque<Chunk> heldBack_;  // output not due yet, in the order it was written

  // Faults.
  bool silent_ = false;
  bool nakEvery_ = false;
  int nakCountdown_ = 0;  // the frame at which this reaches 0 is refused
  int garbageRate_ = 0;   // noise bytes a second
  Time garbageSince_{0};
  qint64 garbageSent_ = 0;
  std::optional<Fault> split_;
  std::optional<std::chrono::microseconds> lateReport_;  // before a report begins
  bool reportQueued_ = false;         // the command being handled asked for a report
  std::optional<Fault> vanishFault_;  // waiting for its frame
  int vanishCountdown_ = 0;
  std::optional<Time> vanishAt_;  // deaf until the line closes then
  bool gone_ = false;
  std::optional<std::chrono::microseconds> back_;  // how long the line stays away
  std::optional<Time> returnAt_;
  uint32_t noise_ = 0x9E3779B9u;  // state of the noise generator
};

}  // namespace vproc
