#pragma once
// One run of zq-ctl as a script runs it: the arguments, an environment, what it reads
// on its standard input; its exit status and what it printed. ZQ_CTL_PATH is the
// program the test target was built with.
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct Result {
  int status = -1;  // -1: it did not end in time; -2: it crashed
  QString out;
  QString err;
};

inline Result runZqCtl(const QStringList& arguments, const QProcessEnvironment& env, int msecs,
                       const QByteArray& input = {}) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(ZQ_CTL_PATH), arguments);
  if (!input.isEmpty()) p.write(input);
  p.closeWriteChannel();
  Result r;
  if (!p.waitForFinished(msecs)) {
    p.kill();
    p.waitForFinished();
    r.err = QStringLiteral("zq-ctl did not end");
    return r;
  }
  r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}
