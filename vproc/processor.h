#pragma once
// The ZQ-5100 as the panel sees it, free of any I/O: bytes from the panel go in with
// the time they arrived, the bytes the processor sends come out of takeOutput().
// Time is passed in as milliseconds from any fixed origin, so tests can move it.
//
// What the device does (vproc/README.md tells it for users):
//  - every well-formed command frame is acknowledged at once with the single byte 0xAA;
//    a frame with a wrong check byte gets 0x55; other bytes are ignored;
//  - a connect, a reset or an effect-mode recall is followed, 25 ms after the
//    acknowledgement, by a report of all its settings ending with wire code 34;
//  - it sends one frame at a time and waits for the panel's reply byte before the
//    next; an unanswered frame is sent again after 200 ms, and after three unanswered
//    sends in a row the panel is taken as gone (reports and heartbeat stop);
//  - while connected and otherwise idle it sends a harmless frame (wire code 0,
//    value 2) every 200 ms, which keeps the panel's link watchdog alive.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>

#include "vproc/settings.h"

namespace vproc {

class Processor {
 public:
  // Timing of the line, in milliseconds.
  static constexpr qint64 kAckToReportMs = 25;    // quiet time after an acknowledgement
  static constexpr qint64 kReplyToNextMs = 3;     // gap after the panel's reply byte
  static constexpr qint64 kReplyTimeoutMs = 200;  // wait for a reply before sending again
  static constexpr int kUnansweredLimit = 3;      // unanswered sends until the panel is gone
  static constexpr qint64 kHeartbeatMs = 200;     // longest silence while connected
  static constexpr qint64 kPartialFrameMs = 50;   // an incomplete frame is dropped after this

  explicit Processor(Settings powerOn = factorySettings(),
                     EffectModes modes = factoryEffectModes());

  // Bytes received from the panel at time now.
  void receive(QByteArrayView bytes, qint64 now);
  // Lets time pass: sends what is due (report frames, the heartbeat, a frame again).
  void poll(qint64 now);
  // Everything the processor has sent since the last call.
  QByteArray takeOutput();

  // The processor's own front panel. A setting or a mute changed there is reported
  // with one frame while a panel is connected; a reset or recall reports everything.
  // frontPanelSet returns false for a code that is no setting or a value out of range.
  bool frontPanelSet(int code, int value);
  void frontPanelMute();
  void frontPanelReset();
  bool frontPanelRecall(int mode);
  bool frontPanelStore(int mode);
  void frontPanelStoreInitial();
  // Sends the whole report now, as after a connect (connected or not).
  void sendReport();
  // Sends bytes as they are, outside the protocol (to try the panel with odd frames).
  void sendRaw(QByteArrayView bytes, qint64 now) { write(bytes, now); }

  bool connected() const { return connected_; }
  bool muted() const { return muted_; }
  int setting(int code) const { return current_.at(static_cast<size_t>(code)); }
  const Settings& settings() const { return current_; }
  const Settings& powerOnValues() const { return powerOn_; }
  const EffectModes& effectModes() const { return modes_; }

  // Called after the power-on values or an effect mode were stored, to persist them.
  std::function<void()> onStoredValuesChanged;
  // Called when the panel stopped answering and the processor went idle: what is
  // still unread on the line is stale.
  std::function<void()> onPanelGone;
  // Told what happens on the line, one line of text at a time.
  std::function<void(const QString&)> onLog;

 private:
  struct Pending {
    uint8_t code;
    uint8_t value;  // for code 0 only; settings are read when the frame goes out
  };

  void handleCommand(uint8_t code, uint8_t value);
  void handleReply(uint8_t reply, qint64 now);
  bool applySetting(int code, int value);
  void queueReport();
  void queueFrame(uint8_t code, uint8_t value = 0);
  void sendFront(qint64 now);
  void goIdle(const QString& why);
  void write(QByteArrayView bytes, qint64 now);
  void log(const QString& text) const;

  Settings current_;
  Settings powerOn_;
  EffectModes modes_;
  bool muted_ = false;

  bool connected_ = false;
  std::deque<Pending> queue_;   // frames to send, front first
  bool awaitingReply_ = false;  // the front of the queue is out and unanswered
  qint64 sentAt_ = 0;
  int unanswered_ = 0;     // sends in a row that got no reply
  qint64 nextSendAt_ = 0;  // nothing is sent before this
  qint64 lastSentAt_ = 0;  // the last byte the processor sent

  QByteArray input_;  // received bytes not yet understood
  qint64 inputSince_ = 0;
  QByteArray output_;
};

}  // namespace vproc
