// The panel connected to zq-vproc, which acknowledges every command at once: how long
// a connect (the processor's report, one frame after each reply: 31 frames from the
// ZQ-5100) and the bulk download of a loaded preset (one frame per acknowledgement)
// take in ticks, against
// the protocol's floor (3 ticks per report frame, 1 per download frame), and how soon
// the first download frame leaves after the load: with the window shown (every control
// repainted disabled) and, for reference in the same run, hidden. Ticks are counted as
// the milliseconds that pass, which the tick driver keeps them equal to.
// Run: QT_QPA_PLATFORM=offscreen build/release/bench/bench_download [repeats]
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "bench_support.h"
#include "panel/form1.h"
#include "platform/port_map.h"
#include "platform/qt_serial_port.h"
#include "support/controls.h"
#include "support/fake_dialogs.h"

namespace {

void runLoop(int msecs) {
  QEventLoop loop;
  QTimer::singleShot(msecs, &loop, &QEventLoop::quit);
  loop.exec();
}

bool waitFor(const std::function<bool()>& done, int msecs) {
  QElapsedTimer waited;
  waited.start();
  while (!done() && waited.elapsed() < msecs) {
    QEventLoop loop;
    QTimer::singleShot(1, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return done();
}

// Notes when the first command frame goes out, and counts the frames the panel sends
// and the reply bytes it answers the processor's frames with: the frames counted are
// those that passed, whatever the processor's model reports.
class WatchedPort : public platform::QtSerialPort {
 public:
  using QtSerialPort::QtSerialPort;
  qint64 firstFrameNs = -1;
  QElapsedTimer clock;
  int frames = 0;
  int replies = 0;
  void write(const QByteArray& bytes) override {
    if (bytes.size() == 4 && firstFrameNs < 0 && clock.isValid())
      firstFrameNs = clock.nsecsElapsed();
    if (bytes.size() == 4) ++frames;
    if (bytes.size() == 1) ++replies;
    QtSerialPort::write(bytes);
  }
};

// Ticks are real milliseconds now: the time a run took, in ms, is its count of ticks.
QElapsedTimer gClock;
int64_t ticks(Form1&) { return gClock.elapsed(); }

}  // namespace

int main(int argc, char** argv) {
  bench::offscreenUnlessAsked();
  QApplication app(argc, argv);
  gClock.start();
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  QTemporaryDir dir;
  const QString device = dir.filePath(QStringLiteral("ttyZQ"));
  QProcess vproc;
  vproc.start(QStringLiteral(ZQ_VPROC_PATH),
              {QStringLiteral("--link"), device, QStringLiteral("--quiet")});
  if (!vproc.waitForStarted(5000) || !waitFor([&] { return QFileInfo::exists(device); }, 5000))
    return 2;

  WatchedPort port(platform::PortMap::fromList(device));
  platform::FakeDialogs dialogs;
  Form1 form(port, dialogs);
  bench::startWindow(form);

  std::printf("%-34s %10s %10s %12s %14s\n", "", "ticks", "frames", "ticks/frame", "/ floor");
  for (int i = 0; i < repeats; ++i) {
    // Connect: the acknowledgement, 25 ms until the processor starts its report, then
    // its frames, one reply each.
    const int64_t t0 = ticks(form);
    const int repliesBefore = port.replies;
    form.MenuConnectClick();
    if (!waitFor([&] { return form.Connected(); }, 10000)) return 3;
    const double reportTicks = static_cast<double>(ticks(form) - t0 - 25);
    const int reported = port.replies - repliesBefore;
    std::printf("%-34s %10.0f %10d %12.2f %14.3f\n", "connect (report after 25 ms)", reportTicks,
                reported, reportTicks / reported, reportTicks / reported / 3);
    for (bool shown : {true, false}) {
      form.setVisible(shown);
      runLoop(50);
      dialogs.openAnswers << QStringLiteral(ZQ_TEST_DATA "/varied.dat");
      port.firstFrameNs = -1;
      port.clock.start();
      const int64_t l0 = ticks(form);
      const int framesBefore = port.frames;
      form.MenuOpenFileClick();
      if (!waitFor([&] { return form.WindowEnabled(); }, 10000)) return 4;
      const double loadTicks = static_cast<double>(ticks(form) - l0);
      const int sent = port.frames - framesBefore;
      std::printf("%-34s %10.0f %10d %12.2f %14.3f   first frame after %.2f ms\n",
                  shown ? "download, window shown" : "download, window hidden (ref.)", loadTicks,
                  sent, loadTicks / sent, loadTicks / sent, port.firstFrameNs / 1e6);
    }
    form.setVisible(true);
    form.MenuOfflineClick();
    runLoop(100);
  }
  form.MenuExitClick();
  vproc.terminate();
  vproc.waitForFinished(3000);
  return 0;
}
