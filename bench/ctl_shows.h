#pragma once
// The wall time of `zq-ctl -p ADDRESS show`, `count` times (a run that fails is left
// out); ZQ_CTL_PATH names the program.
#include <QElapsedTimer>
#include <QProcess>
#include <vector>

namespace bench {

inline std::vector<double> ctlShows(const QString& address, int count) {
  std::vector<double> ms;
  for (int i = 0; i < count; ++i) {
    QProcess ctl;
    QElapsedTimer clock;
    clock.start();
    ctl.start(QStringLiteral(ZQ_CTL_PATH), {QStringLiteral("--hub"), QStringLiteral("none"),
                                            QStringLiteral("-p"), address, QStringLiteral("show")});
    if (!ctl.waitForFinished(10000) || ctl.exitCode() != 0) continue;
    ms.push_back(clock.nsecsElapsed() / 1e6);
  }
  return ms;
}

}  // namespace bench
