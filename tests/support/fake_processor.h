#pragma once
// A processor for the hub's tests: values set by the test, requests recorded and
// answered on the next turn of the event loop with the outcome the test chose.
#include <QTimer>

#include "hub/processor.h"
#include "link/catalogue.h"

class FakeProcessor : public hub::Processor {
 public:
  struct Call {
    QString what;  // "set", "mute", "recall", "store", "reset", "initial", "download"
    int parameter = 0;
    int value = 0;
    QString source;
  };

  FakeProcessor() {
    // Commands keep -1, since the loop below gives a value only to the other kinds.
    values_.fill(-1);
    // A processor that has reported: every setting at its lowest sendable byte.
    for (const wire::Parameter& p : wire::catalogue())
      if (p.kind != wire::Kind::Command) values_[p.number] = p.minByte;
  }

  hub::LineState state = hub::LineState::Connected;
  hub::Held holding = hub::Held::Nothing;  // while connected
  hub::Outcome outcome = hub::Outcome::Done;
  std::optional<bool> mute = false;
  int mode = 0;
  int busy = 2500;
  QList<Call> calls;
  std::array<int, presets::kRecordCount> downloaded{};
  // A processor that takes its time: answers wait in `heldAnswers` until the test gives them.
  bool holdAnswers = false;
  QList<std::function<void()>> heldAnswers;

  // Sends the current sequence number without advancing it, unlike a value change.
  void setMode(int m, const QString& source) {
    mode = m;
    emit effectModeChanged(m, source, sequence_);
  }
  // The value is stored before the signal, so a slot that reads values() sees it. The first change
  // carries sequence 1.
  void setValue(int parameter, int value, const QString& source = QStringLiteral("processor")) {
    values_[parameter] = value;
    emit changed(parameter, value, source, ++sequence_);
  }

  hub::LineState lineState() const override { return state; }
  hub::Held held() const override {
    return state == hub::LineState::Connected ? holding : hub::Held::Nothing;
  }
  // Why it is not online, while it is not (state Offline or Connecting).
  zq::session::LineReason why;
  zq::session::LineReason reason() const override {
    return state != hub::LineState::Connected ? why : zq::session::LineReason{};
  }
  Values values() const override { return values_; }
  std::optional<bool> muted() const override { return mute; }
  int effectMode() const override { return mode; }
  hub::LineHealth health() const override { return {1500, 2, 1}; }
  QDateTime lastHeard() const override { return QDateTime::fromSecsSinceEpoch(1'800'000'000); }
  quint64 sequence() const override { return sequence_; }
  int busyMsecs() const override { return busy; }

  void set(int parameter, int valueByte, const QString& source, Done done) override {
    calls.append({QStringLiteral("set"), parameter, valueByte, source});
    // Captures copies, because the source reference may be gone when the timer fires.
    answer(done, [=, this] { setValue(parameter, valueByte, source); });
  }
  void setMute(bool on, const QString& source, Done done) override {
    calls.append({QStringLiteral("mute"), 1, on ? 1 : 0, source});
    // Only the mute flag changes here; values_[1] keeps its byte.
    answer(done, [=, this] {
      mute = on;
      emit changed(1, on ? 1 : 0, source, ++sequence_);
    });
  }
  void recallEffectMode(int m, const QString& source, Done done) override {
    calls.append({QStringLiteral("recall"), 36, m, source});
    answer(done, [=, this] { setMode(m, source); });
  }
  void storeEffectMode(int m, const QString& source, Done done) override {
    calls.append({QStringLiteral("store"), 37, m, source});
    answer(done, [=, this] { setMode(m, source); });
  }
  void reset(const QString& source, Done done) override {
    calls.append({QStringLiteral("reset"), 1, 11, source});
    // Only the mode returns to 0; values and mute stay as they were.
    answer(done, [=, this] { setMode(0, source); });
  }
  void storeInitialValues(const QString& source, Done done) override {
    calls.append({QStringLiteral("initial"), 38, 0, source});
    answer(done, [] {});
  }
  void download(const std::array<int, presets::kRecordCount>& stored, const QString& source,
                Done done) override {
    calls.append({QStringLiteral("download"), 0, 0, source});
    // Kept before the outcome is known, so a refused download is recorded too.
    downloaded = stored;
    answer(done, [] {});
  }
  void finish() override { calls.append({QStringLiteral("finish"), 0, 0, {}}); }

 private:
  template <typename F>
  void answer(Done done, F onAcknowledged) {
    const hub::Outcome o = outcome;
    auto give = [done, o, onAcknowledged] {
      if (o == hub::Outcome::Done) onAcknowledged();
      done(o);
    };
    if (holdAnswers)
      heldAnswers.push_back(give);
    else
      QTimer::singleShot(0, this, give);
  }
  Values values_;
  quint64 sequence_ = 0;
};
