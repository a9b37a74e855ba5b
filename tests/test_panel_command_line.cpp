// The panel's program as a user starts it from a terminal: its options answer with or
// without a desktop, and without one the program says so and ends instead of aborting.
#include <QtTest>

#include "support/program.h"

using test::Result;

namespace {

constexpr int kProcessMsecs = 30000;  // only against a hang: every case ends by itself

// Without a display the window system plugin has nowhere to go; with the headless
// platform it has.
QProcessEnvironment environment(bool display) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    env.remove(QString::fromLatin1(name));
  }
  if (display) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  return env;
}

Result zqPanel(const QStringList& arguments, bool display) {
  return test::run(QStringLiteral(ZQ_PANEL_PATH), arguments, environment(display), kProcessMsecs);
}

}  // namespace

class TestPanelCommandLine : public QObject {
  Q_OBJECT

 private slots:
  void answersWithAndWithoutADisplay_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("display");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");  // a piece of standard output
    QTest::addColumn<QString>("err");  // a piece of standard error

    const QString usage = QStringLiteral("--trace");
    const QString version = QStringLiteral("zq-panel " ZQ_VERSION);
    for (const bool display : {false, true}) {
      const char* where = display ? "headless" : "no display";
      QTest::addRow("--help, %s", where)
          << QStringList{"--help"} << display << 0 << usage << QString();
      QTest::addRow("-h, %s", where) << QStringList{"-h"} << display << 0 << usage << QString();
      QTest::addRow("--version, %s", where)
          << QStringList{"--version"} << display << 0 << version << QString();
      QTest::addRow("unknown option, %s", where) << QStringList{"--no-such-option"} << display << 1
                                                 << QString() << QStringLiteral("no-such-option");
    }
    QTest::newRow("no option, no display")
        << QStringList{} << false << 1 << QString() << QStringLiteral("no desktop display");
  }

  void answersWithAndWithoutADisplay() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, display);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Result r = zqPanel(arguments, display);
    const QString seen =
        QStringLiteral("status %1\nout: %2\nerr: %3").arg(r.status).arg(r.out, r.err);
    QVERIFY2(r.status == status, qPrintable(seen));
    QVERIFY2(r.out.contains(out), qPrintable(seen));
    QVERIFY2(r.err.contains(err), qPrintable(seen));
  }
};

QTEST_GUILESS_MAIN(TestPanelCommandLine)
#include "test_panel_command_line.moc"
