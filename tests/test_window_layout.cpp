// The window as it is drawn: its fixed size, controls that do not get in each
// other's way, the hidden flag, the centre key's picture, the status colours.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QMenuBar>
#include <QScreen>
#include <QStyleFactory>
#include <QtTest>

#include "support/paint_counter.h"
#include "support/panel_fixture.h"
#include "ui/window_place.h"

namespace {

bool takesInput(QWidget* w) {
  return qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractSlider*>(w) ||
         qobject_cast<QComboBox*>(w) || qobject_cast<platform::SpinButton*>(w);
}

// The client area: the panel the controls stand on, inside the window's scroll area.
QWidget* clientArea(Form1& f) { return control<QWidget>(f, "ClientArea"); }

QList<QWidget*> panelChildren(Form1& f) {
  return clientArea(f)->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

bool isRed(QRgb c) { return qRed(c) > 220 && qGreen(c) < 40 && qBlue(c) < 40; }

// Counts the requests for a new layout a widget gets.
class LayoutRequests : public QObject {
 public:
  explicit LayoutRequests(QWidget* w) { w->installEventFilter(this); }
  int count = 0;
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::LayoutRequest) ++count;
    return false;
  }
};

}  // namespace

class WindowLayout : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

  void fixedWindowOfTheClientAreaUnderTheMenu() {
    PanelFixture p(false);
    Form1& f = p.f();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QCOMPARE(f.centralWidget()->size(), QSize(1010, 615));
    QCOMPARE(f.minimumSize(), f.maximumSize());
    QCOMPARE(f.size(), f.minimumSize());
    // The menu bar sits above the client area, which fills the rest exactly.
    QCOMPARE(f.centralWidget()->geometry(),
             QRect(0, f.menuBar()->geometry().bottom() + 1, 1010, 615));
    QCOMPARE(f.height(), f.menuBar()->height() + 615);
    // Minimise, but no maximise.
    QVERIFY(f.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
    // The language switch does not change the menu bar's height.
    f.ChineseEnglishSwitch();
    QCOMPARE(f.centralWidget()->geometry().top(), f.menuBar()->geometry().bottom() + 1);
    QCOMPARE(f.centralWidget()->size(), QSize(1010, 615));
  }

  // A handful of controls from each band, as the form gives them: left, top, width and
  // height in twips (15 to a pixel), the caption font's size and weight, the design
  // caption of a static label.
  void controlsStandWhereTheFormPutsThem() {
    PanelFixture p(false);
    const struct {
      const char* name;
      int left, top, width, height;
      double points;  // 0: not checked
      bool bold;
      const char* caption;  // nullptr: not checked
    } rows[] = {
        {"Label100", 210, 240, 1365, 315, 11.25, true, " 音乐输入："},
        {"MusicSelect(4)", 1500, 180, 735, 375, 9.75, true, nullptr},
        {"Label200", 6480, 270, 1755, 315, 11.25, true, " 消歌声模式："},
        {"MusicPitch(0)", 1500, 750, 735, 375, 12, true, nullptr},
        {"MusicPitch(5)", 6300, 750, 735, 375, 9.75, true, nullptr},
        {"Label47", 12000, 90, 3075, 1095, 0, false, nullptr},
        {"Image1", 12210, 330, 2730, 630, 0, false, nullptr},
        {"MusicEQ100HzDisplay", 330, 1680, 645, 255, 9.75, false, nullptr},
        {"MusicEQ100Hz", 330, 1980, 645, 2595, 0, false, nullptr},
        {"Label501", 4860, 2040, 195, 255, 11.25, true, "L"},
        {"MaxMicVolumeDisplay", 8070, 2010, 735, 405, 15.75, true, nullptr},
        {"MaxMicVolume", 8790, 2010, 375, 435, 0, false, nullptr},
        {"Label505", 8040, 2490, 1095, 255, 11.25, false, "最大音乐"},
        {"Mute", 8040, 3330, 1095, 315, 11.25, true, nullptr},
        {"SurroundMode2", 8190, 4380, 795, 375, 10.5, false, nullptr},
        {"MusicVolume", 11010, 1980, 645, 2595, 0, false, nullptr},
        {"Label1602", 10830, 4620, 975, 255, 9.75, false, "音乐音量"},
        {"Label703", 14040, 4620, 975, 255, 9.75, false, "环绕音量"},
        {"Label801", 150, 8310, 975, 255, 9.75, false, "100Hz"},
        {"Label902", 5850, 8280, 1065, 255, 9.75, false, "演唱超低量"},
        {"FeedbackMode(0)", 7050, 5340, 855, 405, 12, true, nullptr},
        {"FeedbackMode(3)", 7050, 7830, 855, 405, 14.25, true, nullptr},
        {"EffectLevel", 14220, 5670, 645, 2595, 0, false, nullptr},
        {"Label1007", 14070, 8310, 975, 255, 9.75, false, "效果电平"},
        {"RunMode(4)", 6090, 8700, 975, 315, 9.75, true, nullptr},
        {"ComSelect", 10080, 8700, 1245, 330, 10.5, true, nullptr},
        {"Label1", 11670, 8580, 3405, 555, 0, false, nullptr},
        {"StatusDisplay", 11730, 8700, 3315, 345, 14.25, true, nullptr},
    };
    for (const auto& r : rows) {
      auto* w = clientArea(p.f())->findChild<QWidget*>(QString::fromLatin1(r.name),
                                                       Qt::FindDirectChildrenOnly);
      QVERIFY2(w, r.name);
      QCOMPARE(w->geometry(), QRect(r.left / 15, r.top / 15, r.width / 15, r.height / 15));
      if (r.points > 0) {
        QCOMPARE(w->font().pointSizeF(), r.points);
        QCOMPARE(w->font().bold(), r.bold);
      }
      if (r.caption) QCOMPARE(qobject_cast<QLabel*>(w)->text(), QString::fromUtf8(r.caption));
    }
  }

  // The colours of the panel, its boxes, lines and displays, read off the drawn window.
  void coloursAreAsGiven() {
    PanelFixture p(false);
    const QImage picture = clientArea(p.f())->grab().toImage();
    const struct {
      const char* what;
      int x, y;  // pixels
      QColor colour;
    } points[] = {
        {"the window's black margin", 2, 2, QColor(0, 0, 0)},
        {"the teal panel, between two sliders", 73, 200, QColor(0, 128, 128)},
        {"the panel's border, highlight text", 60 / 15 + 1, 3000 / 15, QColor(255, 255, 255)},
        {"Line3, white", 1000 / 15, 4890 / 15, QColor(255, 255, 255)},
        {"Line11, silver", 1000 / 15, 1200 / 15, QColor(192, 192, 192)},
        {"Line13, silver", 9510 / 15, 3000 / 15, QColor(192, 192, 192)},
        {"the grey box behind the logo", 12000 / 15 + 3, 90 / 15 + 3, QColor(209, 211, 210)},
        {"the green box behind the status", 11670 / 15 + 3, 9135 / 15 - 3, QColor(0, 192, 0)},
        {"a blue display", 9810 / 15 + 3, 1680 / 15 + 3, QColor(0, 0, 255)},
    };
    for (const auto& pt : points)
      QVERIFY2(QColor(picture.pixel(pt.x, pt.y)) == pt.colour,
               qPrintable(QStringLiteral("%1 at %2,%3 is %4")
                              .arg(QLatin1String(pt.what))
                              .arg(pt.x)
                              .arg(pt.y)
                              .arg(QColor(picture.pixel(pt.x, pt.y)).name())));
  }

  void everythingLiesInsideTheClientArea() {
    PanelFixture p(false);
    const QRect client = clientArea(p.f())->rect();
    for (QWidget* w : panelChildren(p.f()))
      QVERIFY2(client.contains(w->geometry()), qPrintable(w->objectName()));
  }

  void noTwoInputControlsOverlap() {
    PanelFixture p(false);
    QList<QWidget*> inputs;
    for (QWidget* w : panelChildren(p.f()))
      if (takesInput(w)) inputs << w;
    QVERIFY(inputs.size() >= 60);
    for (int i = 0; i < inputs.size(); ++i) {
      for (int j = i + 1; j < inputs.size(); ++j) {
        const QRect common = inputs[i]->geometry() & inputs[j]->geometry();
        if (common.isEmpty()) continue;
        const QStringList pair{inputs[i]->objectName(), inputs[j]->objectName()};
        // The two surround options are drawn sharing one pixel row; the lower one
        // lies on top there.
        const bool surroundRow = pair.contains(QLatin1String("SurroundMode1")) &&
                                 pair.contains(QLatin1String("SurroundMode2")) &&
                                 common.height() == 1;
        QVERIFY2(surroundRow, qPrintable(pair.join(QLatin1String(" overlaps "))));
      }
    }
  }

  // A disabled window is not repainted until it is enabled again (then 2 ms later,
  // so that the tick goes first) or for at most 100 ms. Whatever was waiting to be
  // painted when the hold began, the window then goes on showing every change.
  void theWindowRepaintsAfterBeingDisabled_data() {
    QTest::addColumn<bool>("changeJustBefore");
    QTest::newRow("nothing waiting") << false;
    QTest::newRow("a change waiting to be painted") << true;
  }
  void theWindowRepaintsAfterBeingDisabled() {
    QFETCH(bool, changeJustBefore);
    PanelFixture p(false);
    Form1& f = p.f();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    auto* hold = f.findChild<QTimer*>(QStringLiteral("RepaintHold"));
    QVERIFY(hold);
    PaintCounter painted(display(f, 26));
    for (int round = 0; round < 3; ++round) {
      if (changeJustBefore) f.ShowSliderValue(26, 3 + round);
      f.SetWindowEnabled(false);
      QVERIFY(hold->isActive());
      QVERIFY(hold->remainingTime() > 50 && hold->remainingTime() <= 100);
      QCoreApplication::sendPostedEvents();
      painted.count = 0;
      f.ShowSliderValue(26, 8 + round);
      QCoreApplication::sendPostedEvents();
      QCOMPARE(painted.count, 0);
      f.SetWindowEnabled(true);
      QVERIFY(hold->isActive() && hold->remainingTime() <= 2);
      f.SetWindowEnabled(false);  // at once disabled again: the hold starts afresh
      QVERIFY(hold->remainingTime() > 50);
      f.SetWindowEnabled(true);
      hold->stop();
      f.endRepaintHold();  // what the hold's timer runs
      QCoreApplication::sendPostedEvents();
      QVERIFY(painted.count > 0);  // the change made during the hold
      painted.count = 0;
      f.ShowSliderValue(26, 12 + round);
      QCoreApplication::sendPostedEvents();
      QVERIFY2(painted.count > 0, qPrintable(QStringLiteral("round %1").arg(round)));
    }
  }

  // A slider whose value changes repaints only the strip between the thumb's two
  // places, and the window then shows exactly what a repaint of the whole slider
  // shows.
  void aSliderRepaintsOnlyWhatItsMoveChanged_data() {
    QTest::addColumn<int>("parameter");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("one step down") << 26 << 10 << 11;
    QTest::newRow("one step up") << 26 << 10 << 9;
    QTest::newRow("top to bottom") << 26 << 0 << 20;
    QTest::newRow("bottom to top") << 26 << 20 << 0;
    QTest::newRow("crossover frequency") << 13 << 100 << 41;
    QTest::newRow("long echo delay") << 23 << 0 << 250;
  }
  void aSliderRepaintsOnlyWhatItsMoveChanged() {
    QFETCH(int, parameter);
    QFETCH(int, from);
    QFETCH(int, to);
    PanelFixture p(false);
    Form1& f = p.f();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QAbstractSlider* s = slider(f, parameter);
    s->setValue(from);
    f.repaint();
    PaintCounter painted(s);
    s->setValue(to);
    QVERIFY(QTest::qWaitFor([&] { return painted.count > 0; }, 500));
    if (std::abs(to - from) * 4 < s->maximum() - s->minimum())
      QVERIFY2(painted.lastRect.height() < s->height() / 2,
               qPrintable(QString::number(painted.lastRect.height())));
    // Against the whole window drawn afresh (a repaint of the window would leave the
    // opaque slider as it is).
    const auto rgb = [](const QImage& i) { return i.convertToFormat(QImage::Format_RGB32); };
    QCOMPARE(rgb(f.screen()->grabWindow(f.winId()).toImage()), rgb(f.grab().toImage()));
  }

  // A display shows a text it has shown before from a picture of it: the pixels are
  // those of the text drawn afresh, also once the window is disabled (a dimmed text),
  // and a new text does not have the window laid out again.
  void aDisplayShowsATextAgainAsItDrewIt() {
    PanelFixture p(false);
    Form1& f = p.f();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    auto* display = control<QLabel>(f, "MusicEQ100HzDisplay");
    LayoutRequests layouts(clientArea(f));
    const auto shown = [&](const QString& text) {
      display->setText(text);
      f.repaint();
      const QImage picture = f.screen()->grabWindow(f.winId()).toImage();
      QCoreApplication::processEvents();  // the display keeps a picture of the text
      return picture;
    };
    const QString a = QStringLiteral("-10"), b = QStringLiteral("+4");
    const QImage drawn = shown(a);
    const QImage other = shown(b);
    QVERIFY(other != drawn);
    QCOMPARE(shown(a), drawn);
    QCOMPARE(shown(b), other);
    f.setEnabled(false);
    const QImage dimmed = shown(a);
    QVERIFY(dimmed != drawn);
    shown(b);
    QCOMPARE(shown(a), dimmed);
    QCOMPARE(layouts.count, 0);
  }

  void loadFileIsNeverShown() {
    PanelFixture p(false);
    Form1& f = p.f();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QVERIFY(clientArea(f)->isVisible());
    QVERIFY(!control<QCheckBox>(f, "LoadFile")->isVisible());
    p.makeConnected();
    f.SetWindowEnabled(false);
    f.SetWindowEnabled(true);
    f.ChineseEnglishSwitch();
    QVERIFY(control<QCheckBox>(f, "LoadFile")->isChecked());
    QVERIFY(!control<QCheckBox>(f, "LoadFile")->isVisible());
    f.OffLineStatus();
    QVERIFY(!control<QCheckBox>(f, "LoadFile")->isVisible());
  }

  void centreKeyShowsAPictureAndNoCaption() {
    PanelFixture p(false);
    Form1& f = p.f();
    for (int language = 0; language < 2; ++language) {
      for (int key : {5, 0, 5}) {
        f.MarkPitch(key);
        QVERIFY(buttons(f, "MusicPitch")[5]->text().isEmpty());
        QVERIFY(!buttons(f, "MusicPitch")[5]->icon().isNull());
        QCOMPARE(buttons(f, "MusicPitch")[5]->pictureKey(), key == 5 ? 2 : 1);
      }
      f.ChineseEnglishSwitch();
    }
  }

  // The captions' font has the glyphs of the Chinese captions themselves, so none
  // shows as empty boxes.
  void chineseCaptionsHaveGlyphs() {
    PanelFixture p(false);
    for (QLabel* label : captionLabels(p.f())) {
      const QFontMetrics metrics(label->font());
      for (QChar c : label->text()) {
        if (c.unicode() < 0x2E80) continue;
        QVERIFY2(metrics.inFont(c), qPrintable(label->objectName() + QLatin1Char(' ') + c));
      }
    }
  }

  // The style draws a chosen button in the selection red itself, not a lightened
  // shade, and the blink green likewise.
  void chosenButtonsShowTheirColour() {
    PanelFixture p(false);
    Form1& f = p.f();
    button(f, "SaveMode")->setBackColor(platform::kBlinkGreen);
    const struct {
      platform::ColorButton* button;
      QColor colour;
    } cases[] = {{buttons(f, "MusicSelect")[4], platform::kSelectionRed},
                 {button(f, "SaveMode"), platform::kBlinkGreen},
                 {buttons(f, "MusicSelect")[0], platform::buttonFace()}};
    for (const auto& c : cases) {
      const QImage picture = c.button->grab().toImage();
      const QColor edge(picture.pixel(3, picture.height() / 2));
      if (c.colour == platform::buttonFace())
        QVERIFY2(!isRed(edge.rgb()), qPrintable(c.button->objectName()));
      else
        QCOMPARE(edge, c.colour);
    }
  }

  // The window's first place on its screen: centred, but a window larger than the
  // screen keeps its menu bar and left edge on it (also on a second screen).
  void windowStartsOnItsScreen_data() {
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QPoint>("topLeft");
    QTest::newRow("fits") << QRect(0, 0, 1280, 900) << QSize(1010, 635) << QPoint(135, 132);
    QTest::newRow("fits, below a top panel")
        << QRect(0, 40, 1280, 860) << QSize(1010, 635) << QPoint(135, 152);
    QTest::newRow("too tall") << QRect(0, 0, 1366, 728) << QSize(1262, 794) << QPoint(52, 0);
    QTest::newRow("too wide and tall")
        << QRect(0, 0, 1280, 900) << QSize(1515, 953) << QPoint(0, 0);
    QTest::newRow("too large, second screen")
        << QRect(1920, 0, 1280, 900) << QSize(1515, 953) << QPoint(1920, 0);
  }

  void windowStartsOnItsScreen() {
    QFETCH(QRect, area);
    QFETCH(QSize, frame);
    QFETCH(QPoint, topLeft);
    QCOMPARE(ui::placeInArea(area, frame), topLeft);
  }

  // On a screen too small for it (1366 x 768 at a scale of 1.25 leaves some 1093 x 580)
  // the window is as large as the screen allows and every control can still be reached:
  // the client area scrolls to whatever the keyboard moves to. Where it fits, nothing
  // changes.
  void aScreenTooSmallScrollsTheClientArea_data() {
    QTest::addColumn<QRect>("area");
    QTest::addColumn<bool>("fits");
    QTest::newRow("fits") << QRect(0, 0, 1280, 900) << true;
    QTest::newRow("too low") << QRect(0, 0, 1093, 580) << false;
    QTest::newRow("too low and narrow") << QRect(0, 0, 800, 500) << false;
  }
  void aScreenTooSmallScrollsTheClientArea() {
    QFETCH(QRect, area);
    QFETCH(bool, fits);
    PanelFixture p(false);
    Form1& f = p.f();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    const QSize full = f.size();
    const QSize decoration = f.frameGeometry().size() - f.size();
    ui::fitWindowToArea(f, area);
    // The frame as large as the area allows, the window never larger than it was.
    QCOMPARE(f.frameGeometry().size(), (full + decoration).boundedTo(area.size()));
    QCOMPARE(f.minimumSize() == f.maximumSize(), fits);
    auto* scroll = qobject_cast<QAbstractScrollArea*>(f.centralWidget());
    QVERIFY(scroll);
    const QRect viewport = scroll->viewport()->rect();
    if (fits) {
      QCOMPARE(f.size(), full);
      QCOMPARE(viewport.size(), clientArea(f)->size());
      QCOMPARE(clientArea(f)->pos(), QPoint(0, 0));
      return;
    }
    int reached = 0;
    for (QWidget* w : panelChildren(f)) {
      if (!takesInput(w) || !w->isVisible() || !w->isEnabled()) continue;
      w->setFocus(Qt::TabFocusReason);
      const QRect seen(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
      QVERIFY2(viewport.contains(seen), qPrintable(w->objectName()));
      ++reached;
    }
    QVERIFY(reached > 50);
    // Back on a screen that holds it, it is its old fixed self.
    ui::fitWindowToArea(f, QRect(0, 0, 1920, 1080));
    QCOMPARE(f.size(), full);
    QCOMPARE(f.minimumSize(), f.maximumSize());
  }

  void statusIsRedOnTheGreenBox_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<bool>("connected");
    QTest::newRow("Chinese, offline") << false << false;
    QTest::newRow("Chinese, connected") << false << true;
    QTest::newRow("English, offline") << true << false;
    QTest::newRow("English, connected") << true << true;
  }
  void statusIsRedOnTheGreenBox() {
    QFETCH(bool, english);
    QFETCH(bool, connected);
    PanelFixture p(false);
    Form1& f = p.f();
    if (connected) {
      p.makeConnected();
      f.DisplayConnect();
    }
    if (english) f.ChineseEnglishSwitch();
    QLabel* box = control<QLabel>(f, QStringLiteral("Label1"));
    QVERIFY(box);
    QVERIFY(box->geometry().contains(control<QLabel>(f, "StatusDisplay")->geometry()));

    const QImage picture = clientArea(f)->grab().toImage();
    const QRect status = control<QLabel>(f, "StatusDisplay")->geometry();
    int red = 0;
    for (int y = status.top(); y <= status.bottom(); ++y)
      for (int x = status.left(); x <= status.right(); ++x)
        if (isRed(picture.pixel(x, y))) ++red;
    QVERIFY2(red > 30, qPrintable(QString::number(red)));
    // Around the text the green box shows.
    QCOMPARE(QColor(picture.pixel(status.left() + 1, status.top() + 1)), QColor(0, 192, 0));
    QCOMPARE(QColor(picture.pixel(box->geometry().left() + 3, box->geometry().bottom() - 3)),
             QColor(0, 192, 0));
  }
};

QTEST_MAIN(WindowLayout)
#include "test_window_layout.moc"
