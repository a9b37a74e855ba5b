#pragma once
// The project's programs (and the tools beside them: a broker, a device server) as a
// test or a benchmark runs them. A Program runs beside the test: what it prints is kept
// as it comes (while the event loop runs, or a wait of its own), a line can be typed on
// its standard input, and it is ended (SIGTERM, then SIGKILL) when the object goes.
// run() runs one to its end, as a script does.
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include "support/wait_for.h"

namespace test {

constexpr int kProgramWaitMs = 15000;  // only against a hang

// How a Program is started.
struct ProgramOptions {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Where its standard error goes; empty: kept in `err`. A program that logs every
  // frame sends its log away when the test waits outside the event loop for long
  // (a full pipe would hold the program up).
  QString errorFile{};
};

class Program {
 public:
  using Options = ProgramOptions;
  QProcess process;
  QByteArray out, err;

  Program(const QString& path, const QStringList& arguments, const Options& options = {}) {
    QObject::connect(&process, &QProcess::readyReadStandardOutput,
                     [this] { out += process.readAllStandardOutput(); });
    if (options.errorFile.isEmpty())
      QObject::connect(&process, &QProcess::readyReadStandardError,
                       [this] { err += process.readAllStandardError(); });
    else
      process.setStandardErrorFile(options.errorFile);
    process.setProcessEnvironment(options.environment);
    process.start(path, arguments);
  }
  ~Program() { end(); }
  void end() {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
      process.kill();
      process.waitForFinished(5000);
    }
  }
  bool running() const { return process.state() != QProcess::NotRunning; }

  // Whether standard output and error hold `text` (so many times).
  bool printed(const QByteArray& text, qsizetype times = 1) const {
    return out.count(text) + err.count(text) >= times;
  }
  // Waits until they do, or the program has ended.
  bool waitFor(const QByteArray& text, qsizetype times = 1) {
    waitInEventLoop([&] { return printed(text, times) || !running(); }, kProgramWaitMs);
    return printed(text, times);
  }
  // The first line of standard output, once printed (empty if it ended without one).
  QString firstLine() {
    waitInEventLoop([&] { return out.contains('\n') || !running(); }, kProgramWaitMs);
    return out.contains('\n') ? QString::fromUtf8(out.left(out.indexOf('\n'))) : QString();
  }
  // The first capture of `re` in its standard output, once printed.
  QString line(const QRegularExpression& re) {
    waitInEventLoop([&] { return re.match(QString::fromUtf8(out)).hasMatch() || !running(); },
                    kProgramWaitMs);
    return re.match(QString::fromUtf8(out)).captured(1);
  }
  void type(const QByteArray& command) {
    process.write(command + '\n');
    process.waitForBytesWritten(kProgramWaitMs);
  }
  // Types `command`; what it prints on standard output from then on, once that holds
  // the whole line with `until`.
  QByteArray ask(const QByteArray& command, const QByteArray& until) {
    out.clear();
    type(command);
    const auto answered = [&] {
      const qsizetype at = out.indexOf(until);
      return at >= 0 && out.indexOf('\n', at) >= 0;
    };
    waitInEventLoop([&] { return answered() || !running(); }, kProgramWaitMs);
    return out;
  }
};

// One run to its end. status -1: it did not end in time; -2: it crashed.
struct Result {
  int status = -1;
  QString out;
  QString err;
};

inline Result run(const QString& path, const QStringList& arguments, const QProcessEnvironment& env,
                  int msecs, const QByteArray& input = {}) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(path, arguments);
  if (!input.isEmpty()) p.write(input);
  p.closeWriteChannel();
  Result r;
  if (!p.waitForFinished(msecs)) {
    p.kill();
    p.waitForFinished();
    r.err = QFileInfo(path).fileName() + QStringLiteral(" did not end");
    return r;
  }
  r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

}  // namespace test
