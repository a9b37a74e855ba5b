#pragma once
// A processor on the processor session: the hub's requests become the session's, its
// events the hub's, and what the hub tells of the device (its line, what holds it, its
// effect mode, mute) is the session's own.
#include <QDateTime>
#include <memory>

#include "hub/config.h"
#include "hub/line_clock.h"
#include "hub/processor.h"
#include "session/session.h"

namespace hub {

class SessionProcessor : public Processor {
  Q_OBJECT
 public:
  // Takes the port; the session connects (and reconnects) by itself after start(). Its
  // link ticks on `clock`, shared with the hub's other lines, or on a clock of its own.
  SessionProcessor(std::unique_ptr<platform::SerialPort> port, wire::Model model,
                   bool muteInReports, LineClock* clock = nullptr, QObject* parent = nullptr);
  ~SessionProcessor() override;

  void start();
  zq::session::Session& session() { return *session_; }

  LineState lineState() const override { return session_->lineState(); }
  Held held() const override { return session_->held(); }
  zq::session::LineReason reason() const override;
  Values values() const override { return session_->values(); }
  std::optional<bool> muted() const override;
  QString muteKnown() const override;
  int effectMode() const override { return session_->effectMode(); }
  LineHealth health() const override;
  QDateTime lastHeard() const override { return session_->lastHeard(); }
  quint64 sequence() const override { return session_->sequence(); }
  int busyMsecs() const override;
  int requestedValue(int parameter) const override;

  void set(int parameter, int valueByte, const QString& source, Done done) override;
  void setMute(bool on, const QString& source, Done done) override;
  void recallEffectMode(int mode, const QString& source, Done done) override;
  void storeEffectMode(int mode, const QString& source, Done done) override;
  void reset(const QString& source, Done done) override;
  void storeInitialValues(const QString& source, Done done) override;
  void download(const std::array<int, presets::kRecordCount>& stored, const QString& source,
                Done done) override;
  void finish() override;

 private:
  void ask(const zq::session::Request& request, Done done);
  void tellLine();
  void startClock();
  void stopClock();

  std::unique_ptr<platform::SerialPort> port_;
  LineClock* clock_ = nullptr;
  std::unique_ptr<zq::session::Session> session_;
  QString lastLine_;  // lineName() as last told
  zq::session::Reason lastReason_ = zq::session::Reason::None;
  std::array<int, 39> requested_{};  // by parameter, -1: none asked
};

}  // namespace hub
