// The window as it is drawn: its fixed size, controls that do not get in each
// other's way, the hidden flag, the centre key's picture, the status colours.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QMenuBar>
#include <QStyleFactory>
#include <QtTest>

#include "support/panel_fixture.h"
#include "ui/layout_table.h"

namespace {

bool takesInput(QWidget* w) {
  return qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractSlider*>(w) ||
         qobject_cast<QComboBox*>(w) || qobject_cast<platform::SpinButton*>(w);
}

QList<QWidget*> panelChildren(Form1& f) {
  return f.Panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

bool isRed(QRgb c) { return qRed(c) > 220 && qGreen(c) < 40 && qBlue(c) < 40; }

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
    QCOMPARE(f.Panel->size(), QSize(1010, 615));
    QCOMPARE(f.minimumSize(), f.maximumSize());
    QCOMPARE(f.size(), f.minimumSize());
    // The menu bar sits above the client area, which fills the rest exactly.
    QCOMPARE(f.Panel->geometry(), QRect(0, f.menuBar()->geometry().bottom() + 1, 1010, 615));
    QCOMPARE(f.height(), f.menuBar()->height() + 615);
    // Minimise, but no maximise.
    QVERIFY(f.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
    // The language switch does not change the menu bar's height.
    f.ChineseEnglishSwitch();
    QCOMPARE(f.Panel->geometry().top(), f.menuBar()->geometry().bottom() + 1);
    QCOMPARE(f.Panel->size(), QSize(1010, 615));
  }

  void everyRowOfTheLayoutHasItsWidget() {
    PanelFixture p(false);
    for (const ui::LayoutItem& item : ui::layoutItems()) {
      const QString name = QString::fromLatin1(item.name);
      QWidget* w = p.f().Panel->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
      QVERIFY2(w, item.name);
      QCOMPARE(w->geometry(), ui::pixelRect(item));
      if (name.startsWith(QLatin1String("Label")))
        QVERIFY2(p.f().Labels.value(name) == w, item.name);
    }
  }

  void everythingLiesInsideTheClientArea() {
    PanelFixture p(false);
    const QRect client = p.f().Panel->rect();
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

  void loadFileIsNeverShown() {
    PanelFixture p(false);
    Form1& f = p.f();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QVERIFY(f.Panel->isVisible());
    QVERIFY(!f.LoadFile->isVisible());
    p.makeConnected();
    f.SetWindowEnabled(false);
    f.SetWindowEnabled(true);
    f.ChineseEnglishSwitch();
    QVERIFY(f.LoadFile->isChecked());
    QVERIFY(!f.LoadFile->isVisible());
    f.OffLineStatus();
    QVERIFY(!f.LoadFile->isVisible());
  }

  void centreKeyShowsAPictureAndNoCaption() {
    PanelFixture p(false);
    Form1& f = p.f();
    for (int language = 0; language < 2; ++language) {
      for (int key : {5, 0, 5}) {
        f.MarkPitch(key);
        QVERIFY(f.MusicPitch[5]->text().isEmpty());
        QVERIFY(!f.MusicPitch[5]->icon().isNull());
        QCOMPARE(f.MusicPitch[5]->pictureKey(), key == 5 ? 2 : 1);
      }
      f.ChineseEnglishSwitch();
    }
  }

  // The captions' font has the glyphs of the Chinese captions themselves, so none
  // shows as empty boxes.
  void chineseCaptionsHaveGlyphs() {
    PanelFixture p(false);
    for (QLabel* label : p.f().Labels) {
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
    f.SaveMode->setBackColor(platform::kBlinkGreen);
    const struct {
      platform::ColorButton* button;
      QColor colour;
    } cases[] = {{f.MusicSelect[4], platform::kSelectionRed},
                 {f.SaveMode, platform::kBlinkGreen},
                 {f.MusicSelect[0], platform::buttonFace()}};
    for (const auto& c : cases) {
      const QImage picture = c.button->grab().toImage();
      const QColor edge(picture.pixel(3, picture.height() / 2));
      if (c.colour == platform::buttonFace())
        QVERIFY2(!isRed(edge.rgb()), qPrintable(c.button->objectName()));
      else
        QCOMPARE(edge, c.colour);
    }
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
    QLabel* box = f.Labels.value(QStringLiteral("Label1"));
    QVERIFY(box);
    QVERIFY(box->geometry().contains(f.StatusDisplay->geometry()));

    const QImage picture = f.Panel->grab().toImage();
    const QRect status = f.StatusDisplay->geometry();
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
