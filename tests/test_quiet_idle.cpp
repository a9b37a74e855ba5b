// The quiet scheduler against the plain one tick per millisecond: the same timelines
// (receptions at given ticks, user moves and clicks, menu commands, silence, refusals,
// a download, the SaveMode blink, hold-ups), run once each way on a clock the test
// moves, must write the same bytes at the same moments, show the same messages and
// leave every control and every timed state in the same state; the quiet run must get
// there with far fewer wake-ups.
//
// A hold-up is a handler that keeps the program busy for some milliseconds, or the
// process stopped while it sleeps. The plain timer then runs one tick late (the rest
// are lost) after reading what arrived meanwhile; the quiet scheduler must come to the
// same, whichever of its timer and the line's read comes first after the hold-up. A
// process stopped in its sleep cannot tell its stop from the sleep: the ticks before
// its planned wake-up count as slept, so such rows compare the writes and messages in
// their order, not their moments.
#include <QtTest>
#include <map>
#include <random>

#include "link/parameters.h"
#include "link/tick_scheduler.h"
#include "support/panel_fixture.h"

using zq::link::TickScheduler;

namespace {

constexpr int64_t kMs = TickScheduler::kTickNs;

enum class Act {
  Receive,
  Busy,  // a handler that keeps the program busy for arg milliseconds
  Stop,  // the process stopped for arg milliseconds (while it sleeps)
  Look,  // nothing happens: the state is compared here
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
  QByteArray ignored{};  // a frame it never answers
};

struct Timeline {
  QList<Event> events;
  Peer peer;
  int ticks = 0;
  // Whether the moments of writes and messages are compared too (not with a stop).
  bool moments = true;
};

QByteArray hex(const QByteArray& b) { return b.toHex(' ').toUpper(); }

void appendValue(QString& out, const QVariant& v) {
  out += QLatin1Char(' ');
  switch (v.typeId()) {
    case QMetaType::Bool:
      out += QLatin1Char(v.toBool() ? '1' : '0');
      return;
    case QMetaType::Int:
    case QMetaType::Short:
      out += QString::number(v.toInt());
      return;
    case QMetaType::QString:
      out += v.toString();
      return;
    case QMetaType::QColor:
      out += v.value<QColor>().name();
      return;
    case QMetaType::QIcon:
      out += QLatin1Char(v.value<QIcon>().isNull() ? '-' : 'i');
      return;
    default:
      out += v.canConvert<QString>() ? v.toString() : QString::fromLatin1(v.typeName());
  }
}

// What a widget shows and holds: its state, the colours it is drawn in, and every
// property of its own class (a slider's value, a label's text, the window's timed
// counters), so that any display that changes with time is seen.
void appendWidgetState(QString& out, QWidget* w, QWidget* window) {
  out += QLatin1Char('|') + w->objectName();
  appendValue(out, w->isEnabledTo(window));
  appendValue(out, w->isVisibleTo(window));
  for (const QString& text :
       {w->toolTip(), w->styleSheet(), w->accessibleName(), w->accessibleDescription()})
    appendValue(out, text);
  const QPalette& palette = w->palette();
  for (QPalette::ColorRole role :
       {QPalette::Window, QPalette::WindowText, QPalette::Button, QPalette::ButtonText})
    appendValue(out, palette.color(role));
  if (auto* b = qobject_cast<platform::ColorButton*>(w)) {
    appendValue(out, b->backColor());
    appendValue(out, b->pictureKey());
  }
  static QHash<const QMetaObject*, QList<QMetaProperty>> ownProperties;
  const QMetaObject* mo = w->metaObject();
  auto own = ownProperties.find(mo);
  if (own == ownProperties.end()) {
    own = ownProperties.insert(mo, {});
    for (int i = QWidget::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i)
      *own << mo->property(i);
  }
  for (const QMetaProperty& property : *own) appendValue(out, property.read(w));
}

// Every control the user sees, the window's own state, and all the link's fields.
QString snapshot(Form1& f, platform::FakeSerialPort& port) {
  QString out;
  out.reserve(64 * 1024);
  out += f.windowTitle();
  appendValue(out, f.isEnabled());
  appendWidgetState(out, &f, &f);
  // (Qt's own parts, such as a scroll area's bars, lay themselves out when the event
  // loop gets to it, which differs between the runs.)
  for (QWidget* w : f.findChildren<QWidget*>())
    if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
      appendWidgetState(out, w, &f);
  for (QAction* a : f.findChildren<QAction*>()) {
    if (a->objectName().isEmpty()) continue;
    out += QLatin1Char('|') + a->objectName();
    appendValue(out, a->isEnabled());
    appendValue(out, a->text());
  }
  const zq::link::State& l = f.link().state();
  out += QStringLiteral("|report %1 %2").arg(l.ReportWaitTicks).arg(l.ReportNextCode);
  out +=
      QStringLiteral("|tx %1 %2 %3 %4 %5 wd %6 rx %7 %8 %9 reply %10 %11 %12 dl %13 port %14/%15")
          .arg(QString::fromLatin1(
              hex(QByteArray(reinterpret_cast<const char*>(l.TxFrame.data()), 4))))
          .arg(l.TxParam)
          .arg(l.TxValue)
          .arg(l.TxWaitTicks)
          .arg(l.TxRetries)
          .arg(l.LinkWatchdogTicks)
          .arg(QString::fromLatin1(hex(l.RxData)))
          .arg(l.RxLastCount)
          .arg(l.RxStableTicks)
          .arg(QString::fromLatin1(hex(l.RxReply)))
          .arg(l.RxCode)
          .arg(l.RxValue)
          .arg(l.DownloadStep)
          .arg(port.incoming.size())
          .arg(port.unread.size());
  return out;
}

// The writes and messages of a log in their order, without their moments.
QStringList writesAndMessages(const QStringList& log) {
  QStringList out;
  for (const QString& line : log) {
    const int at = line.indexOf(QLatin1Char(' '));
    const QString what = line.mid(at + 1);
    if (what.startsWith(QLatin1String("write")) || what.startsWith(QLatin1String("message")))
      out << what;
  }
  return out;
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

  // The reference: one tick at every millisecond while the program runs. After a
  // hold-up the line is read, then one tick runs, late, as a coalescing timer's.
  void plain() {
    const int64_t end = timeline_.ticks * kMs;
    int64_t nextTick = kMs;
    while (nextTick <= end) {
      if (!queue_.empty() && queue_.begin()->first < nextTick) {
        now_ = queue_.begin()->first;
        const Event e = takeFirst();
        if (!isHoldUp(e)) {
          apply(e);
        } else {
          holdUp(e);
          fx_.port.receiveWaiting();
          if (now_ >= nextTick) {
            fx_.f().Tick();
            settle();
            nextTick = (now_ / kMs + 1) * kMs;
          }
        }
        logState();
        settle();
        continue;
      }
      now_ = nextTick;
      fx_.f().Tick();
      settle();
      nextTick += kMs;
    }
    finish();
  }

  // The quiet scheduler as the program's event loop drives it: told when the program
  // goes to sleep, woken when it asks to be, caught up at the first event after a sleep
  // (and by every change of a counter, through the link's own hook).
  void quiet() {
    TickScheduler s(fx_.f().link(), clock_, TickScheduler::Mode::Quiet);
    s.start();
    s.sleep();
    const int64_t end = timeline_.ticks * kMs;
    for (;;) {
      const int64_t event = queue_.empty() ? TickScheduler::kNever : queue_.begin()->first;
      const int64_t wake = s.nextWakeNs();
      if (std::min(event, wake) > end) break;
      if (event < wake) {
        now_ = event;
        const Event e = takeFirst();
        if (e.act != Act::Stop) s.catchUp();  // a stopped process sees nothing
        if (!isHoldUp(e)) {
          apply(e);
        } else {
          holdUp(e);
          // The first event after the hold-up catches up; the timer, when due, is
          // handled before the line's read, the order that tries the rule hardest.
          s.catchUp();
          if (s.nextWakeNs() <= now_) {
            s.wake();
            ++wakes;
            settle();
          }
          fx_.port.receiveWaiting();
        }
        logState();
      } else {
        now_ = std::max(now_, wake);
        s.wake();
        ++wakes;
      }
      settle();
      s.sleep();
    }
    now_ = end;
    s.catchUp();
    QCOMPARE(s.ticks() + s.ticksDropped(), int64_t(timeline_.ticks));
    if (holdUps_ == 0) QCOMPARE(s.ticksDropped(), int64_t(0));
    finish();
  }

 private:
  void schedule(const Event& e) { queue_.emplace(e.tick * kMs - kMs / 2, e); }

  Event takeFirst() {
    const Event e = queue_.begin()->second;
    queue_.erase(queue_.begin());
    return e;
  }

  static bool isHoldUp(const Event& e) { return e.act == Act::Busy || e.act == Act::Stop; }

  // The program cannot run until the hold-up ends: what reaches the line meanwhile
  // waits there unread, and everything else waits for its end.
  void holdUp(const Event& e) {
    ++holdUps_;
    const int64_t until = now_ + e.arg * kMs;
    QList<Event> waiting;
    while (!queue_.empty() && queue_.begin()->first <= until) {
      const Event next = takeFirst();
      if (next.act == Act::Receive)
        fx_.port.arrive(next.bytes);
      else
        waiting << next;
    }
    for (const Event& w : waiting) queue_.emplace(until, w);
    now_ = until;
  }

  void logState() {
    log << QStringLiteral("%1 state %2").arg(now_).arg(snapshot(fx_.f(), fx_.port));
  }

  // What the event loop delivers right after: the confirmation posted by the tick.
  void settle() { QCoreApplication::sendPostedEvents(); }

  void finish() { log << QStringLiteral("end state %1").arg(snapshot(fx_.f(), fx_.port)); }

  void onWrite(const QByteArray& bytes) {
    log << QStringLiteral("%1 write %2").arg(now_).arg(QString::fromLatin1(hex(bytes)));
    const Peer& peer = timeline_.peer;
    if (bytes.size() != 4 || !wire::isWellFormed(bytes) || peer.ackDelay == 0) return;
    if (bytes == wire::frameBytes(1, 0)) return;  // going offline is not answered
    if (bytes == peer.ignored) return;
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
      case Act::Busy:
      case Act::Stop:
      case Act::Look:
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
  int holdUps_ = 0;
};

// A connection as the processor makes it: the connect acknowledged, then the report.
QList<Event> connectAt(int tick) { return {{tick, Act::Connect}}; }

QList<Event> heartbeats(int from, int to, int every) {
  QList<Event> beats;
  for (int t = from; t <= to; t += every)
    beats.append({t, Act::Receive, 0, PanelFixture::report(0, 2)});
  return beats;
}

// With `holdUps`, some events are handlers that keep the program busy for a while.
Timeline randomTimeline(unsigned seed, bool holdUps = false) {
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
    if (holdUps && pick(0, 5) == 0) {
      e.act = Act::Busy;
      e.arg = pick(0, 3) == 0 ? pick(40, 600) : pick(2, 20);
      if (tick + e.arg < t.ticks) t.events << e;  // over before the run ends
      continue;
    }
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
    for (unsigned seed = 101; seed <= 112; ++seed)
      QTest::newRow(qPrintable(QStringLiteral("random with hold-ups %1").arg(seed)))
          << randomTimeline(seed, true) << -1;
  }

  // A hold-up costs one tick, as with a plain timer, and what arrived during it is read
  // before any countdown may end. The heartbeats come every 200 ticks from 300 on (the
  // watchdog's wake-up planned at 500 after the last); Mute goes out at 300, its
  // acknowledgement (when it comes) 30 ticks later, its retransmission due at 350.
  void holdUps_data() {
    QTest::addColumn<Timeline>("timeline");
    auto connected = [](int ticks, int beatsUntil) {
      Timeline t{connectAt(5), {2}, ticks};
      t.events << heartbeats(300, beatsUntil, 200);
      return t;
    };
    struct Row {
      const char* name;
      Act act;
      int at, ms;
      int beatsUntil;
    };
    // The watchdog: a busy handler (a preset saved with a slow disk) or a stopped
    // process, with heartbeats arriving meanwhile or not; the stop at 760 outlasts the
    // planned wake-up at 1200, the one at 720 does not.
    const Row watchdog[] = {
        {"busy 450 ms, heartbeats meanwhile", Act::Busy, 720, 450, 2000},
        {"busy 450 ms, silence", Act::Busy, 720, 450, 700},
        {"busy 2 ms, heartbeat meanwhile", Act::Busy, 899, 2, 2000},
        {"busy 600 ms at the watchdog's last ticks", Act::Busy, 1190, 600, 700},
        {"stopped 450 ms past the planned wake-up, heartbeats meanwhile", Act::Stop, 760, 450,
         2000},
        {"stopped 450 ms, heartbeats meanwhile", Act::Stop, 720, 450, 2000},
    };
    for (const Row& r : watchdog) {
      Timeline t = connected(2600, r.beatsUntil);
      t.events << Event{r.at, r.act, r.ms} << Event{r.at + r.ms + 3, Act::Look};
      t.moments = r.act != Act::Stop;
      QTest::newRow(qPrintable(QStringLiteral("watchdog, %1").arg(QLatin1String(r.name)))) << t;
    }
    // The wait for Mute's acknowledgement: a stall of 60 or 120 ms from tick 310 with the
    // acknowledgement arriving in it (a second Mute frame would toggle mute twice), or
    // never acknowledged, its retransmissions shifted by the one tick the stall costs.
    for (Act act : {Act::Busy, Act::Stop}) {
      for (int ms : {60, 120}) {
        for (bool answered : {true, false}) {
          Timeline t = connected(1200, 1100);
          t.peer.ackDelay = 30;
          if (!answered) {
            t.peer.ignored = wire::frameBytes(1, wire::command::MuteToggle);
            t.events = connectAt(5);  // no heartbeat, which would acknowledge it
          }
          if (!answered && act == Act::Stop) continue;  // slept through: not every tick's
          t.events << Event{300, Act::Mute} << Event{310, act, ms}
                   << Event{310 + ms + 2, Act::Look};
          t.moments = act != Act::Stop;
          QTest::newRow(qPrintable(QStringLiteral("Mute, %1 %2 ms, %3")
                                       .arg(act == Act::Busy ? "busy" : "stopped")
                                       .arg(ms)
                                       .arg(answered ? "acknowledged meanwhile" : "unanswered")))
              << t;
        }
      }
    }
  }

  void holdUps() {
    QFETCH(Timeline, timeline);
    Run plain(timeline);
    plain.plain();
    Run quiet(timeline);
    quiet.quiet();
    if (timeline.moments)
      QCOMPARE(quiet.log, plain.log);
    else
      QCOMPARE(writesAndMessages(quiet.log), writesAndMessages(plain.log));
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
