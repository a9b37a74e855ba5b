// The hub's side of a panel's line: a real panel session (the link with its waits and
// settling) on one end, the hub's peer on the other, a fake processor behind it, on a
// clock the test moves one millisecond at a time.
#include <QtTest>
#include <deque>

#include "hub/line_peer.h"
#include "hub/processor_mirror.h"
#include "link/frame.h"
#include "link/parameters.h"
#include "session/session.h"
#include "support/fake_processor.h"

namespace param = wire::param;
using zq::session::Session;

namespace {

// The panel's port: what it writes reaches the peer `delay` ms later, and what the peer
// writes reaches the panel as late.
class PeerLine : public platform::SerialPort {
 public:
  explicit PeerLine(int delay) : delay_(delay) {}
  std::function<void(const QByteArray&)> toPeer;
  qint64 now = 0;

  void fromPeer(const QByteArray& bytes) { toPanel_.push_back({now + delay_, bytes}); }
  void advance() {
    ++now;
    while (!toHub_.empty() && toHub_.front().first <= now) {
      toPeer(toHub_.front().second);
      toHub_.pop_front();
    }
    while (!toPanel_.empty() && toPanel_.front().first <= now) {
      if (open_) incoming_ += toPanel_.front().second;
      toPanel_.pop_front();
    }
  }

  void setPortNumber(int) override {}
  int portNumber() const override { return 1; }
  QString deviceName(int) const override { return QStringLiteral("hub://test/hall"); }
  bool open() override { return open_ = true; }
  platform::OpenFailure lastOpenFailure() const override { return {}; }
  QString lastErrorText() const override { return {}; }
  void close() override { open_ = false; }
  bool isOpen() const override { return open_; }
  platform::OpenFailure probe(int) override { return {}; }
  int inBufferCount() override { return open_ ? static_cast<int>(incoming_.size()) : 0; }
  void discardInput() override { incoming_.clear(); }
  void discardOutput() override {}
  QByteArray readAll() override { return std::exchange(incoming_, {}); }
  void write(const QByteArray& bytes) override {
    if (open_) toHub_.push_back({now + delay_, bytes});
  }
  void flushOutput(int) override {}
  bool isNetworkLine() const override { return true; }
  bool isHubLine() const override { return true; }

 private:
  int delay_;
  bool open_ = false;
  QByteArray incoming_;
  std::deque<std::pair<qint64, QByteArray>> toHub_, toPanel_;
};

struct Fixture {
  FakeProcessor processor;
  PeerLine line;
  hub::LinePeer peer;
  Session panel;
  // The hub's timer for the peer, set as the hub sets it: after bytes from the panel,
  // on the peer's wake, and after each poll; the peer is polled only when it fires.
  std::optional<qint64> due;

  explicit Fixture(bool readOnly = false, wire::Model panelModel = wire::Model::Stereo)
      : line(2),
        peer(
            processor, {wire::Model::Stereo, QStringLiteral("panel test"), readOnly},
            [this] { return line.now; }, [this](const QByteArray& b) { line.fromPeer(b); }),
        panel(line, {panelModel, false}) {
    line.toPeer = [this](const QByteArray& b) {
      peer.receive(b);
      schedule();
    };
    QObject::connect(&peer, &hub::LinePeer::wake, [this] { schedule(); });
  }
  void schedule() {
    const std::optional<qint64> at = peer.nextPollAt();
    if (!at)
      due.reset();
    else if (!due || *due > *at)
      due = at;
  }
  void run(int ms) {
    for (int i = 0; i < ms; ++i) {
      line.advance();
      if (due && line.now >= *due) {
        due.reset();
        peer.poll();
        schedule();
      }
      panel.Tick();
      QCoreApplication::processEvents();  // the fake processor's answers
    }
  }
  bool runUntil(const std::function<bool()>& done, int limitMs = 5000) {
    for (int i = 0; i < limitMs && !done(); ++i) run(1);
    return done();
  }
  bool connect() {
    panel.open();
    return runUntil([this] { return panel.connected(); });
  }
  std::optional<zq::session::Outcome> ask(zq::session::Request r) {
    std::optional<zq::session::Outcome> outcome;
    r.client = QStringLiteral("test");
    panel.request(r, [&](zq::session::Outcome o) { outcome = o; });
    runUntil([&] { return outcome.has_value(); }, 20000);
    return outcome;
  }
};

zq::session::Request setting(int parameter, int value) {
  zq::session::Request r;
  r.parameter = parameter;
  r.value = value;
  return r;
}

}  // namespace

class TestHubLinePeer : public QObject {
  Q_OBJECT

 private slots:
  // The connect is answered from the hub's state: nothing is asked of the processor,
  // and the panel ends up with every value the hub holds.
  void connectIsAnsweredFromTheHubsState() {
    Fixture f;
    f.processor.setValue(param::MusicVolume, 17);
    f.processor.setValue(param::MicEQ8kHz, 3);
    QVERIFY(f.connect());
    QVERIFY(f.processor.calls.isEmpty());
    for (const wire::Parameter& p : wire::catalogue())
      if (wire::isSetting(p) && wire::availableOn(p, wire::Model::Stereo))
        QCOMPARE(f.panel.values()[p.number], f.processor.values()[p.number]);
    QCOMPARE(f.panel.mute(), zq::session::Mute::Off);
  }

  // While the hub's line is down the panel gets no connection, and one it had ends
  // as on a silent line; a panel of the other model is acknowledged and not answered.
  void noConnectionWhileTheLineIsDownOrTheModelDiffers() {
    Fixture down;
    down.processor.state = hub::LineState::Offline;
    QVERIFY(!down.connect());
    Fixture other(false, wire::Model::FiveChannel);
    QVERIFY(!other.connect());
    QVERIFY(!other.peer.connected());

    Fixture lost;
    QVERIFY(lost.connect());
    lost.processor.state = hub::LineState::Offline;
    emit lost.processor.lineStateChanged();
    QVERIFY(lost.runUntil([&] { return !lost.panel.connected(); }));
    QCOMPARE(lost.panel.lastProblem(), zq::session::Problem::LinkLost);
  }

  // A panel's command is the processor's request from that panel, answered as the
  // processor answered it; a read-only panel's commands are refused.
  void commandsAreRequestsOfTheProcessor() {
    Fixture f;
    QVERIFY(f.connect());
    QCOMPARE(f.ask(setting(param::MusicEQ100Hz, 14)), zq::session::Outcome::Done);
    QCOMPARE(f.processor.calls.size(), 1);
    QCOMPARE(f.processor.calls[0].what, QStringLiteral("set"));
    QCOMPARE(f.processor.calls[0].value, 14);
    QCOMPARE(f.processor.calls[0].source, QStringLiteral("panel test"));
    zq::session::Request recall;
    recall.kind = zq::session::Request::Kind::Recall;
    recall.value = 2;
    recall.untilReport = false;
    QCOMPARE(f.ask(recall), zq::session::Outcome::Done);
    QCOMPARE(f.processor.calls.last().what, QStringLiteral("recall"));
    QCOMPARE(f.processor.calls.last().value, 3);
    // The recall's report, which every panel is sent.
    emit f.processor.reportEnded(f.processor.sequence());
    QVERIFY(f.runUntil([&] { return f.panel.activity() == zq::session::Activity::Idle; }));
    // Replaced by a later change of another client: taken all the same (what stands
    // reaches the panel as a report, as every change does).
    f.processor.outcome = hub::Outcome::Replaced;
    QCOMPARE(f.ask(setting(param::MicVolume, 6)), zq::session::Outcome::Done);
    QVERIFY(f.panel.connected());
    // Refused: the panel sends it again, and gives up after its last send (no frame of
    // the hub's is taken for an acknowledgement meanwhile).
    f.processor.outcome = hub::Outcome::Failed;
    QCOMPARE(f.ask(setting(param::MicVolume, 5)), zq::session::Outcome::Failed);
    QVERIFY(!f.panel.connected());  // as after a command the processor never took

    Fixture reader(true);
    QVERIFY(reader.connect());
    QCOMPARE(reader.ask(setting(param::MicVolume, 5)), zq::session::Outcome::Failed);
    QVERIFY(reader.processor.calls.isEmpty());
  }

  // A frame sent again while its answer is awaited is the same request: a mute toggle
  // is carried out once.
  void aFrameSentAgainIsOneRequest() {
    Fixture f;
    QVERIFY(f.connect());
    const QByteArray toggle = wire::frameBytes(param::SystemCommand, wire::command::MuteToggle);
    f.peer.receive(toggle);
    f.peer.receive(toggle);
    QCoreApplication::processEvents();
    QCOMPARE(f.processor.calls.size(), 1);
    QCOMPARE(f.processor.calls[0].what, QStringLiteral("mute"));
    QCOMPARE(f.processor.calls[0].value, 1);
  }

  // What others change reaches the panel as the processor's frames, the sound on again
  // included; the panel's own changes are not sent back to it.
  void changesOfOthersReachThePanel() {
    Fixture f;
    QVERIFY(f.connect());
    f.processor.setValue(param::EchoLevel, 33, QStringLiteral("http 127.0.0.1"));
    QVERIFY(f.runUntil([&] { return f.panel.values()[param::EchoLevel] == 33; }));
    f.processor.mute = true;
    emit f.processor.changed(1, 1, QStringLiteral("mqtt"), 99);
    QVERIFY(f.runUntil([&] { return f.panel.mute() == zq::session::Mute::On; }));
    f.processor.mute = false;
    emit f.processor.changed(1, 0, QStringLiteral("mqtt"), 100);
    QVERIFY(f.runUntil([&] { return f.panel.mute() == zq::session::Mute::Off; }));

    int frames = 0;
    QObject::connect(&f.panel, &Session::reportFrame, [&](int code, int) {
      if (code != 0) ++frames;
    });
    QCOMPARE(f.ask(setting(param::EchoLevel, 12)), zq::session::Outcome::Done);
    f.run(500);
    QCOMPARE(frames, 0);
    QCOMPARE(f.panel.values()[param::EchoLevel], 12);
  }

  // A command the processor takes seconds over (a mute the hub first makes sure of, a
  // line far away): the panel hears that the hub still has it, so its watchdog is fed
  // and nothing is sent again that could cross the answer and be taken for a second
  // toggle; the answer, when it comes, is the processor's.
  void aSlowCommandIsNeitherLostNorSentTwice() {
    Fixture f;
    QVERIFY(f.connect());
    f.processor.holdAnswers = true;
    const int64_t resentBefore = f.panel.health().retransmissions;
    std::optional<zq::session::Outcome> outcome;
    zq::session::Request toggle;
    toggle.kind = zq::session::Request::Kind::MuteToggle;
    toggle.client = QStringLiteral("test");
    f.panel.request(toggle, [&](zq::session::Outcome o) { outcome = o; });
    f.run(6000);
    QVERIFY(f.panel.connected());
    QVERIFY(!outcome);
    QCOMPARE(f.processor.heldAnswers.size(), 1);
    QCOMPARE(f.processor.calls.size(), 1);
    f.processor.heldAnswers.takeFirst()();
    QVERIFY(f.runUntil([&] { return outcome.has_value(); }));
    QCOMPARE(*outcome, zq::session::Outcome::Done);
    f.run(3000);
    QCOMPARE(f.processor.calls.size(), 1);
    QCOMPARE(f.panel.health().retransmissions, resentBefore);
    QVERIFY(f.panel.connected());
  }

  // A report asked for elsewhere holds the panel still until its end; one that never
  // comes (the recall failed) ends the hold all the same, with what stands.
  void aHoldAlwaysEndsWithAReport() {
    Fixture f;
    QVERIFY(f.connect());
    int begins = 0, ends = 0;
    QObject::connect(&f.panel, &Session::reportFrame, [&](int code, int value) {
      if (code == 0 && value == wire::command::HubReportBegins) ++begins;
    });
    QObject::connect(&f.panel, &Session::reportCompleted, [&] { ++ends; });
    f.processor.holding = hub::Held::Report;
    emit f.processor.lineStateChanged();
    QVERIFY(f.runUntil([&] { return begins == 1; }));
    f.processor.holding = hub::Held::Nothing;
    emit f.processor.lineStateChanged();
    QVERIFY(f.runUntil([&] { return ends == 1; }));
    QCOMPARE(begins, 1);
  }

  // Through the mirror the hub's clients see the line by, a recall shows the line held
  // from the moment it is asked until the line has it and shows the hold itself. When
  // the line's own hold has ended already by then (it held and let go at once, before
  // its answer crossed the threads), whoever follows the hold still learns that it
  // ended, or a panel would wait for the report forever.
  void aMirroredHoldEndsWithTheLines() {
    // A line that holds for the recall's report and lets go before its answer is sent.
    struct QuickLine : FakeProcessor {
      void recallEffectMode(int m, const QString& source, Done done) override {
        FakeProcessor::recallEffectMode(m, source, std::move(done));  // answered next turn
        holding = hub::Held::Report;
        emit lineStateChanged();
        holding = hub::Held::Nothing;
        emit lineStateChanged();
      }
    } line;
    hub::ProcessorMirror mirror(line);
    std::vector<hub::Held> told;
    QObject::connect(&mirror, &hub::Processor::lineStateChanged,
                     [&] { told.push_back(mirror.held()); });
    bool answered = false;
    mirror.recallEffectMode(2, QStringLiteral("test"), [&](hub::Outcome) { answered = true; });
    QCOMPARE(mirror.held(), hub::Held::Report);
    QTRY_VERIFY(answered);
    QVERIFY(!told.empty());
    QCOMPARE(told.back(), hub::Held::Nothing);
    QCOMPARE(mirror.held(), hub::Held::Nothing);
  }

  // Bad bytes from the panel: a frame with a wrong check byte is refused, a piece of a
  // frame goes stale, noise is skipped; the line keeps working.
  void badBytesFromThePanel() {
    FakeProcessor processor;
    qint64 now = 0;
    QByteArray out;
    hub::LinePeer peer(
        processor, {}, [&] { return now; }, [&](const QByteArray& b) { out += b; });
    QByteArray wrong = wire::frameBytes(wire::param::MusicVolume, 9);
    wrong[3] = char(wrong[3] + 1);
    peer.receive(wrong);
    QCOMPARE(out, QByteArray(1, char(wire::kReplyRefused)));
    out.clear();
    peer.receive(wire::frameBytes(wire::param::MusicVolume, 9).left(2));
    now += hub::LinePeer::kPartialFrameMs;
    peer.poll();
    peer.receive(wire::frameBytes(wire::param::MusicVolume, 9).mid(2));  // no frame now
    QCOMPARE(out, QByteArray());
    QVERIFY(processor.calls.isEmpty());
    quint32 noise = 12345;
    QByteArray junk;
    for (int i = 0; i < 4096; ++i) junk += char((noise = noise * 1103515245 + 12345) >> 24);
    peer.receive(junk);
    now += 1000;
    peer.poll();
    QCoreApplication::processEvents();
    out.clear();
    peer.receive(wire::frameBytes(wire::param::SystemCommand, wire::command::ConnectStereo));
    QVERIFY(out.startsWith(char(wire::kReplyTaken)));
    QVERIFY(peer.connected());
  }

  // The heartbeat keeps a quiet panel connected, after a command of its own too; the
  // go-offline frame ends this panel's session only, and the hub's line is not touched.
  void heartbeatAndGoingOffline() {
    Fixture f;
    QVERIFY(f.connect());
    f.run(5000);
    QVERIFY(f.panel.connected());
    // After the panel's own command too, which the processor answers later.
    QCOMPARE(f.ask(setting(param::EchoLevel, 12)), zq::session::Outcome::Done);
    f.run(5000);
    QVERIFY(f.panel.connected());
    f.panel.close();
    f.run(10);
    QVERIFY(!f.peer.connected());
    QCOMPARE(f.processor.calls.size(), 1);  // the setting alone
    QVERIFY(f.connect());
  }
};

QTEST_GUILESS_MAIN(TestHubLinePeer)
#include "test_hub_line_peer.moc"
