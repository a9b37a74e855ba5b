// A key press on a slider to the frame's bytes on the far end of a pseudo-terminal:
// the panel, connected to a processor played by a thread on the far end, against a
// reference in the same run, a bare QSlider that writes a frame to its own
// pseudo-terminal on every move. Key presses are posted to the event loop every
// 10..30 ms, so that they meet the panel ticking or asleep as they come.
// The connect comes first: the far end answers it with a report of 34 frames, each sent
// as soon as the panel's reply to the one before arrives, which gives the connect in
// ticks per report frame against the protocol's floor of 3.
// Run: QT_QPA_PLATFORM=offscreen build/release/bench/bench_key_latency [moves]
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QSlider>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "link/frame.h"
#include "panel/form1.h"
#include "platform/monotonic_timer.h"
#include "platform/port_map.h"
#include "platform/qt_serial_port.h"
#include "support/controls.h"
#include "support/fake_dialogs.h"

namespace {

// The far end: notes when each command frame arrives, acknowledges it, answers a
// connect with the last frame of a report, and sends a heartbeat every 100 ms.
class FarEnd {
 public:
  explicit FarEnd(bool processor) : processor_(processor) {
    termios raw{};
    cfmakeraw(&raw);
    char name[128] = {};
    openpty(&master_, &slave_, name, &raw, nullptr);
    device = QString::fromLocal8Bit(name);
    thread_ = std::thread([this] { run(); });
  }
  ~FarEnd() {
    stop();
    ::close(master_);
    ::close(slave_);
  }
  // Ends the thread; `arrivals` may be read after this.
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  QString device;
  int slave() const { return slave_; }
  std::vector<int64_t> arrivals;  // read by the main thread after stop
  std::atomic<int> frames{0};
  std::atomic<int64_t> reportStartNs{0}, reportEndNs{0};

 private:
  void send(const QByteArray& b) { (void)!::write(master_, b.constData(), b.size()); }
  void run() {
    QByteArray buffer;
    int64_t lastBeat = platform::monotonicNowNs();
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 5) > 0) {
        char bytes[64];
        const ssize_t n = ::read(master_, bytes, sizeof bytes);
        const int64_t at = platform::monotonicNowNs();
        if (n > 0) buffer.append(bytes, n);
        for (;;) {
          if (reportLeft_ > 0 && awaitingReply_ && !buffer.isEmpty()) {
            // The panel's reply to the last report frame: the next goes at once.
            buffer.remove(0, 1);
            awaitingReply_ = false;
            if (--reportLeft_ == 0) {
              reportEndNs = at;
            } else {
              send(wire::frameBytes(reportLeft_ == 1 ? 35 : 26, 10));  // the last is code 34
              awaitingReply_ = true;
            }
          } else if (buffer.size() >= 4 && wire::isWellFormed(buffer.left(4))) {
            const QByteArray frame = buffer.left(4);
            buffer.remove(0, 4);
            arrivals.push_back(at);
            ++frames;
            if (!processor_) continue;
            send(QByteArray(1, '\xAA'));
            if (frame == wire::frameBytes(1, 2)) {
              // A report of 34 frames, once the panel has taken the acknowledgement.
              std::this_thread::sleep_for(std::chrono::milliseconds(5));
              reportLeft_ = 34;
              reportStartNs = platform::monotonicNowNs();
              send(wire::frameBytes(26, 10));
              awaitingReply_ = true;
            }
          } else if (!buffer.isEmpty() &&
                     (static_cast<uint8_t>(buffer[0]) != 0xAA || buffer.size() >= 4)) {
            buffer.remove(0, 1);  // a reply byte, or noise
          } else {
            break;  // a frame still arriving
          }
        }
      }
      if (processor_ && reportLeft_ == 0 && platform::monotonicNowNs() - lastBeat > 100'000'000) {
        send(wire::frameBytes(1, 2));
        lastBeat = platform::monotonicNowNs();
      }
    }
  }
  bool processor_;
  int reportLeft_ = 0;
  bool awaitingReply_ = false;
  int master_ = -1, slave_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Result {
  double median = 0, p99 = 0, max = 0;
};

Result latencies(const std::vector<int64_t>& pressed, const std::vector<int64_t>& arrived) {
  std::vector<double> ms;
  for (size_t i = 0; i < std::min(pressed.size(), arrived.size()); ++i)
    ms.push_back((arrived[i] - pressed[i]) / 1e6);
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return {};
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.back()};
}

}  // namespace

int main(int argc, char** argv) {
  bench::offscreenUnlessAsked();
  QApplication app(argc, argv);
  const int moves = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;

  FarEnd processor(true), bare(false);
  platform::QtSerialPort port(platform::PortMap::fromList(processor.device));
  platform::FakeDialogs dialogs;
  Form1 form(port, dialogs);
  bench::startWindow(form);
  // The window's first paint (fonts, glyphs) takes tens of milliseconds once: it comes
  // before the connect, as it does for a user who clicks Connect in a window already up.
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  form.MenuConnectClick();
  waited.restart();
  // Connected once the panel has decoded the report's last frame; the report has ended
  // when the far end has the reply to it.
  while ((!form.Connected() || processor.reportEndNs == 0) && waited.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  if (!form.Connected()) return 3;
  const double reportMs = (processor.reportEndNs - processor.reportStartNs) / 1e6;
  platform::TipSlider* slider = ::slider(form, 26);

  // The reference: one slider, one frame per move.
  QSlider reference;
  reference.setRange(0, 20);
  reference.setValue(10);
  reference.show();
  QObject::connect(&reference, &QSlider::valueChanged, [&](int v) {
    const QByteArray f = wire::frameBytes(26, 20 - v);
    (void)!::write(bare.slave(), f.constData(), f.size());
  });

  const int panelBefore = processor.frames;
  std::vector<int64_t> pressedPanel, pressedRef;
  std::mt19937 rng(1);
  int done = 0;
  QEventLoop loop;
  QTimer pace;
  pace.setSingleShot(true);
  QObject::connect(&pace, &QTimer::timeout, [&] {
    const bool up = (done / 2) % 2 == 0;
    const auto key = up ? Qt::Key_Up : Qt::Key_Down;
    QWidget* target = done % 2 == 0 ? static_cast<QWidget*>(slider) : &reference;
    (done % 2 == 0 ? pressedPanel : pressedRef).push_back(platform::monotonicNowNs());
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    if (++done == 2 * moves) {
      QTimer::singleShot(200, &loop, &QEventLoop::quit);
      return;
    }
    pace.start(std::uniform_int_distribution<int>(10, 30)(rng));
  });
  pace.start(50);
  loop.exec();
  form.MenuExitClick();
  // The go-offline frame of the exit may or may not be among the arrivals, after the
  // moves.
  processor.stop();
  bare.stop();

  std::vector<int64_t> panelArrivals(processor.arrivals.begin() + panelBefore,
                                     processor.arrivals.end());
  // The panel's go-offline frame at exit is the last arrival; moves come before it.
  const Result p = latencies(pressedPanel, panelArrivals);
  const Result r = latencies(pressedRef, bare.arrivals);
  std::printf("%d moves each; ms from the posted key press to the frame on the far end\n", moves);
  std::printf("%-30s %8s %8s %8s\n", "", "median", "p99", "max");
  std::printf("%-30s %8.3f %8.3f %8.3f\n", "reference: bare QSlider", r.median, r.p99, r.max);
  std::printf("%-30s %8.3f %8.3f %8.3f\n", "panel", p.median, p.p99, p.max);
  std::printf("%-30s %8.3f %8.3f\n", "panel / reference", p.median / r.median, p.p99 / r.p99);
  std::printf(
      "connect: a report of 34 frames, each sent at once after the reply, took %.2f ms:"
      " %.2f ticks per frame, %.3f x the floor of 3\n",
      reportMs, reportMs / 34, reportMs / 34 / 3);
  std::printf("frames seen: panel %zu of %d, reference %zu of %d\n",
              std::min(panelArrivals.size(), static_cast<size_t>(moves)), moves,
              bare.arrivals.size(), moves);
  // Latencies pair the n-th press with the n-th arrival: with a frame missing they mean
  // nothing.
  if (panelArrivals.size() < static_cast<size_t>(moves) ||
      bare.arrivals.size() != static_cast<size_t>(moves)) {
    std::printf("a frame is missing: the figures above are not valid\n");
    return 4;
  }
  return 0;
}
