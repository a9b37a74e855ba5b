// The processor session on the virtual processor, behind a line with a delay each
// way: connecting, the values and mute it keeps, its queue of changes, its events and
// snapshot, losing the line and reconnecting. Time moves one millisecond per tick.
#include <QRegularExpression>
#include <QSet>
#include <QtTest>
#include <chrono>
#include <memory>

#include "link/frame.h"
#include "link/parameters.h"
#include "session/error_codes.h"
#include "session/session.h"
#include "support/delayed_line.h"

using namespace zq::session;
using namespace std::chrono_literals;
namespace param = wire::param;

Q_DECLARE_METATYPE(std::chrono::milliseconds)
Q_DECLARE_METATYPE(zq::session::Outcome)
Q_DECLARE_METATYPE(platform::OpenFailure)

namespace {

enum class Profile { Steady, Rising, Falling, Jump, Spike, Uneven, Stall };

const QByteArray kMuteFrame = wire::frameBytes(param::SystemCommand, wire::command::MuteToggle);

struct Rig {
  explicit Rig(std::chrono::milliseconds delay = 0ms, bool network = true, Options o = {})
      : line(delay, network), session(line, o) {
    QObject::connect(&session, &Session::changed, [this](const Change& c) { changes << c; });
  }
  // Ticks until `done` holds, at most `limit` ticks; false if it never did.
  template <typename Pred>
  bool runUntil(Pred done, int limit = 20000) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      line.advance();
      session.Tick();
    }
    return done();
  }
  void run(int ticks) {
    runUntil([] { return false; }, ticks);
  }
  bool connect() {
    session.open();
    return runUntil([this] { return session.connected(); });
  }
  // Asks and waits until the request has ended; its outcome.
  std::optional<Outcome> ask(Request r, int limit = 20000) {
    std::optional<Outcome> outcome;
    session.request(r, [&](Outcome o) { outcome = o; });
    runUntil([&] { return outcome.has_value(); }, limit);
    return outcome;
  }

  DelayedLine line;
  Session session;
  QList<Change> changes;
};

Request setting(int parameter, int value, const QString& client = QStringLiteral("test")) {
  Request r;
  r.kind = Request::Kind::Setting;
  r.parameter = parameter;
  r.value = value;
  r.client = client;
  return r;
}

Request ofKind(Request::Kind kind, int value = 0) {
  Request r;
  r.kind = kind;
  r.value = value;
  r.client = QStringLiteral("test");
  return r;
}

}  // namespace

class TestSession : public QObject {
  Q_OBJECT

 private slots:
  // Twenty mute toggles through a line that delays each way: on a network line each
  // toggle is written exactly once at every delay, so the processor ends where the
  // count of toggles says. A serial line keeps the fixed 50-tick wait: at 30 ms each
  // way the acknowledgement comes too late and toggles go out twice.
  void muteTogglesThroughDelay_data() {
    QTest::addColumn<std::chrono::milliseconds>("delay");
    QTest::addColumn<bool>("network");
    QTest::newRow("network 0 ms") << 0ms << true;
    QTest::newRow("network 30 ms") << 30ms << true;
    QTest::newRow("network 100 ms") << 100ms << true;
    QTest::newRow("network 250 ms") << 250ms << true;
    QTest::newRow("serial 30 ms") << 30ms << false;
  }
  void muteTogglesThroughDelay() {
    QFETCH(std::chrono::milliseconds, delay);
    QFETCH(bool, network);
    Rig rig(delay, network);
    QVERIFY(rig.connect());
    QCOMPARE(rig.session.mute(), Mute::Off);
    constexpr int kToggles = 20;
    for (int i = 0; i < kToggles; ++i)
      QCOMPARE(rig.ask(ofKind(Request::Kind::MuteToggle)), Outcome::Done);
    rig.run(3 * static_cast<int>(delay.count()) + 100);  // every copy has arrived
    QVERIFY(rig.session.connected());
    if (!network) {
      QVERIFY(rig.line.writesOf(kMuteFrame) > kToggles);
      return;
    }
    QCOMPARE(rig.line.writesOf(kMuteFrame), kToggles);
    QCOMPARE(rig.session.health().retransmissions, 0);
    QCOMPARE(rig.line.processor.muted(), false);
    QCOMPARE(rig.session.mute(), Mute::Off);
  }

  // A network line whose round trip changes while commands are in flight, with the
  // processor's heartbeat and changes made on its own front panel crossing them.
  // Every toggle given is carried out once at the processor, nothing is done before
  // the processor has it, none of the processor's frames is refused, and the session
  // ends where the processor is.
  void commandsThroughAChangingRoundTrip_data() {
    QTest::addColumn<int>("profile");
    QTest::newRow("steady 50 ms") << int(Profile::Steady);
    QTest::newRow("rising 40 to 120 ms") << int(Profile::Rising);
    QTest::newRow("falling 120 to 40 ms") << int(Profile::Falling);
    QTest::newRow("jump from 40 to 300 ms") << int(Profile::Jump);
    QTest::newRow("600 ms spike") << int(Profile::Spike);
    QTest::newRow("one way 20 ms, back 300 ms") << int(Profile::Uneven);
    QTest::newRow("a 3 s stall") << int(Profile::Stall);
  }
  void commandsThroughAChangingRoundTrip() {
    QFETCH(int, profile);
    const auto delayAt = [profile](int ms) -> std::pair<int, int> {
      constexpr int kRun = 30000;  // the span over which a delay rises or falls
      const int ramp = std::min(ms, kRun) * 80 / kRun;
      switch (Profile(profile)) {
        case Profile::Steady:
          return {50, 50};
        case Profile::Rising:
          return {40 + ramp, 40 + ramp};
        case Profile::Falling:
          return {120 - ramp, 120 - ramp};
        case Profile::Jump:  // after the line was learnt at 40 ms
          return ms < 3000 ? std::pair{40, 40} : std::pair{300, 300};
        case Profile::Spike:
          return ms >= 3000 && ms < 4500 ? std::pair{600, 600} : std::pair{40, 40};
        case Profile::Uneven:
          return ms % 4000 < 2000 ? std::pair{20, 300} : std::pair{300, 20};
        case Profile::Stall:  // what goes out then arrives after the watchdog's time
          return ms >= 3000 && ms < 3100 ? std::pair{3000, 3000} : std::pair{40, 40};
      }
      return {0, 0};
    };
    const bool mayLoseTheLine =
        Profile(profile) == Profile::Spike || Profile(profile) == Profile::Stall;
    Rig rig;
    int toggledAtProcessor = 0, refusedAtProcessor = 0;
    rig.line.processor.onLog = [&](const QString& line) {
      if (line == QStringLiteral("<- mute toggle")) ++toggledAtProcessor;
      if (line.startsWith(QStringLiteral("the panel refused"))) ++refusedAtProcessor;
    };
    int ms = 0;
    bool frontPanelBusy = true;
    const auto step = [&] {
      const auto [toProcessor, toPanel] = delayAt(ms++);
      rig.line.setDelay(std::chrono::milliseconds(toProcessor), std::chrono::milliseconds(toPanel));
      rig.line.advance();
      rig.session.Tick();
      // The processor's own panel: a change every 0.7 s.
      if (frontPanelBusy && ms % 700 == 0)
        rig.line.processor.frontPanelSet(wire::codeOf(param::MicVolume), (ms / 700) % 40);
    };
    rig.session.open();
    for (int i = 0; i < 20000 && !rig.session.connected(); ++i) step();
    QVERIFY(rig.session.connected());

    // A toggle that failed may have reached the processor before its client was told,
    // never after: what the processor has then is what it ends with.
    constexpr int kCommands = 40;
    int toggled = 0;  // toggles the processor is to have carried out
    for (int i = 0; i < kCommands; ++i) {
      for (int t = 0; t < 20000 && !rig.session.connected(); ++t) step();
      std::optional<Outcome> outcome;
      const bool toggle = i % 2 == 0;
      const int volume = i % 60;
      Request r = toggle ? ofKind(Request::Kind::MuteToggle) : setting(param::MusicVolume, volume);
      rig.session.request(r, [&](Outcome o) {
        outcome = o;
        if (!toggle) {
          // Done only once the processor has it.
          if (o == Outcome::Done)
            QCOMPARE(rig.line.processor.setting(wire::codeOf(param::MusicVolume)), volume);
          return;
        }
        if (o == Outcome::Done) {
          ++toggled;
          QCOMPARE(toggledAtProcessor, toggled);
        } else {
          QVERIFY(toggledAtProcessor == toggled || toggledAtProcessor == toggled + 1);
          toggled = toggledAtProcessor;
        }
      });
      for (int t = 0; t < 20000 && !outcome; ++t) step();
      QVERIFY(outcome.has_value());
      // Only a spike or a stall may cost the line: the processor gives a panel up that
      // leaves three of its frames unanswered for 200 ms, and a stall outlasts the
      // watchdog.
      if (!mayLoseTheLine) QCOMPARE(*outcome, Outcome::Done);
    }
    frontPanelBusy = false;
    for (int t = 0; t < 5000 || !rig.session.connected(); ++t) {
      QVERIFY(t < 30000);
      step();  // every copy and every late byte has arrived
    }
    QCOMPARE(toggledAtProcessor, toggled);
    QCOMPARE(refusedAtProcessor, 0);
    QCOMPARE(rig.session.health().framesRefused, 0);
    QCOMPARE(rig.session.mute() == Mute::On, rig.line.processor.muted());
    for (int code : {wire::codeOf(param::MusicVolume), wire::codeOf(param::MicVolume)})
      QCOMPARE(rig.session.values()[code + 1], rig.line.processor.setting(code));
    if (mayLoseTheLine) return;
    QCOMPARE(rig.session.health().retransmissions, 0);
    QCOMPARE(rig.session.health().losses, 0);
  }

  // After the connect the session holds every setting the processor reported, and
  // mute as the report tells it: a mute frame means muted, a full report without one
  // means not muted. An unmute on the processor's own panel cannot be told.
  void valuesAndMuteFromReports() {
    Rig rig(2ms);
    rig.line.processor.frontPanelSet(wire::codeOf(param::MusicVolume), 33);
    rig.line.processor.frontPanelMute();  // muted before the panel connects
    QCOMPARE(rig.session.mute(), Mute::Unknown);
    QVERIFY(rig.connect());
    QCOMPARE(rig.session.mute(), Mute::On);
    for (int code = 1; code <= 34; ++code) {
      if (!vproc::hasSetting(wire::Model::Stereo, code)) {
        QCOMPARE(rig.session.values()[code + 1], -1);
        continue;
      }
      QCOMPARE(rig.session.values()[code + 1], rig.line.processor.setting(code));
    }
    QCOMPARE(rig.session.values()[param::MusicVolume], 33);

    rig.line.processor.frontPanelMute();  // sound on: the processor says nothing
    rig.run(300);
    QCOMPARE(rig.session.mute(), Mute::On);
    rig.line.processor.frontPanelReset();  // a full report without a mute frame
    QVERIFY(rig.runUntil([&] { return rig.session.mute() == Mute::Off; }, 3000));
    QCOMPARE(rig.changes.last().parameter, kMute);
    QVERIFY(rig.changes.last().source.processor);

    rig.line.processor.frontPanelMute();  // muted on the processor: told at once
    QVERIFY(rig.runUntil([&] { return rig.session.mute() == Mute::On; }, 1000));
  }

  // "mute on" and "mute off" send the toggle only when the known state differs, and
  // the state changes once the processor has acknowledged it.
  void absoluteMute() {
    Rig rig(5ms);
    QVERIFY(rig.connect());
    QCOMPARE(rig.ask(ofKind(Request::Kind::MuteOff)), Outcome::Unchanged);
    QCOMPARE(rig.line.writesOf(kMuteFrame), 0);

    std::optional<Outcome> outcome;
    rig.session.request(ofKind(Request::Kind::MuteOn), [&](Outcome o) { outcome = o; });
    QCOMPARE(rig.line.writesOf(kMuteFrame), 1);
    QCOMPARE(rig.session.mute(), Mute::Off);  // not before the processor's answer
    QVERIFY(rig.runUntil([&] { return outcome.has_value(); }));
    QCOMPARE(*outcome, Outcome::Done);
    QCOMPARE(rig.session.mute(), Mute::On);
    QVERIFY(rig.line.processor.muted());
    QCOMPARE(rig.ask(ofKind(Request::Kind::MuteOn)), Outcome::Unchanged);
    QCOMPARE(rig.ask(ofKind(Request::Kind::MuteOff)), Outcome::Done);
    QVERIFY(!rig.line.processor.muted());
    QCOMPARE(rig.line.writesOf(kMuteFrame), 2);
  }

  // Mute lifted on the processor's own panel is not seen (there is no frame for it):
  // "mute on" and "mute off" make sure of a muted processor with a report before
  // they toggle, and where no report can tell, say that mute is not known.
  void absoluteMuteMakesSureOfAMutedProcessor_data() {
    QTest::addColumn<bool>("muteInReports");
    QTest::addColumn<bool>("on");  // mute on, or mute off
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<bool>("mutedAfter");
    QTest::newRow("mute on, unmuted on its panel") << true << true << Outcome::Done << true;
    QTest::newRow("mute off, unmuted on its panel") << true << false << Outcome::Unchanged << false;
    QTest::newRow("mute on, reports do not tell") << false << true << Outcome::Unknown << false;
    QTest::newRow("mute off, reports do not tell") << false << false << Outcome::Unknown << false;
  }
  void absoluteMuteMakesSureOfAMutedProcessor() {
    QFETCH(bool, muteInReports);
    QFETCH(bool, on);
    QFETCH(Outcome, outcome);
    QFETCH(bool, mutedAfter);
    Options o;
    o.muteInReports = muteInReports;
    Rig rig(20ms, true, o);
    rig.line.processor.frontPanelMute();
    QVERIFY(rig.connect());
    QCOMPARE(rig.session.mute(), Mute::On);
    QCOMPARE(rig.session.muteBasis(), MuteBasis::Reported);
    rig.line.processor.frontPanelMute();  // sound on: the processor says nothing
    rig.run(300);
    QCOMPARE(rig.session.mute(), Mute::On);
    QCOMPARE(rig.ask(ofKind(on ? Request::Kind::MuteOn : Request::Kind::MuteOff)), outcome);
    QCOMPARE(rig.line.processor.muted(), mutedAfter);
    if (outcome != Outcome::Unknown) {
      QCOMPARE(rig.session.mute() == Mute::On, mutedAfter);
      QCOMPARE(rig.session.muteBasis(),
               outcome == Outcome::Done ? MuteBasis::ToggledHere : MuteBasis::Inferred);
    }
  }

  // A report that comes incomplete (a frame spoilt on the way, which the processor
  // does not send again once refused) is asked for again: every setting and mute end
  // with a value.
  void anIncompleteReportIsAskedForAgain() {
    Rig rig(10ms);
    bool spoilt = false;
    rig.line.onProcessorOutput = [&](QByteArray& out) {
      const int code = wire::codeOf(param::MicNoiseGate);
      if (!spoilt && out.size() == 4 && static_cast<uint8_t>(out[1]) == code) {
        out[3] = static_cast<char>(out[3] + 1);
        spoilt = true;
      }
    };
    QVERIFY(rig.connect());
    QVERIFY(spoilt);
    QVERIFY(rig.runUntil([&] { return rig.session.mute() != Mute::Unknown; }, 10000));
    QCOMPARE(rig.session.values()[param::MicNoiseGate],
             rig.line.processor.setting(wire::codeOf(param::MicNoiseGate)));
    QCOMPARE(rig.session.mute(), Mute::Off);
    QCOMPARE(rig.session.health().framesRefused, 1);
  }

  // One command in flight; a later change of the same setting replaces one still
  // waiting, which ends only once the processor has acknowledged the later one; the
  // processor ends with the last value.
  void laterChangeReplacesWaitingOne() {
    Rig rig(10ms);
    QVERIFY(rig.connect());
    QList<std::pair<int, Outcome>> ended;
    for (int v : {10, 11, 12, 13})
      rig.session.request(setting(param::MusicVolume, v), [&ended, v](Outcome o) {
        ended.append({v, o});
      });
    rig.session.request(setting(param::MicVolume, 7), nullptr);
    QCOMPARE(rig.session.pending(), 3);  // 10 in flight, 13 waiting, MicVolume behind it
    QVERIFY(ended.isEmpty());            // 11 and 12 are not taken before the processor has 13
    QVERIFY(rig.runUntil([&] { return rig.session.pending() == 0; }));
    const QList<std::pair<int, Outcome>> expected{
        {10, Outcome::Done}, {13, Outcome::Done}, {11, Outcome::Replaced}, {12, Outcome::Replaced}};
    QCOMPARE(ended, expected);
    const int code = wire::codeOf(param::MusicVolume);
    QCOMPARE(rig.line.processor.setting(code), 13);
    QCOMPARE(rig.session.values()[param::MusicVolume], 13);
    QCOMPARE(rig.line.writesOf(wire::frameBytes(param::MusicVolume, 11)), 0);
    QCOMPARE(rig.line.processor.setting(wire::codeOf(param::MicVolume)), 7);
  }

  // A recall holds every later change until the processor's report has come, and a
  // change queued after it is not merged with one queued before it.
  void recallHoldsLaterChanges() {
    Rig rig(10ms);
    QVERIFY(rig.connect());
    rig.line.writes.clear();
    std::optional<Outcome> recalled;
    rig.session.request(setting(param::EchoLevel, 5), nullptr);  // in flight
    rig.session.request(setting(param::EchoLevel, 6), nullptr);
    rig.session.request(ofKind(Request::Kind::Recall, 2), [&](Outcome o) { recalled = o; });
    rig.session.request(setting(param::EchoLevel, 9), nullptr);
    QCOMPARE(rig.session.pending(), 4);
    bool sentDuringReport = false;
    QObject::connect(&rig.session, &Session::reportFrame, [&](int, int) {
      if (!recalled && rig.line.writes.last().size() == 4 && rig.line.writes.size() > 3)
        sentDuringReport = true;
    });
    QVERIFY(rig.runUntil([&] { return rig.session.pending() == 0; }));
    QCOMPARE(*recalled, Outcome::Done);
    QVERIFY(!sentDuringReport);
    // The command frames in order: 5, 6, the recall, 9 (the replies in between are bytes).
    QList<QByteArray> frames;
    for (const QByteArray& w : rig.line.writes)
      if (w.size() == 4) frames << w;
    const QList<QByteArray> expected{
        wire::frameBytes(param::EchoLevel, 5), wire::frameBytes(param::EchoLevel, 6),
        wire::frameBytes(param::EffectModeRecall, 2), wire::frameBytes(param::EchoLevel, 9)};
    QCOMPARE(frames, expected);
    QCOMPARE(rig.line.processor.setting(wire::codeOf(param::EchoLevel)), 9);
    QCOMPARE(rig.session.values()[param::EchoLevel], 9);
  }

  // A preset download sends its values one per acknowledgement and holds what comes
  // after it; the session then holds the downloaded values.
  void downloadHoldsLaterChanges() {
    Rig rig(3ms);
    QVERIFY(rig.connect());
    Request preset = ofKind(Request::Kind::Download);
    preset.preset.fill(0);
    preset.preset[param::MusicEQ100Hz] = 17;
    preset.preset[param::EchoLevel] = 3;
    QCOMPARE(rig.session.activity(), Activity::Idle);
    std::optional<Outcome> downloaded;
    rig.session.request(preset, [&](Outcome o) { downloaded = o; });
    QCOMPARE(rig.session.activity(), Activity::Downloading);
    std::optional<Outcome> after;
    rig.session.request(setting(param::EchoLevel, 30), [&](Outcome o) {
      QVERIFY(downloaded.has_value());  // not before the download ended
      after = o;
    });
    QVERIFY(rig.runUntil([&] { return after.has_value(); }));
    QCOMPARE(*downloaded, Outcome::Done);
    QCOMPARE(rig.session.values()[param::MusicEQ100Hz], 17);
    QCOMPARE(rig.line.processor.setting(wire::codeOf(param::MusicEQ100Hz)), 17);
    QCOMPARE(rig.session.values()[param::EchoLevel], 30);
  }

  // On a network line a preset goes out one frame per acknowledgement, while the
  // processor's own frames cross it: each frame is written only after the previous
  // one's reply came back, a round trip later, and each value reached the processor.
  void downloadWaitsForEachAcknowledgement() {
    constexpr auto kDelay = 21ms;
    Rig rig(kDelay);
    QVERIFY(rig.connect());
    Request preset = ofKind(Request::Kind::Download);
    for (int p = 0; p < static_cast<int>(preset.preset.size()); ++p) preset.preset[p] = 1;
    std::optional<Outcome> downloaded;
    rig.session.request(preset, [&](Outcome o) { downloaded = o; });
    const qsizetype first = rig.line.writes.size() - 1;
    for (int ms = 0; ms < 20000 && !downloaded; ++ms) {
      if (ms % 7 == 0) rig.line.processor.frontPanelSet(wire::codeOf(param::MicVolume), ms % 40);
      rig.line.advance();
      rig.session.Tick();
    }
    QCOMPARE(downloaded, Outcome::Done);
    QList<vproc::Time> sent;  // when each download frame was written
    for (qsizetype i = first; i < rig.line.writes.size(); ++i)
      if (rig.line.writes[i].size() == 4 && rig.line.writes[i][1] != 0x00)
        sent << rig.line.writtenAt[i];
    QCOMPARE(sent.size(), 26);
    for (qsizetype i = 1; i < sent.size(); ++i)
      QVERIFY2(sent[i] - sent[i - 1] >= 2 * kDelay, qPrintable(QString::number(i)));
    QCOMPARE(rig.session.health().framesRefused, 0);
    QCOMPARE(rig.line.processor.setting(wire::codeOf(param::MicEQ8kHz)), 1);
  }

  // Every change carries the next sequence number and its source; a snapshot holds
  // the state as of the last one.
  void eventsAndSnapshot() {
    Rig rig(1ms);
    QVERIFY(rig.connect());
    QVERIFY(!rig.changes.isEmpty());
    for (qsizetype i = 0; i < rig.changes.size(); ++i) {
      QCOMPARE(rig.changes[i].sequence, static_cast<uint64_t>(i + 1));
      QVERIFY(rig.changes[i].source.processor);
    }
    QCOMPARE(rig.ask(setting(param::MicEQ300Hz, 4, QStringLiteral("web 3"))), Outcome::Done);
    const Change last = rig.changes.last();
    QCOMPARE(last.parameter, int(param::MicEQ300Hz));
    QCOMPARE(last.value, 4);
    QVERIFY(!last.source.processor);
    QCOMPARE(last.source.client, QStringLiteral("web 3"));

    const Snapshot s = rig.session.snapshot();
    QCOMPARE(s.sequence, last.sequence);
    QCOMPARE(s.line, LineState::Connected);
    QCOMPARE(s.values[param::MicEQ300Hz], 4);
    QCOMPARE(s.mute, Mute::Off);
    QVERIFY(s.health.roundTripMs >= 2 && s.health.roundTripMs < 10);
    QCOMPARE(s.health.connects, 1);

    // A value that does not change tells nothing.
    const qsizetype before = rig.changes.size();
    QCOMPARE(rig.ask(setting(param::MicEQ300Hz, 4)), Outcome::Done);
    QCOMPARE(rig.changes.size(), before);
  }

  // Requests that cannot go out end at once.
  void requestsThatCannotGo() {
    Rig rig;
    QCOMPARE(rig.ask(setting(param::MusicVolume, 5)), Outcome::Offline);
    QVERIFY(rig.connect());
    QCOMPARE(rig.ask(setting(param::MusicVolume, 63)), Outcome::Invalid);
    QCOMPARE(rig.ask(setting(param::EffectModeRecall, 1)), Outcome::Invalid);
    QCOMPARE(rig.line.writes.count(wire::frameBytes(param::MusicVolume, 63)), 0);
  }

  // The line drops: the session is lost, waits its back-off, reopens the port and
  // connects again, and holds the processor's state once more. While the port cannot
  // be opened the back-off doubles.
  void reconnectsWithBackOff() {
    Options o;
    o.firstBackOffMs = 100;
    o.maxBackOffMs = 400;
    Rig rig(2ms, true, o);
    QList<LineState> states;
    QObject::connect(&rig.session, &Session::lineStateChanged,
                     [&](LineState s, Problem) { states << s; });
    QVERIFY(rig.connect());
    rig.line.hangUp();
    rig.line.refuseOpen = true;
    rig.line.processor.frontPanelSet(wire::codeOf(param::EchoRepat), 12);
    rig.run(2);
    QCOMPARE(rig.session.lineState(), LineState::Lost);
    QCOMPARE(rig.session.lastProblem(), Problem::PortClosed);
    QCOMPARE(rig.ask(setting(param::MusicVolume, 5)), Outcome::Offline);
    // Attempts at 100, then 200 and 400 ticks apart (the cap), all refused.
    rig.run(100 + 200 + 400 - 5);
    QCOMPARE(rig.session.lineState(), LineState::Lost);
    rig.line.refuseOpen = false;
    rig.run(10);
    QCOMPARE(rig.session.lineState(), LineState::Reconnecting);
    QVERIFY(rig.runUntil([&] { return rig.session.connected(); }));
    QCOMPARE(rig.session.values()[param::EchoRepat], 12);
    QCOMPARE(rig.session.health().connects, 2);
    QCOMPARE(rig.session.health().losses, 1);
    QCOMPARE(states.first(), LineState::Connecting);
    QCOMPARE(states.last(), LineState::Connected);
  }

  // A port that cannot be opened says why, in a code for programs and a message that
  // names the device and what to do, in either language, with the next try.
  void reasonOfAPortThatWillNotOpen_data() {
    QTest::addColumn<platform::OpenFailure>("failure");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("english");
    using F = platform::OpenFailure;
    QTest::newRow("missing") << F::DoesNotExist << QString() << "no_such_device"
                             << "There is no device tcp://delayed";
    QTest::newRow("file") << F::NotATerminal << QString() << "not_a_terminal"
                          << "not a serial device";
    QTest::newRow("denied") << F::PermissionDenied << "dialout"
                            << "permission_denied"
                            << "to the group dialout.";
    QTest::newRow("held") << F::InUse << "picocom (pid 7)"
                          << "held_by_another_program"
                          << "held by another program: picocom (pid 7).";
    QTest::newRow("refused") << F::Refused << QString() << "refused"
                             << "refused the connection";
    QTest::newRow("unreachable") << F::Unreachable << QString() << "unreachable"
                                 << "cannot be reached.";
  }
  void reasonOfAPortThatWillNotOpen() {
    QFETCH(platform::OpenFailure, failure);
    QFETCH(QString, detail);
    QFETCH(QString, code);
    QFETCH(QString, english);
    Options o;
    o.firstBackOffMs = 2000;
    Rig rig(0ms, true, o);
    rig.line.refuseOpen = true;
    rig.line.refusal = failure;
    rig.line.refusalDetail = detail;
    QVERIFY(!rig.session.open());
    const LineReason r = rig.session.lineReason();
    QCOMPARE(reasonCode(r.code), code);
    QVERIFY(r.since.isValid());
    QCOMPARE(r.retryInSeconds, 2);
    const QString message = reasonMessage(r, false);
    QVERIFY2(message.contains(english) && message.endsWith(QLatin1String("Next try in 2 s.")),
             qPrintable(message));
    QVERIFY(reasonMessage(r, true).contains(QStringLiteral("秒后重试")));
    rig.run(1001);
    QCOMPARE(rig.session.lineReason().retryInSeconds, 1);
  }

  // A processor of the other model acknowledges the connect and sends no report (lost
  // at the report's bound: a processor may take its time before it reports); a
  // processor that was online and fell silent is lost since then, and stays so through
  // the reconnects it does not answer; once back, there is no reason.
  void reasonOfAProcessorThatDoesNotReport() {
    Options o;
    o.model = wire::Model::FiveChannel;
    Rig other(1ms, false, o);
    QCOMPARE(other.session.lineReason().code, Reason::None);
    other.session.open();
    QCOMPARE(other.session.lineReason().code, Reason::Connecting);
    QVERIFY(other.runUntil([&] { return other.session.lineState() == LineState::Lost; },
                           zq::link::Link::kReportTicks + 1000));
    QCOMPARE(other.session.lineReason().code, Reason::AnotherModel);
    QVERIFY(
        reasonMessage(other.session.lineReason(), false).contains(QLatin1String("(a ZQ-5100?)")));

    Rig rig(1ms, false);
    QList<QString> told;
    QObject::connect(&rig.session, &Session::lineStateChanged, [&](LineState, Problem) {
      told << reasonCode(rig.session.lineReason().code);
    });
    QVERIFY(rig.connect());
    QCOMPARE(rig.session.lineReason().code, Reason::None);
    vproc::Fault silent;
    silent.kind = vproc::Fault::Kind::Silent;
    rig.line.processor.addFault(silent, {});
    QVERIFY(rig.runUntil([&] { return rig.session.lineState() == LineState::Lost; }, 2000));
    const LineReason lost = rig.session.lineReason();
    QCOMPARE(lost.code, Reason::Lost);
    // Two reconnects unanswered: still lost, since the first loss.
    QVERIFY(rig.runUntil([&] { return told.count(QStringLiteral("lost")) >= 3; }, 20000));
    QCOMPARE(rig.session.lineReason().code, Reason::Lost);
    QCOMPARE(rig.session.lineReason().since, lost.since);
    rig.line.processor.clearFaults({});
    QVERIFY(rig.runUntil([&] { return rig.session.connected(); }, 40000));
    QCOMPARE(rig.session.lineReason().code, Reason::None);
    QCOMPARE(told.last(), QString());
  }

  // Without reconnecting, a processor that stops answering leaves the session lost,
  // and the requests waiting end as offline.
  // A client's recall holds the line for its report from the moment it is asked, a
  // download for its values; the mode recalled or stored stands until a reset or a
  // lost line (after which the processor may have restarted).
  void heldLineAndEffectMode() {
    Options o;
    o.reconnect = false;
    Rig rig(1ms, true, o);
    QVERIFY(rig.connect());
    QList<Held> told;
    QObject::connect(&rig.session, &Session::heldChanged, [&](Held h) { told << h; });
    rig.session.request(setting(param::EchoLevel, 5), nullptr);  // in flight before it
    std::optional<Outcome> recalled;
    rig.session.request(ofKind(Request::Kind::Recall, 2), [&](Outcome x) { recalled = x; });
    QCOMPARE(lineStateName(rig.session.lineState(), rig.session.held()),
             QStringLiteral("reporting"));
    QVERIFY(rig.runUntil([&] { return recalled.has_value(); }));
    QCOMPARE(*recalled, Outcome::Done);
    QCOMPARE(rig.session.effectMode(), 3);
    QCOMPARE(rig.ask(ofKind(Request::Kind::StoreMode, 4)), Outcome::Done);
    QCOMPARE(rig.session.effectMode(), 5);
    Request preset = ofKind(Request::Kind::Download);
    preset.preset.fill(0);
    std::optional<Outcome> downloaded;
    rig.session.request(preset, [&](Outcome x) { downloaded = x; });
    QCOMPARE(lineStateName(rig.session.lineState(), rig.session.held()),
             QStringLiteral("downloading"));
    QVERIFY(rig.runUntil([&] { return downloaded.has_value(); }));
    QCOMPARE(told, (QList<Held>{Held::Report, Held::Nothing, Held::Download, Held::Nothing}));
    QCOMPARE(lineStateName(rig.session.lineState(), rig.session.held()), QStringLiteral("online"));
    QCOMPARE(rig.ask(ofKind(Request::Kind::Reset)), Outcome::Done);
    QCOMPARE(rig.session.effectMode(), 0);
    QCOMPARE(rig.ask(ofKind(Request::Kind::Recall, 0)), Outcome::Done);
    QCOMPARE(rig.session.effectMode(), 1);
    vproc::Fault silent;
    silent.kind = vproc::Fault::Kind::Silent;
    rig.line.processor.addFault(silent, {});
    QVERIFY(rig.runUntil([&] { return rig.session.lineState() == LineState::Lost; }, 2000));
    QCOMPARE(rig.session.effectMode(), 0);
    QCOMPARE(lineStateName(rig.session.lineState(), Held::Report), QStringLiteral("offline"));
  }

  // Every failure's code is spelt one way for every front end: lower case with
  // underscores, once in the table.
  void errorCodesSpeltOneWay() {
    QSet<QString> seen;
    const QRegularExpression spelling(QStringLiteral("^[a-z]+(_[a-z0-9]+)*$"));
    for (const ErrorCode* e : errorCodes()) {
      const QString code = QString::fromLatin1(e->code);
      QVERIFY2(spelling.match(code).hasMatch(), e->code);
      QVERIFY2(!seen.contains(code), e->code);
      seen.insert(code);
      QCOMPARE(errorCode(code), e);
    }
    QCOMPARE(errorCode(u"unknown-setting"), nullptr);
  }

  void lostWithoutReconnect() {
    Options o;
    o.reconnect = false;
    Rig rig(1ms, false, o);
    QVERIFY(rig.connect());
    vproc::Fault silent;
    silent.kind = vproc::Fault::Kind::Silent;
    rig.line.processor.addFault(silent, {});
    std::optional<Outcome> first, second;
    rig.session.request(setting(param::MusicVolume, 5), [&](Outcome x) { first = x; });
    rig.session.request(setting(param::MicVolume, 5), [&](Outcome x) { second = x; });
    QVERIFY(rig.runUntil([&] { return rig.session.lineState() == LineState::Lost; }, 2000));
    QVERIFY(first == Outcome::Offline || first == Outcome::Failed);
    QCOMPARE(*second, Outcome::Offline);
    QCOMPARE(rig.session.lastProblem(), Problem::LinkLost);
    rig.run(5000);
    QCOMPARE(rig.session.lineState(), LineState::Lost);
  }
};

QTEST_GUILESS_MAIN(TestSession)
#include "test_session.moc"
