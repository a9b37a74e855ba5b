// The window as it is drawn, offline at its defaults, compared with reference pictures
// in Chinese and in English, and at 2 device pixels to a pixel; the pictures the panel
// draws itself are drawn at the screen's density, not enlarged.
//
// CTest runs this with fixed fonts (tests/fonts.conf.in) at the scales 1, 2 and 1.5.
// After an intended change of the window, `tools/screenshot.sh --update` draws the
// references anew (ZQ_UPDATE_PICTURES=1); look at them before committing them.
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QMenuBar>
#include <QStyleFactory>
#include <QtTest>

#include "support/panel_fixture.h"
#include "ui/pictures.h"
#include "ui/window_layout.h"

namespace {

// A pixel differs when one of its channels is off by more than this: anti-aliasing
// that lands a little differently passes, a wrong colour does not.
constexpr int kChannelTolerance = 16;
// And a picture passes with at most this many differing pixels per logical pixel area
// unit (scaled by the density): less than one shifted caption letter.
constexpr int kDifferingPixels = 12;

bool updating() { return qEnvironmentVariableIsSet("ZQ_UPDATE_PICTURES"); }

QString pictureName(bool english, qreal scale) {
  const QString language = english ? QStringLiteral("en") : QStringLiteral("zh");
  if (qFuzzyCompare(scale, 1.0)) return QStringLiteral("window-%1.png").arg(language);
  return QStringLiteral("window-%1@%2x.png").arg(language).arg(scale);
}

// The window shown and active, with no control holding the focus (its frame would
// depend on what was clicked last).
QImage render(Form1& f) {
  f.show();
  if (!QTest::qWaitForWindowActive(&f)) return {};
  if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
  return f.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

struct Comparison {
  int differing = 0;
  QRect where;
  QImage picture;  // the reference greyed, with the differing pixels in red
};

Comparison compare(const QImage& actual, const QImage& reference) {
  Comparison c;
  c.picture = QImage(reference.size(), QImage::Format_RGB32);
  for (int y = 0; y < reference.height(); ++y) {
    for (int x = 0; x < reference.width(); ++x) {
      const QRgb a = actual.pixel(x, y);
      const QRgb r = reference.pixel(x, y);
      const int d = std::max({std::abs(qRed(a) - qRed(r)), std::abs(qGreen(a) - qGreen(r)),
                              std::abs(qBlue(a) - qBlue(r))});
      if (d > kChannelTolerance) {
        ++c.differing;
        c.where |= QRect(x, y, 1, 1);
        c.picture.setPixel(x, y, qRgb(255, 0, 0));
      } else {
        const int grey = 128 + qGray(r) / 2;
        c.picture.setPixel(x, y, qRgb(grey, grey, grey));
      }
    }
  }
  return c;
}

}  // namespace

class WindowPictures : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(QApplication::style()->standardPalette());
    // The fonts the references were drawn with; any other would change every caption.
    const QString cjk = QFontInfo(ui::captionFont(9.75, false)).family();
    QVERIFY2(cjk == QLatin1String("WenQuanYi Micro Hei"),
             qPrintable(QStringLiteral("captions drawn in %1: run through CTest, which fixes "
                                       "the fonts, with fonts-wqy-microhei installed")
                            .arg(cjk)));
    // Each face the window draws with must be there itself: for a missing one Qt makes
    // a stand-in (a slant for an oblique) that changes the picture a little, which would
    // fail the comparison without saying why, or pass into references drawn anew.
    struct Face {
      const char* family;
      const char* style;
      const char* package;
    };
    static const Face kFaces[] = {
        {"WenQuanYi Micro Hei", "Regular", "fonts-wqy-microhei"},
        {"DejaVu Sans", "Book", "fonts-dejavu-core"},
        {"DejaVu Sans", "Bold Oblique", "fonts-dejavu-extra"},  // the logo
    };
    QStringList missing;
    for (const Face& face : kFaces) {
      if (!QFontDatabase::styles(QLatin1String(face.family)).contains(QLatin1String(face.style)))
        missing << QStringLiteral("%1 %2 (%3)").arg(face.family, face.style, face.package);
    }
    QVERIFY2(missing.isEmpty(),
             qPrintable(QStringLiteral("font faces missing: %1; install them (tools/deps.sh test)")
                            .arg(missing.join(QStringLiteral(", ")))));
  }

  void windowLooksAsItsReference_data() {
    QTest::addColumn<bool>("english");
    QTest::newRow("Chinese") << false;
    QTest::newRow("English") << true;
  }
  void windowLooksAsItsReference() {
    QFETCH(bool, english);
    const qreal scale = qApp->devicePixelRatio();
    // One reference at a high density is enough; at 1.5 only the sizes are checked.
    if (!qFuzzyCompare(scale, 1.0) && (english || !qFuzzyCompare(scale, 2.0)))
      QSKIP("no reference picture at this density and language");
    const QString name = pictureName(english, scale);
    const QString referencePath = QStringLiteral(ZQ_TEST_DATA "/") + name;

    PanelFixture p(false);
    if (english) p.f().ChineseEnglishSwitch();
    const QImage actual = render(p.f());
    QVERIFY(!actual.isNull());
    QCOMPARE(actual.size(), (QSizeF(p.f().size()) * scale).toSize());

    if (updating()) {
      QVERIFY(actual.save(referencePath));
      qInfo("wrote %s", qPrintable(referencePath));
      return;
    }
    const QImage reference = QImage(referencePath).convertToFormat(QImage::Format_RGB32);
    QVERIFY2(!reference.isNull(), qPrintable(QStringLiteral("no reference ") + referencePath));
    const QString base = QStringLiteral(ZQ_TEST_OUTPUT "/") + name.chopped(4);
    if (actual.size() != reference.size()) {
      actual.save(base + QStringLiteral(".actual.png"));
      QCOMPARE(actual.size(), reference.size());
    }
    const Comparison c = compare(actual, reference);
    if (c.differing > kDifferingPixels * scale * scale) {
      actual.save(base + QStringLiteral(".actual.png"));
      c.picture.save(base + QStringLiteral(".diff.png"));
      QFAIL(qPrintable(QStringLiteral("%1 pixels differ from %2, within x %3..%4, y %5..%6; "
                                      "see %7.diff.png and %7.actual.png")
                           .arg(c.differing)
                           .arg(name)
                           .arg(c.where.left())
                           .arg(c.where.right())
                           .arg(c.where.top())
                           .arg(c.where.bottom())
                           .arg(base)));
    }
  }

  // At any density the window is that many device pixels larger, and the pictures the
  // panel draws (the centre key's two, the logo, the icon) have a device pixel for every
  // device pixel they cover.
  void picturesAreDrawnAtTheDensity() {
    const qreal scale = qApp->devicePixelRatio();
    PanelFixture p(false);
    Form1& f = p.f();
    const QImage window = render(f);
    QCOMPARE(window.size(), (QSizeF(1010, 615 + f.menuBar()->height()) * scale).toSize());

    const QSize device = (QSizeF(46, 22) * scale).toSize();
    for (const QPixmap& picture : f.imageList1()) {
      QCOMPARE(picture.deviceIndependentSize(), QSizeF(46, 22));
      QCOMPARE(picture.size(), device);
    }
    QCOMPARE(buttons(f, "MusicPitch")[5]->iconSize(), QSize(46, 22));
    const QPixmap shown = buttons(f, "MusicPitch")[5]->icon().pixmap(QSize(46, 22), scale);
    QCOMPARE(shown.size(), device);

    auto* logo = f.findChild<QLabel*>(QStringLiteral("Image1"));
    QVERIFY(logo);
    QCOMPARE(logo->pixmap().deviceIndependentSize(), QSizeF(182, 42));
    QCOMPARE(logo->pixmap().size(), (QSizeF(182, 42) * scale).toSize());

    const QIcon icon = ui::windowIcon();
    QCOMPARE(icon.pixmap(QSize(32, 32), scale).size(), (QSizeF(32, 32) * scale).toSize());
    QVERIFY(icon.availableSizes().contains(QSize(64, 64)));
  }

  // The logo is a picture the build drew for each model (at 1.5 scaled from a denser
  // one): each model's has its name in it, not the clear picture of a model not drawn.
  void eachModelHasItsLogo() {
    const qreal scale = qApp->devicePixelRatio();
    QImage previous;
    for (const char* model : {"ZQ-5100", "ZQ-4"}) {
      const QImage logo = ui::logoPicture(QLatin1String(model)).toImage();
      QCOMPARE(logo.size(), (QSizeF(182, 42) * scale).toSize());
      int opaque = 0;
      for (int y = 0; y < logo.height(); ++y)
        for (int x = 0; x < logo.width(); ++x) opaque += qAlpha(logo.pixel(x, y)) == 255;
      QVERIFY2(opaque > logo.width() * logo.height() / 20, model);
      QVERIFY(logo != previous);
      previous = logo;
    }
  }
};

QTEST_MAIN(WindowPictures)
#include "test_window_pictures.moc"
