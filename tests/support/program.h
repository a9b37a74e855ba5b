#pragma once
// One of the project's programs run beside a test or a benchmark: what it prints on
// standard output is kept, a line can be typed on its standard input, and it is ended
// (SIGTERM, then SIGKILL) when the object goes.
#include <QProcess>
#include <QRegularExpression>

#include "support/wait_for.h"

struct Program {
  static constexpr int kWaitMs = 15000;
  QProcess process;
  QByteArray out;
  Program(const QString& path, const QStringList& arguments) {
    QObject::connect(&process, &QProcess::readyReadStandardOutput,
                     [this] { out += process.readAllStandardOutput(); });
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(path, arguments);
  }
  ~Program() {
    process.terminate();
    if (!process.waitForFinished(5000)) process.kill();
  }
  void type(const QByteArray& command) {
    process.write(command + '\n');
    process.waitForBytesWritten(kWaitMs);
  }
  // The first capture of `re` in what it printed, once printed.
  QString line(const QRegularExpression& re) {
    waitInEventLoop([&] { return re.match(QString::fromUtf8(out)).hasMatch(); }, kWaitMs);
    return re.match(QString::fromUtf8(out)).captured(1);
  }
};
