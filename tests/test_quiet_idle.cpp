// The quiet scheduler against the plain one tick per millisecond: the same timelines
// (receptions at given ticks, user moves and clicks, menu commands, silence, refusals,
// a download, the SaveMode blink), run once each way on a clock the test moves, must
// write the same bytes at the same moments, show the same messages and leave every
// control in the same state; the quiet run must get there with far fewer wake-ups.
#include <QtTest>
#include <map>
#include <random>

#include "link/tick_scheduler.h"
#include "support/panel_fixture.h"

using zq::link::TickScheduler;

namespace {

constexpr int64_t kMs = TickScheduler::kTickNs;

enum class Act {
  Receive,
  SliderUp,
  SliderDown,
  Vocal,
  Mute,
  SaveMode,
  RunMode,
  Connect,
  Offline,
  Reset,
  SaveInit,
  LoadPreset,
  Exit
};

struct Event {
  int tick = 0;  // happens after tick-1 and before tick
  Act act = Act::Receive;
  int arg = 0;
  QByteArray bytes{};
};

// The processor's side: acknowledges command frames after a delay (or refuses some),
// and answers a connect with a short report that ends the way a full one does.
struct Peer {
  int ackDelay = 0;     // ticks; 0 = never answers
  int refuseEvery = 0;  // every n-th command frame is answered 0x55
  bool reportOnConnect = true;
};

struct Timeline {
  QList<Event> events;
  Peer peer;
  int ticks = 0;
};

QByteArray hex(const QByteArray& b) { return b.toHex(' ').toUpper(); }

// Every control the user sees, and the link's fields.
QString snapshot(Form1& f) {
  QStringList s;
  s << f.windowTitle() << QString::number(f.isEnabled());
  for (QWidget* w : f.findChildren<QWidget*>()) {
    if (w->objectName().isEmpty()) continue;
    QString v = w->objectName() + QLatin1Char('=') + QString::number(w->isEnabledTo(&f));
    if (auto* l = qobject_cast<QLabel*>(w)) v += QLatin1Char(' ') + l->text();
    if (auto* sl = qobject_cast<QAbstractSlider*>(w))
      v += QStringLiteral(" %1/%2 %3").arg(sl->value()).arg(sl->maximum()).arg(sl->toolTip());
    if (auto* b = qobject_cast<platform::ColorButton*>(w))
      v += QStringLiteral(" %1 %2").arg(b->backColor().name()).arg(b->pictureKey());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) v += QStringLiteral(" %1").arg(b->isChecked());
    if (auto* sp = qobject_cast<platform::SpinButton*>(w))
      v += QStringLiteral(" %1").arg(sp->value());
    s << v;
  }
  for (QAction* a : f.findChildren<QAction*>())
    if (!a->objectName().isEmpty()) s << a->objectName() + QString::number(a->isEnabled());
  s << QStringLiteral("tx %1 %2 %3 %4 wd %5 rx %6 %7 dl %8 blink %9")
           .arg(f.link().state().TxParam)
           .arg(f.link().state().TxValue)
           .arg(f.link().state().TxWaitTicks)
           .arg(f.link().state().TxRetries)
           .arg(f.link().state().LinkWatchdogTicks)
           .arg(f.link().state().RxLastCount)
           .arg(f.link().state().RxStableTicks)
           .arg(f.link().state().DownloadStep)
           .arg(f.saveBlinkTicks());
  return s.join(QLatin1Char('|'));
}

// One run of a timeline: the panel on the fake port, its log, and the events still to
// come (the peer adds its answers as the panel writes).
class Run {
 public:
  explicit Run(const Timeline& timeline) : timeline_(timeline), fx_(true) {
    fx_.port.clearLog();
    for (const Event& e : timeline.events) schedule(e);
    fx_.port.onWrite = [this](const QByteArray& bytes) { onWrite(bytes); };
    fx_.dialogs.whileMessageShown = [this](const platform::FakeDialogs::Message& m) {
      log << QStringLiteral("%1 message %2").arg(now_).arg(m.text);
    };
  }

  QStringList log;
  int wakes = 0;

  // The reference: one tick at every millisecond, whatever the panel is doing.
  void plain() {
    for (int m = 1; m <= timeline_.ticks; ++m) {
      applyEventsBefore(m * kMs);
      now_ = m * kMs;
      fx_.f().Tick();
      settle();
    }
    finish();
  }

  // The quiet scheduler, woken when it asks to be and caught up before every event,
  // as the program's event loop does.
  void quiet() {
    TickScheduler s(fx_.f().link(), clock_, TickScheduler::Mode::Quiet);
    s.start();
    const int64_t end = timeline_.ticks * kMs;
    for (;;) {
      const int64_t event = queue_.empty() ? TickScheduler::kNever : queue_.begin()->first;
      const int64_t wake = s.nextWakeNs();
      if (std::min(event, wake) > end) break;
      if (event < wake) {
        now_ = event;
        s.catchUp();
        applyFirstEvent();
      } else {
        now_ = wake;
        s.wake();
        ++wakes;
      }
      settle();
    }
    now_ = end;
    s.catchUp();
    QCOMPARE(s.ticks(), int64_t(timeline_.ticks));
    QCOMPARE(s.ticksDropped(), int64_t(0));
    finish();
  }

 private:
  void schedule(const Event& e) { queue_.emplace(e.tick * kMs - kMs / 2, e); }

  void applyEventsBefore(int64_t time) {
    while (!queue_.empty() && queue_.begin()->first < time) {
      now_ = queue_.begin()->first;
      applyFirstEvent();
      settle();
    }
  }

  void applyFirstEvent() {
    const Event e = queue_.begin()->second;
    queue_.erase(queue_.begin());
    apply(e);
    log << QStringLiteral("%1 state %2").arg(now_).arg(snapshot(fx_.f()));
  }

  // What the event loop delivers right after: the confirmation posted by the tick.
  void settle() { QCoreApplication::sendPostedEvents(); }

  void finish() { log << QStringLiteral("end state %1").arg(snapshot(fx_.f())); }

  void onWrite(const QByteArray& bytes) {
    log << QStringLiteral("%1 write %2").arg(now_).arg(QString::fromLatin1(hex(bytes)));
    const Peer& peer = timeline_.peer;
    if (bytes.size() != 4 || !wire::isWellFormed(bytes) || peer.ackDelay == 0) return;
    if (bytes == wire::frameBytes(1, 0)) return;  // going offline is not answered
    const int tick = static_cast<int>(now_ / kMs) + peer.ackDelay;
    ++commands_;
    const bool refuse = peer.refuseEvery != 0 && commands_ % peer.refuseEvery == 0;
    schedule({tick, Act::Receive, 0, QByteArray(1, refuse ? '\x55' : '\xAA')});
    if (!refuse && peer.reportOnConnect && bytes == wire::frameBytes(1, 2)) {
      const int codes[] = {13, 17, 1, 8, 25, 34};
      int at = tick + 25;
      for (int code : codes) {
        schedule({at, Act::Receive, 0, PanelFixture::report(code, code == 13 ? 50 : 12)});
        at += 6;
      }
    }
  }

  void apply(const Event& e) {
    Form1& f = fx_.f();
    if (e.act == Act::Receive) {
      fx_.port.receive(e.bytes);
      return;
    }
    if (!f.isEnabled()) return;  // the user cannot reach a disabled window
    switch (e.act) {
      case Act::SliderUp:
      case Act::SliderDown:
        if (slider(f, e.arg)->isEnabled())
          slider(f, e.arg)->triggerAction(e.act == Act::SliderUp
                                              ? QAbstractSlider::SliderSingleStepAdd
                                              : QAbstractSlider::SliderSingleStepSub);
        break;
      case Act::Vocal:
        buttons(f, "MusicVocal")[e.arg % 4]->click();
        break;
      case Act::Mute:
        button(f, "Mute")->click();
        break;
      case Act::SaveMode:
        button(f, "SaveMode")->click();
        break;
      case Act::RunMode:
        buttons(f, "RunMode")[e.arg % 5]->click();
        break;
      case Act::Connect:
        action(f, "MenuConnect")->trigger();
        break;
      case Act::Offline:
        action(f, "MenuOffline")->trigger();
        break;
      case Act::Reset:
        action(f, "MenuReset")->trigger();
        break;
      case Act::SaveInit:
        action(f, "MenuSaveInit")->trigger();
        break;
      case Act::LoadPreset:
        fx_.dialogs.openAnswers << QStringLiteral(ZQ_TEST_DATA "/varied.dat");
        action(f, "MenuOpenFile")->trigger();
        break;
      case Act::Exit:
        action(f, "MenuExit")->trigger();
        break;
      case Act::Receive:
        break;
    }
  }

  const Timeline& timeline_;
  PanelFixture fx_;
  std::multimap<int64_t, Event> queue_;
  int64_t now_ = 0;
  struct RunClock : zq::link::Clock {
    explicit RunClock(const int64_t* at) : now(at) {}
    const int64_t* now;
    int64_t nowNs() override { return *now; }
  } clock_{&now_};
  int commands_ = 0;
};

// A connection as the processor makes it: the connect acknowledged, then the report.
QList<Event> connectAt(int tick) { return {{tick, Act::Connect}}; }

QList<Event> heartbeats(int from, int to, int every) {
  QList<Event> beats;
  for (int t = from; t <= to; t += every)
    beats.append({t, Act::Receive, 0, PanelFixture::report(0, 2)});
  return beats;
}

Timeline randomTimeline(unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Timeline t;
  t.ticks = 4000;
  t.peer.ackDelay = pick(0, 4) == 0 ? 0 : pick(1, 6);
  t.peer.refuseEvery = pick(0, 2) == 0 ? pick(2, 5) : 0;
  if (pick(0, 4) != 0) t.events << connectAt(pick(1, 20));
  const int sliders[] = {2, 3, 12, 13, 16, 23, 26, 35};
  for (int tick = pick(1, 100); tick < t.ticks;
       tick += pick(0, 3) == 0 ? pick(200, 900) : pick(1, 60)) {
    Event e{tick};
    switch (pick(0, 15)) {
      case 0:
        e.act = Act::SliderUp;
        e.arg = sliders[pick(0, 7)];
        break;
      case 1:
        e.act = Act::SliderDown;
        e.arg = sliders[pick(0, 7)];
        break;
      case 2:
        e.act = Act::Vocal;
        e.arg = pick(0, 3);
        break;
      case 3:
        e.act = Act::Mute;
        break;
      case 4:
        e.act = Act::SaveMode;
        break;
      case 5:
        e.act = Act::RunMode;
        e.arg = pick(0, 4);
        break;
      case 6:
        e.act = pick(0, 1) ? Act::Connect : Act::Offline;
        break;
      case 7:
        e.act = pick(0, 1) ? Act::Reset : Act::SaveInit;
        break;
      case 8:
        e.act = Act::LoadPreset;
        break;
      case 9:
        e.bytes = QByteArray(1, pick(0, 1) ? '\xAA' : '\x55');
        break;
      case 10: {  // a report arriving in two pieces
        const QByteArray frame = PanelFixture::report(pick(0, 34), pick(0, 20));
        const int split = pick(1, 3);
        e.bytes = frame.left(split);
        t.events << Event{tick + pick(1, 3), Act::Receive, 0, frame.mid(split)};
        break;
      }
      case 11: {  // noise
        e.bytes = QByteArray(pick(1, 6), '\0');
        for (char& c : e.bytes) c = static_cast<char>(pick(0, 255));
        break;
      }
      default:
        e.bytes = PanelFixture::report(pick(0, 34), pick(0, 20));
        break;
    }
    t.events << e;
  }
  return t;
}

}  // namespace

Q_DECLARE_METATYPE(Timeline)

class QuietIdleTest : public QObject {
  Q_OBJECT

 private slots:
  void sameOutputAsEveryTick_data() {
    QTest::addColumn<Timeline>("timeline");
    QTest::addColumn<int>("maxWakes");  // what the quiet run may spend; -1 = no bound

    {  // connect, a report, heartbeats, then silence until the watchdog ends the link
      Timeline t{connectAt(5), {2}, 2600};
      t.events << heartbeats(300, 1500, 200);
      // a frame settles asleep: beyond its arrival, a wake-up for the tick that
      // decodes it (15 here, of which 13 for the report's and the heartbeats' frames)
      QTest::newRow("heartbeats then silence") << t << 20;
    }
    {  // nobody answers: ten transmissions and the failure
      Timeline t{connectAt(3), {0}, 800};
      QTest::newRow("connect never answered") << t << 40;
    }
    {  // refusals: every second frame is answered 0x55
      Timeline t{connectAt(3), {3, 2}, 1500};
      t.events << heartbeats(250, 1400, 150);
      QTest::newRow("refusals") << t << -1;
    }
    {  // a preset loaded while connected, sent frame by frame; then one offline
      Timeline t{connectAt(2), {2}, 1400};
      t.events << heartbeats(120, 1300, 180);
      t.events << Event{200, Act::LoadPreset} << Event{1350, Act::Offline};
      QTest::newRow("download") << t << -1;
    }
    {  // the store window: opened and used, opened and left to run out, opened offline
      Timeline t{connectAt(2), {1}, 2400};
      t.events << heartbeats(100, 2300, 190);
      t.events << Event{300, Act::SaveMode} << Event{520, Act::RunMode, 2}
               << Event{900, Act::SaveMode} << Event{1410, Act::RunMode, 3};
      t.events << Event{1700, Act::Offline} << Event{1800, Act::SaveMode};
      QTest::newRow("blink") << t << -1;
    }
    {  // moves faster than the answers, a mute ignored while one is in flight
      Timeline t{connectAt(2), {4}, 1200};
      t.events << heartbeats(100, 1100, 150);
      for (int tick = 150; tick < 190; tick += 3) t.events << Event{tick, Act::SliderUp, 26};
      t.events << Event{191, Act::Mute} << Event{400, Act::Mute} << Event{402, Act::SliderDown, 2};
      QTest::newRow("moves in flight") << t << -1;
    }
    {  // reset, store as initial values that is never answered, exit
      Timeline t{connectAt(2), {3}, 2000};
      t.events << heartbeats(100, 1900, 170);
      t.events << Event{300, Act::Reset};
      t.events << Event{700, Act::SaveInit} << Event{701, Act::Receive, 0, QByteArray(1, '\x55')};
      t.events << Event{1950, Act::Exit};
      QTest::newRow("reset, store, exit") << t << -1;
    }
    {  // a frame cut into single bytes, a fifth byte restarting the settling
      Timeline t{connectAt(2), {1}, 900};
      const QByteArray frame = PanelFixture::report(25, 3);
      for (int i = 0; i < 4; ++i) t.events << Event{200 + 2 * i, Act::Receive, 0, frame.mid(i, 1)};
      t.events << Event{300, Act::Receive, 0, PanelFixture::report(2, 7)}
               << Event{302, Act::Receive, 0, QByteArray(1, '\x01')};
      QTest::newRow("pieces") << t << -1;
    }
    {  // the connect acknowledged, then noise that feeds the watchdog but is no report:
       // the wait for the report ends the attempt, its last stretch shorter than the
       // watchdog's
      Timeline t{connectAt(2), {2, 0, false}, 10300};
      for (int tick = 100; tick < 10200; tick += 450)
        t.events << Event{tick, Act::Receive, 0, QByteArray(1, '\x07')};
      QTest::newRow("noise instead of a report") << t << 200;
    }
    // A frame arriving around the watchdog's last tick (559 here): the watchdog runs
    // out before the tick reads it, or the frame keeps the link.
    for (int at = 557; at <= 561; ++at) {
      Timeline t{connectAt(2), {1}, 900};
      t.events << Event{at, Act::Receive, 0, PanelFixture::report(0, 2)};
      QTest::newRow(qPrintable(QStringLiteral("frame at tick %1 of the watchdog").arg(at)))
          << t << -1;
    }
    for (unsigned seed = 1; seed <= 24; ++seed)
      QTest::newRow(qPrintable(QStringLiteral("random %1").arg(seed)))
          << randomTimeline(seed) << -1;
  }

  void sameOutputAsEveryTick() {
    QFETCH(Timeline, timeline);
    QFETCH(int, maxWakes);
    Run plain(timeline);
    plain.plain();
    Run quiet(timeline);
    quiet.quiet();
    QCOMPARE(quiet.log, plain.log);
    if (maxWakes >= 0) QVERIFY2(quiet.wakes <= maxWakes, qPrintable(QString::number(quiet.wakes)));
    QVERIFY(quiet.wakes < timeline.ticks / 2);
  }
};

QTEST_MAIN(QuietIdleTest)
#include "test_quiet_idle.moc"
