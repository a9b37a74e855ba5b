#pragma once
// A processor whose line runs on another thread (the lines' thread, hub/line_thread.h),
// as the clients' thread sees it. The API, the event stream and the MQTT bridge call it
// as they would call the processor itself. Each request is queued to the line's thread
// and its answer queued back; each of the line's events comes back queued with the
// state as it was when it happened, so that a client reading the state on an event
// sees what the event says (values, mute, sequence, line state, effect mode, the hold
// on the line). Answers and events come back in the order they happened there. The
// line's health and when it was last heard, which move without an event, are
// published under a lock as the line hears the processor. The line's side never waits
// for the clients' thread.
#include <QPointer>
#include <memory>
#include <mutex>

#include "hub/processor.h"

namespace hub {

// What a mirror answers without asking the line.
struct MirroredState {
  LineState line = LineState::Offline;
  Held held = Held::Nothing;
  Processor::Values values{};
  std::optional<bool> muted;
  QString muteKnown;
  int effectMode = 0;
  quint64 sequence = 0;
  int busyMsecs = 0;
  zq::session::LineReason reason;
};

// One of the line's events (or a request's answer) on its way to the clients' thread.
struct MirroredEvent {
  enum class Kind {
    Changed,
    LineState,
    EffectMode,
    ReportUnderWay,
    ReasonChanged,
    ReportEnded,
    DownloadEnded,
    Answer,
    Taken  // the line has a request that holds it, and shows the hold itself
  };
  Kind kind = Kind::Changed;
  int parameter = 0;  // Changed; EffectMode: the mode
  int value = 0;
  QString source;  // Changed, EffectMode, ReportUnderWay
  quint64 sequence = 0;
  Processor::Done done;  // Answer
  Outcome outcome = Outcome::Done;
  MirroredState state;  // as it was then
};

class ProcessorMirror : public Processor {
  Q_OBJECT
 public:
  // Made on the clients' thread; `line` lives on its own thread, running its event
  // loop, and stays until this mirror has gone.
  explicit ProcessorMirror(Processor& line, QObject* parent = nullptr);
  ~ProcessorMirror() override;

  LineState lineState() const override { return state_.line; }
  Held held() const override;
  zq::session::LineReason reason() const override { return state_.reason; }
  Values values() const override { return state_.values; }
  std::optional<bool> muted() const override { return state_.muted; }
  QString muteKnown() const override { return state_.muteKnown; }
  int effectMode() const override { return state_.effectMode; }
  LineHealth health() const override;
  QDateTime lastHeard() const override;
  quint64 sequence() const override { return state_.sequence; }
  int busyMsecs() const override;
  // As the line keeps it: the latest change asked through this mirror, which is the
  // way every client's change reaches the line.
  int requestedValue(int parameter) const override;

  void set(int parameter, int valueByte, const QString& source, Done done) override;
  void setMute(bool on, const QString& source, Done done) override;
  void recallEffectMode(int mode, const QString& source, Done done) override;
  void storeEffectMode(int mode, const QString& source, Done done) override;
  void reset(const QString& source, Done done) override;
  void storeInitialValues(const QString& source, Done done) override;
  void download(const std::array<int, presets::kRecordCount>& stored, const QString& source,
                Done done) override;
  // Back once the line has said goodbye.
  void finish() override;

  // What moves without an event, written on the line's thread.
  struct Heard {
    std::mutex lock;
    LineHealth health;
    QDateTime lastHeard;
  };
  class LineSide;

 private:
  // Runs `ask(line, done)` on the line's thread; the answer comes back in turn. A
  // request that holds the line (`holds`) shows it held from now on until the line has
  // it and shows the hold itself: a request that comes meanwhile is answered busy, not
  // queued behind it, and the hold ends as the line's own does, not at its answer.
  void ask(std::function<void(Processor& line, Done done)> ask, Done done,
           Held holds = Held::Nothing);
  void take(const MirroredEvent& event);

  LineSide* side_ = nullptr;  // on the line's thread
  std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
  MirroredState state_;
  std::array<int, 39> requested_;  // by parameter, -1: none asked
  int holding_ = 0;                // requests that hold the line, asked and not yet taken
  Held held_ = Held::Nothing;
};

// The mirror's side on the line's thread: it watches the line and sends on what
// happens with the state then.
class ProcessorMirror::LineSide : public QObject {
  Q_OBJECT
 public:
  LineSide(Processor& line, std::shared_ptr<Heard> heard);
  Processor& line() { return line_; }
  MirroredState state() const;
  void send(MirroredEvent event);
  void publishHeard();

 signals:
  void happened(const hub::MirroredEvent& event);

 private:
  Processor& line_;
  std::shared_ptr<Heard> heard_;
};

}  // namespace hub
