#pragma once
// One run of zq-ctl as a script runs it: the arguments, an environment, what it reads
// on its standard input; its exit status and what it printed. ZQ_CTL_PATH is the
// program the test target was built with.
#include "support/program.h"

using test::Result;

inline Result runZqCtl(const QStringList& arguments, const QProcessEnvironment& env, int msecs,
                       const QByteArray& input = {}) {
  return test::run(QStringLiteral(ZQ_CTL_PATH), arguments, env, msecs, input);
}
