// The lines on their own thread, seen from the clients' thread through mirrors: every
// event arrives on the clients' thread with the state it left (a client reading the
// values on a change sees that change), requests are carried out on the line's thread
// and answered once, after their changes; a request that holds the line shows it held
// at once; the health published as the line hears the processor.
#include <QThread>
#include <QtTest>

#include "hub/line_thread.h"
#include "hub/processor_mirror.h"
#include "link/parameters.h"
#include "support/fake_processor.h"

using hub::LineState;
using hub::Outcome;

namespace {

constexpr int kWait = 10000;  // only against a hang

// A fake whose health the test moves.
struct HeardProcessor : FakeProcessor {
  hub::LineHealth now{-1, 0, 0};
  hub::LineHealth health() const override { return now; }
};

// A fake that knows mute the way only a full report tells it.
struct InferringProcessor : FakeProcessor {
  QString muteKnown() const override { return QStringLiteral("inferred from a full report"); }
  zq::session::LineReason why;
  zq::session::LineReason reason() const override { return why; }
};

struct Seen {
  quint64 sequence = 0;
  int value = -1;           // the value the event tells
  int mirrored = -1;        // the mirror's value of that parameter then
  quint64 mirroredSeq = 0;  // the mirror's sequence then
  QThread* thread = nullptr;
};

// A fake made on the lines' thread, and its mirror.
template <typename Fake>
hub::Processor* adoptFake(hub::LineThread& lines, Fake*& line) {
  return lines.adopt([&] {
    auto f = std::make_unique<Fake>();
    line = f.get();
    return f;
  });
}

}  // namespace

class TestHubLines : public QObject {
  Q_OBJECT

 private slots:
  void eventsCarryTheirState() {
    hub::LineThread lines;
    InferringProcessor* line = nullptr;
    hub::Processor* mirror = adoptFake(lines, line);
    const int p = wire::param::MusicVolume;
    QCOMPARE(mirror->values(), line->values());
    QCOMPARE(mirror->muteKnown(), QStringLiteral("inferred from a full report"));
    QList<Seen> seen;
    QList<LineState> states;
    connect(mirror, &hub::Processor::changed, this,
            [&](int parameter, int value, const QString&, quint64 sequence) {
              seen.append({sequence, value, mirror->values()[parameter], mirror->sequence(),
                           QThread::currentThread()});
            });
    connect(mirror, &hub::Processor::lineStateChanged, this,
            [&] { states << mirror->lineState(); });
    // Three changes in one turn of the line's loop, and the line lost after them.
    lines.call([&] {
      for (int v : {3, 7, 9}) line->setValue(p, v);
      line->state = LineState::Offline;
      emit line->lineStateChanged();
    });
    QTRY_COMPARE_WITH_TIMEOUT(states.size(), 1, kWait);
    QCOMPARE(seen.size(), 3);
    for (qsizetype i = 0; i < seen.size(); ++i) {
      QCOMPARE(seen[i].sequence, quint64(i + 1));
      QCOMPARE(seen[i].mirrored, seen[i].value);
      QCOMPARE(seen[i].mirroredSeq, seen[i].sequence);
      QCOMPARE(seen[i].thread, QThread::currentThread());
    }
    QCOMPARE(states, (QList<LineState>{LineState::Offline}));
    // A new reason while the state stays.
    zq::session::Reason told = zq::session::Reason::None;
    connect(mirror, &hub::Processor::reasonChanged, this, [&] { told = mirror->reason().code; });
    lines.call([&] {
      line->why.code = zq::session::Reason::NoAnswer;
      emit line->reasonChanged();
    });
    QTRY_COMPARE_WITH_TIMEOUT(told, zq::session::Reason::NoAnswer, kWait);
  }

  void requestsCrossAndAnswerInTurn() {
    hub::LineThread lines;
    FakeProcessor* line = nullptr;
    hub::Processor* mirror = adoptFake(lines, line);
    QStringList order;
    connect(mirror, &hub::Processor::changed, this,
            [&](int, int value, const QString&, quint64) { order << QString::number(value); });
    QThread* answeredOn = nullptr;
    int answers = 0;
    mirror->set(wire::param::MicVolume, 5, QStringLiteral("http 127.0.0.1"), [&](Outcome o) {
      QCOMPARE(o, Outcome::Done);
      order << QStringLiteral("done");
      answeredOn = QThread::currentThread();
      ++answers;
    });
    QCOMPARE(answers, 0);  // never from inside the call
    QTRY_COMPARE_WITH_TIMEOUT(answers, 1, kWait);
    QCOMPARE(order, (QStringList{QStringLiteral("5"), QStringLiteral("done")}));
    QCOMPARE(answeredOn, QThread::currentThread());
    QList<FakeProcessor::Call> calls;
    lines.call([&] { calls = line->calls; });
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].source, QStringLiteral("http 127.0.0.1"));
    // The latest change asked is known at once, for an answer that was replaced by it.
    mirror->set(wire::param::MicVolume, 9, QStringLiteral("ws 2"), [](Outcome) {});
    QCOMPARE(mirror->requestedValue(wire::param::MicVolume), 9);

    // A recall holds the line from the moment it is asked until its answer.
    Outcome recalled = Outcome::Failed;
    mirror->recallEffectMode(2, QStringLiteral("ws 1"), [&](Outcome o) { recalled = o; });
    QCOMPARE(mirror->lineName(), QStringLiteral("reporting"));
    QVERIFY(mirror->busyMsecs() > 0);
    QTRY_COMPARE_WITH_TIMEOUT(recalled, Outcome::Done, kWait);
    QCOMPARE(mirror->lineName(), QStringLiteral("online"));
    QCOMPARE(mirror->effectMode(), 2);
  }

  void healthPublishedWhenHeard() {
    hub::LineThread lines;
    HeardProcessor* line = nullptr;
    hub::Processor* mirror = adoptFake(lines, line);
    QCOMPARE(mirror->health().retransmissions, 0);
    lines.call([&] {
      line->now = {1800, 4, 0};
      emit line->heard();
    });
    // Published on the line's thread, read without a turn of the clients' loop.
    QCOMPARE(mirror->health().retransmissions, 4);
    QCOMPARE(mirror->health().roundTripMicros, 1800);
    QCOMPARE(mirror->lastHeard(), line->lastHeard());
  }
};

QTEST_GUILESS_MAIN(TestHubLines)
#include "test_hub_lines.moc"
