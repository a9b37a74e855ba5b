#pragma once
// A QtTest program that CTest runs in parts side by side, for a program whose tests
// wait for real programs on real lines: with ZQ_TEST_PART=K/N in its environment it
// runs only every Nth of its test cases (a function, or one row of a function's data),
// from the Kth (counted from 0) on. Without it, or with test functions named on its
// command line, it runs as any other.
#include <QApplication>
#include <QProcess>
#include <QtTest>

namespace test {

// Every test case as QtTest names it on a command line: "function" or "function:row".
// The program asks itself (-datatags), so that the rows are those of its own tables.
inline QStringList testCases() {
  QProcess self;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("ZQ_TEST_PART"));
  self.setProcessEnvironment(environment);
  self.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-datatags")});
  if (!self.waitForFinished(60000) || self.exitCode() != 0) return {};
  QStringList cases;
  // "Class function" or "Class function row with blanks".
  for (const QString& line : QString::fromUtf8(self.readAllStandardOutput()).split('\n')) {
    const QStringList words = line.split(QLatin1Char(' '));
    if (words.size() < 2) continue;
    const QString row = words.mid(2).join(QLatin1Char(' '));
    cases << (row.isEmpty() ? words[1] : words[1] + QLatin1Char(':') + row);
  }
  return cases;
}

inline int execPart(QObject& tests, int argc, char** argv) {
  const QByteArray part = qgetenv("ZQ_TEST_PART");
  const qsizetype slash = part.indexOf('/');
  bool kOk = false, nOk = false;
  const int k = part.left(slash).toInt(&kOk);
  const int n = part.mid(slash + 1).toInt(&nOk);
  if (argc > 1 || slash < 0 || !kOk || !nOk || n < 1 || k < 0 || k >= n)
    return QTest::qExec(&tests, argc, argv);
  const QStringList cases = testCases();
  if (cases.isEmpty()) {
    qWarning("cannot list the test cases: running them all");
    return QTest::qExec(&tests, argc, argv);
  }
  QStringList arguments{QString::fromLocal8Bit(argv[0])};
  for (qsizetype i = k; i < cases.size(); i += n) arguments << cases[i];
  if (arguments.size() == 1) return 0;  // more parts than test cases
  return QTest::qExec(&tests, arguments);
}

}  // namespace test

// QTEST_MAIN, for a program run in parts.
#define ZQ_TEST_MAIN_IN_PARTS(TestObject)     \
  int main(int argc, char** argv) {           \
    QApplication app(argc, argv);             \
    app.setAttribute(Qt::AA_Use96Dpi, true);  \
    TestObject tests;                         \
    QTEST_SET_MAIN_SOURCE_PATH                \
    return test::execPart(tests, argc, argv); \
  }
