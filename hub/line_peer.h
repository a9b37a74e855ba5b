#pragma once
// The processor's side of the line toward one desktop panel, played by the hub from
// the state it holds, so that any number of panels are peers of the API, the event
// stream and MQTT. Free of I/O: the panel's bytes go in, the bytes for the panel come
// out through `write`, time comes from the clock passed in.
//
// Toward the panel it does what the processor does:
//  - a connect with the model's variant is acknowledged at once and answered by a
//    report of the hub's current state in the processor's order (mute, the two limits,
//    then every setting of the model by wire code, ending with code 34); a connect of
//    the other model is acknowledged and not answered; while the hub's own line is not
//    online every command is refused (0x55);
//  - a setting, mute toggle, recall, store, reset or store-as-initial-values is a
//    request of the processor from this panel, acknowledged (0xAA) when the processor
//    acknowledged it, refused (0x55) when it did not; the same frame sent again while
//    its answer is awaited is the same request;
//  - one frame at a time, the next after the panel's reply byte; an unanswered frame
//    is sent again, and a panel that answers none of three sends in a row is gone;
//  - a change made by anyone else reaches the panel as the processor's report frame;
//    while connected and otherwise silent, a harmless frame keeps its watchdog fed;
//  - the go-offline frame ends this panel's session; the hub's line stays as it is.
// Three frames only a hub sends (wire code 0, wire::command::HubSoundOn,
// HubReportBegins and HubCommandWaits): the sound is on again, a report asked for
// elsewhere begins (the window holds still until its end, as during its own recall),
// and the panel's command is still with the processor (so that the panel's watchdog
// is fed and the command is not sent again while the processor takes its time).
#include <QByteArray>
#include <QObject>
#include <deque>
#include <functional>
#include <optional>

#include "hub/processor.h"
#include "link/setting_text.h"

namespace hub {

class LinePeer : public QObject {
  Q_OBJECT
 public:
  using Clock = std::function<qint64()>;  // milliseconds on a steady clock
  using Write = std::function<void(const QByteArray&)>;

  struct Options {
    wire::Model model = wire::Model::Stereo;
    QString source;  // "panel 127.0.0.1:50312": who the requests come from
    bool readOnly = false;
  };

  // Line timing, as the processor keeps it.
  static constexpr int kAckToReportMs = 25;  // quiet after an acknowledgement
  // No gap after the panel's reply: the panel emptied its receive buffer before its
  // reply left, so the next frame can follow at once.
  static constexpr int kReplyToNextMs = 0;
  static constexpr int kReplyTimeoutMs = 200;  // wait before sending a frame again
  static constexpr int kUnansweredLimit = 3;
  static constexpr int kHeartbeatMs = 200;    // longest silence toward a connected panel
  static constexpr int kPartialFrameMs = 50;  // a piece of a frame goes stale
  // After a refusal the panel's command is still in flight, and any frame would be
  // taken for its acknowledgement: nothing is sent until the panel sends again or has
  // surely given up (ten sends at the longest wait of a network line).
  static constexpr int kAfterRefusalMs = 11000;
  // While the panel's command waits for the processor, the panel hears so this often,
  // for as long as a command may take at most.
  static constexpr int kCommandWaitsMs = 500;
  static constexpr int kCommandWaitsForMs = 60000;

  LinePeer(Processor& processor, Options options, Clock clock, Write write,
           QObject* parent = nullptr);

  // Bytes from the panel.
  void receive(const QByteArray& bytes);
  // Sends what is due; call it at nextPollAt() and after receive().
  void poll();
  // When poll() has something to do next, nothing while idle.
  std::optional<qint64> nextPollAt() const;
  bool connected() const { return connected_; }

 signals:
  // Something was queued for the panel, or the processor answered its command:
  // nextPollAt() changed, poll() then.
  void wake();

 private:
  struct Pending {
    uint8_t code;
    uint8_t value;  // for code 0 only; settings are read when the frame goes out
    bool sent = false;
  };
  struct Command {
    int parameter;
    int value;
    quint64 id;
    qint64 since;
  };

  void handleFrame(int parameter, int value);
  void handleReply();
  void ask(int parameter, int value);
  void answer(quint64 id, Outcome outcome);
  void reply(uint8_t byte);
  void queueReport(bool withMute);
  void queueFrame(uint8_t code, uint8_t value = 0);
  void queueMute(std::optional<bool> muted);
  void goIdle();
  bool lineUp() const;
  // The panel's command has waited for the processor, and the panel is still told so.
  bool commandWaitsTold() const;

  Processor& processor_;
  Options options_;
  Clock clock_;
  Write write_;

  bool connected_ = false;
  bool holding_ = false;  // the panel was told a report begins, and awaits its end
  std::deque<Pending> queue_;
  bool awaitingReply_ = false;
  qint64 sentAt_ = 0;
  int unanswered_ = 0;
  qint64 nextSendAt_ = 0;
  qint64 lastSentAt_ = 0;
  std::optional<Command> command_;   // the panel's command awaiting the processor
  std::optional<qint64> refusedAt_;  // the panel's last command was refused then
  quint64 nextId_ = 0;
  QByteArray input_;
  qint64 inputSince_ = 0;
};

}  // namespace hub
