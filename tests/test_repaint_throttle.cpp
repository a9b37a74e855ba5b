// Repaints at the screen's rate: what a processor's reports change reaches the window
// within a frame of the screen, changes within a frame are painted together, a change
// undone within the frame paints nothing, and the window always ends up showing
// exactly what a repaint of all of it shows. Time is the test's own clock.
#include <QExposeEvent>
#include <QImage>
#include <QScreen>
#include <QStyleFactory>
#include <QWindow>
#include <QtTest>

#include "link/setting_text.h"
#include "support/paint_counter.h"
#include "support/panel_fixture.h"
#include "widgets/repaint_throttle.h"

namespace {

constexpr int kParameter = 26;  // MusicEQ100Hz, 0..20

// A shown panel with a throttle on the test's clock.
struct ThrottledPanel {
  PanelFixture p{false};
  Form1& f = p.f();
  qint64 nowMs = 1'000'000;
  platform::RepaintThrottle* throttle = nullptr;
  platform::TipSlider* s = nullptr;
  QLabel* d = nullptr;

  bool start() {
    f.show();
    if (!QTest::qWaitForWindowExposed(&f)) return false;
    throttle = new platform::RepaintThrottle(&f, [this] { return nowMs; });
    s = slider(f, kParameter);
    d = display(f, kParameter);
    f.ShowSliderValue(kParameter, 10);
    nowMs += frameMs();
    f.repaint();
    // A display keeps a picture of a text just after it first drew it, drawing the
    // label once more: done before anything is counted.
    QCoreApplication::sendPostedEvents();
    return true;
  }
  int frameMs() const {
    return std::max(1, qRound(1000.0 / std::max(2.0, f.screen()->refreshRate())));
  }
  // A report soon after the last repaint, which waits for its frame.
  void holdBackAChange() {
    nowMs += 2;
    f.ShowSliderValue(kParameter, 15);
    pass();
  }
  // One pass of the event loop up to the point where it would wait.
  void pass() {
    QCoreApplication::sendPostedEvents();
    throttle->beforeWait();
  }
  // What the window shows, and what it would show if every widget were drawn afresh
  // (a repaint of the window leaves its opaque controls as they are).
  QImage shown() {
    return f.screen()->grabWindow(f.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  }
  QImage drawnAfresh() { return f.grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

}  // namespace

class RepaintThrottleTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

  // Reports at the given times (ms after the last repaint), then one pass of the event
  // loop at `at`: whether the slider and the display were painted, and whether the
  // window then shows what a repaint of all of it shows.
  void reportsReachTheWindowWithinAFrame_data() {
    QTest::addColumn<QList<int>>("times");
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<int>("at");  // in frames: 0 is the last report's own pass
    QTest::addColumn<bool>("painted");
    QTest::newRow("a change after a quiet spell, at once")
        << QList<int>{100} << QList<int>{14} << 0 << true;
    QTest::newRow("a change soon after the last repaint waits")
        << QList<int>{2} << QList<int>{14} << 0 << false;
    QTest::newRow("and is painted once its frame has passed")
        << QList<int>{2} << QList<int>{14} << 1 << true;
    QTest::newRow("changes within a frame, painted together")
        << QList<int>{2, 5, 9} << QList<int>{3, 17, 6} << 1 << true;
    QTest::newRow("a change undone within the frame paints nothing")
        << QList<int>{2, 5} << QList<int>{14, 10} << 1 << false;
    QTest::newRow("undone by a later one")
        << QList<int>{2, 5, 9} << QList<int>{14, 3, 10} << 1 << false;
  }
  void reportsReachTheWindowWithinAFrame() {
    QFETCH(QList<int>, times);
    QFETCH(QList<int>, values);
    QFETCH(int, at);
    QFETCH(bool, painted);
    ThrottledPanel t;
    QVERIFY(t.start());
    const QImage before = t.shown();
    PaintCounter sliderPaints(t.s), displayPaints(t.d);
    const qint64 lastPaint = t.nowMs;
    for (int i = 0; i < times.size(); ++i) {
      t.nowMs = lastPaint + times[i];
      t.f.ShowSliderValue(kParameter, values[i]);
      // Whatever is on the screen, the text and the value are the report's at once.
      const wire::Parameter& p = *wire::byNumber(kParameter);
      QCOMPARE(t.d->text(), wire::displayText(p, values[i]));
      QCOMPARE(t.s->value(), wire::readingFromValue(p, t.s->minimum(), t.s->maximum(), values[i]));
      t.pass();
    }
    t.nowMs = lastPaint + times.last() + at * t.frameMs();
    if (at > 0) t.nowMs = std::max(t.nowMs, lastPaint + t.frameMs());
    t.pass();
    QCOMPARE(sliderPaints.count > 0, painted);
    QCOMPARE(displayPaints.count > 0, painted);
    const QImage shown = t.shown();
    if (!painted) QCOMPARE(shown, before);
    // Unless the change still waits for its frame, the window shows it all.
    if (painted || values.last() == 10) QCOMPARE(shown, t.drawnAfresh());
  }

  // A change that waits is painted by the throttle's own timer when nothing else wakes
  // the program, a frame after it.
  void theTimerPaintsWhatWaitsAtTheLatest() {
    ThrottledPanel t;
    QVERIFY(t.start());
    PaintCounter displayPaints(t.d);
    t.holdBackAChange();
    QCOMPARE(displayPaints.count, 0);
    auto* deadline = t.throttle->findChild<QTimer*>(QStringLiteral("RepaintDeadline"));
    QVERIFY(deadline);
    QVERIFY(deadline->isActive());
    QVERIFY(deadline->remainingTime() <= t.frameMs());
    QVERIFY(QMetaObject::invokeMethod(deadline, "timeout"));
    QVERIFY(displayPaints.count > 0);
    QVERIFY(!deadline->isActive());
    QCOMPARE(t.shown(), t.drawnAfresh());
  }

  // Part of a control repainted for a reason of its own while a change waits (the
  // pointer over the slider's thumb, the focus), and painted before the throttle's
  // turn, shows the change there; undone, or kept, the window must end up whole.
  void aPartialRepaintWhileAChangeWaits_data() {
    QTest::addColumn<bool>("undone");
    QTest::newRow("the change kept") << false;
    QTest::newRow("the change undone") << true;
  }
  void aPartialRepaintWhileAChangeWaits() {
    QFETCH(bool, undone);
    ThrottledPanel t;
    QVERIFY(t.start());
    t.nowMs += 2;
    t.f.ShowSliderValue(kParameter, 0);  // the thumb from the middle to the bottom
    t.pass();
    t.s->update(QRect(0, t.s->height() / 2, t.s->width(), t.s->height() / 2));
    t.d->update(QRect(t.d->width() / 2, 0, t.d->width() / 2, t.d->height()));
    // The window system has the window drawn before the throttle's turn comes: Qt
    // paints what is marked, at once.
    QExposeEvent expose(QRegion(QRect(QPoint(), t.f.size())));
    QCoreApplication::sendEvent(t.f.windowHandle(), &expose);
    if (undone) {
      t.nowMs += 2;
      t.f.ShowSliderValue(kParameter, 10);
    }
    t.nowMs += t.frameMs();
    t.pass();
    QCoreApplication::sendPostedEvents();  // what the partial repaint marked
    t.nowMs += t.frameMs();
    t.pass();
    const QImage shown = t.shown();
    QCOMPARE(shown, t.drawnAfresh());
  }

  // Without its throttle the window paints as Qt does: nothing that waited is lost.
  void whatWaitsIsPaintedWhenTheThrottleGoes() {
    ThrottledPanel t;
    QVERIFY(t.start());
    PaintCounter displayPaints(t.d);
    t.holdBackAChange();
    QCOMPARE(displayPaints.count, 0);
    delete t.throttle;
    QCoreApplication::sendPostedEvents();
    QVERIFY(displayPaints.count > 0);
    QCOMPARE(t.shown(), t.drawnAfresh());
    // And a change is then painted at once.
    displayPaints.count = 0;
    t.f.ShowSliderValue(kParameter, 5);
    QCoreApplication::sendPostedEvents();
    QVERIFY(displayPaints.count > 0);
  }
};

QTEST_MAIN(RepaintThrottleTest)
#include "test_repaint_throttle.moc"
