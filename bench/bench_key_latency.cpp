// A key press on a slider to the frame's bytes on the far end of a pseudo-terminal,
// through the X server: the key is pressed with the XTEST extension, as a keyboard
// would, so the server, the window's X connection and its event thread are part of
// the time. The panel and the reference, a bare QSlider that writes a frame on every
// move, run in processes of their own; this program plays the far end of each line
// and presses the keys, in blocks of moves on one window and then the other (each
// block begins by giving the window the keyboard focus and letting it repaint), each
// move 10..30 ms after the last.
// The far end of the panel's line is a processor at the line's speed (115200 baud: a
// byte takes 87 us, a frame 0.35 ms, after which it is written whole). It answers the connect with
// a report of 31 frames, as the ZQ-5100 does, each sent after the panel's reply to the one before;
// the connect is given in milliseconds per report frame against the floor of 3 ticks
// and the frame's and the reply's time on the line.
// Run on a real X server:
//   XDG_RUNTIME_DIR=/tmp/xdg xvfb-run -a build/release/bench/bench_key_latency [moves]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QApplication>
#include <QProcess>
#include <QSlider>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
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
#include "widgets/repaint_throttle.h"

namespace {

constexpr int64_t kByteNs = 86'806;  // 10 bits at 115200 baud
constexpr int kReportFrames = 31;    // the ZQ-5100's report of its settings
constexpr int kAckToReportMs = 25;   // the processor's pause before its report
constexpr int kBlock = 25;           // moves on one window before the other's turn

// The far end of a line: notes when each command frame arrives; as the processor it
// also acknowledges each, answers a connect with the report and sends a heartbeat
// every 100 ms, writing at the line's speed.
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
    stop_ = true;
    thread_.join();
    ::close(master_);
    ::close(slave_);
  }
  QString device;
  std::atomic<int> frames{0};
  std::atomic<int64_t> lastArrivalNs{0};
  std::atomic<int64_t> reportStartNs{0}, reportEndNs{0};

 private:
  // Writes the bytes once the line would have carried them all: a byte takes 87 us, and
  // the line is busy until the last one has gone. (Written whole, at the last byte's
  // time: a thread writing byte by byte, preempted on a loaded machine, would leave
  // gaps inside a frame that a UART never leaves.)
  void send(const QByteArray& bytes) {
    const int64_t done = std::max(platform::monotonicNowNs(), lineFreeNs_) + bytes.size() * kByteNs;
    const int64_t now = platform::monotonicNowNs();
    if (done > now) std::this_thread::sleep_for(std::chrono::nanoseconds(done - now));
    (void)!::write(master_, bytes.constData(), bytes.size());
    lineFreeNs_ = done;
  }
  void sendReportFrame() {
    // The last frame carries wire code 34 (parameter 35); the others change nothing
    // the moves touch.
    send(wire::frameBytes(reportLeft_ == 1 ? 35 : 30, 10));
    awaitingReply_ = true;
  }
  void run() {
    QByteArray buffer;
    int64_t lastBeat = platform::monotonicNowNs();
    int64_t reportDueNs = 0;
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 1) > 0) {
        char bytes[64];
        const ssize_t n = ::read(master_, bytes, sizeof bytes);
        const int64_t at = platform::monotonicNowNs();
        if (n > 0) buffer.append(bytes, n);
        for (;;) {
          if (reportLeft_ > 0 && awaitingReply_ && !buffer.isEmpty()) {
            // The panel's reply to the last report frame: the next goes at once.
            buffer.remove(0, 1);
            awaitingReply_ = false;
            if (--reportLeft_ == 0)
              reportEndNs = at;
            else
              sendReportFrame();
          } else if (buffer.size() >= 4 && wire::isWellFormed(buffer.left(4))) {
            const QByteArray frame = buffer.left(4);
            buffer.remove(0, 4);
            lastArrivalNs = at;
            ++frames;
            if (!processor_) continue;
            send(QByteArray(1, '\xAA'));
            if (frame == wire::frameBytes(1, 2)) reportDueNs = at + kAckToReportMs * 1'000'000LL;
          } else if (!buffer.isEmpty() &&
                     (static_cast<uint8_t>(buffer[0]) != 0xAA || buffer.size() >= 4)) {
            buffer.remove(0, 1);  // a reply byte, or noise
          } else {
            break;  // a frame still arriving
          }
        }
      }
      const int64_t now = platform::monotonicNowNs();
      if (reportDueNs && now >= reportDueNs) {
        reportDueNs = 0;
        reportLeft_ = kReportFrames;
        reportStartNs = now;
        reportEndNs = 0;
        sendReportFrame();
      }
      if (processor_ && reportLeft_ == 0 && !reportDueNs && now - lastBeat > 100'000'000) {
        send(wire::frameBytes(1, 2));
        lastBeat = now;
      }
    }
  }
  bool processor_;
  int reportLeft_ = 0;
  bool awaitingReply_ = false;
  int64_t lineFreeNs_ = 0;
  int master_ = -1, slave_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The panel as the program runs it, connected, its slider MusicEQ100Hz with the focus;
// prints its window's X id once ready.
int panelChild(const QString& device) {
  platform::QtSerialPort port(platform::PortMap::fromList(device));
  platform::FakeDialogs dialogs;
  Form1 form(port, dialogs);
  new platform::RepaintThrottle(&form);
  bench::startWindow(form);
  form.MenuConnectClick();
  QTimer poll;
  int polls = 0;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!form.Connected()) {
      // A connect whose report lost a frame on a loaded machine is tried again, as a
      // user would.
      if (++polls % 100 == 0 && form.link().state().TxParam == 0) form.MenuConnectClick();
      return;
    }
    poll.stop();
    ::slider(form, 26)->setFocus();
    std::printf("%llu\n", static_cast<unsigned long long>(form.winId()));
    std::fflush(stdout);
  });
  poll.start(20);
  return QApplication::exec();
}

// The reference: a bare slider that writes a frame to its line on every move.
int referenceChild(const QString& device) {
  const int fd = ::open(qPrintable(device), O_RDWR | O_NOCTTY);
  QSlider slider(Qt::Vertical);
  slider.setRange(0, 20);
  slider.setValue(10);
  QObject::connect(&slider, &QSlider::valueChanged, [&](int v) {
    const QByteArray f = wire::frameBytes(26, 20 - v);
    (void)!::write(fd, f.constData(), f.size());
  });
  slider.show();
  slider.setFocus();
  std::printf("%llu\n", static_cast<unsigned long long>(slider.winId()));
  std::fflush(stdout);
  return QApplication::exec();
}

// Keys pressed through the X server's XTEST extension (its FakeInput request).
class Keyboard {
 public:
  Keyboard() {
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    xcb_query_extension_reply_t* ext =
        xcb_query_extension_reply(c_, xcb_query_extension(c_, 5, "XTEST"), nullptr);
    const bool present = ext && ext->present;
    std::free(ext);
    if (!present) return;
    up_ = keycode(0xff52);  // XK_Up
    down_ = keycode(0xff54);
    ok_ = up_ && down_;
  }
  ~Keyboard() { xcb_disconnect(c_); }
  bool ok() const { return ok_; }
  void focus(xcb_window_t window) {
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    xcb_flush(c_);
  }
  void key(bool up, bool press) {
    fakeInput(press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, up ? up_ : down_);
    xcb_flush(c_);
  }

 private:
  xcb_keycode_t keycode(uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, count), nullptr);
    if (!map) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    xcb_keycode_t found = 0;
    for (int i = 0; i < count * map->keysyms_per_keycode && !found; ++i)
      if (syms[i] == keysym) found = setup->min_keycode + i / map->keysyms_per_keycode;
    std::free(map);
    return found;
  }
  void fakeInput(uint8_t type, xcb_keycode_t detail) {
    // XTEST FakeInput: type, detail, time, root, root x and y, device (core keyboard).
    struct Request {
      uint8_t major, minor;
      uint16_t length;
      uint8_t type, detail, pad0[2];
      uint32_t time;
      xcb_window_t root;
      uint8_t pad1[8];
      int16_t rootX, rootY;
      uint8_t pad2[7];
      uint8_t device;
    } request{};
    static_assert(sizeof(Request) == 36);
    static xcb_extension_t xtest{"XTEST", 0};
    static const xcb_protocol_request_t protocol{2, &xtest, 2 /* FakeInput */, 1};
    request.type = type;
    request.detail = detail;
    request.root = root_;
    iovec parts[4];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    parts[3].iov_base = nullptr;
    parts[3].iov_len = 0;
    xcb_send_request(c_, 0, parts + 2, &protocol);
  }
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_keycode_t up_ = 0, down_ = 0;
  bool ok_ = false;
};

struct Result {
  double median = 0, p99 = 0, max = 0;
};

Result summary(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return {};
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.back()};
}

// Starts a child and reads its window's X id.
xcb_window_t startChild(QProcess& p, const char* role, const QString& device) {
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(role), device});
  if (!p.waitForStarted(5000)) return 0;
  while (!p.canReadLine())
    if (!p.waitForReadyRead(30000)) return 0;
  return static_cast<xcb_window_t>(p.readLine().trimmed().toULongLong());
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 3 && args[1] == QLatin1String("--panel")) return panelChild(args[2]);
  if (args.size() == 3 && args[1] == QLatin1String("--reference")) return referenceChild(args[2]);
  const int moves = args.size() > 1 ? std::max(kBlock, args[1].toInt()) : 300;
  Keyboard keyboard;
  if (QGuiApplication::platformName() != QLatin1String("xcb") || !keyboard.ok()) {
    std::fprintf(stderr, "needs an X server with XTEST: run under xvfb-run\n");
    return 2;
  }

  FarEnd processor(true), bare(false);
  QProcess panel, reference;
  const xcb_window_t panelWindow = startChild(panel, "--panel", processor.device);
  const xcb_window_t referenceWindow = startChild(reference, "--reference", bare.device);
  if (!panelWindow || !referenceWindow) return 3;
  const double reportMs = (processor.reportEndNs - processor.reportStartNs) / 1e6;

  std::vector<double> panelMs, referenceMs;
  int missing = 0;
  std::mt19937 rng(1);
  int movesOn[2] = {0, 0};  // up, down, up...: each thumb stays about the middle
  for (int done = 0; done < 2 * moves;) {
    const bool onPanel = (done / kBlock) % 2 == 0;
    FarEnd& end = onPanel ? processor : bare;
    keyboard.focus(onPanel ? panelWindow : referenceWindow);
    sleepMs(300);  // the window takes the focus and repaints
    for (int i = 0; i < kBlock; ++i, ++done) {
      const int before = end.frames;
      const int64_t pressed = platform::monotonicNowNs();
      const bool up = movesOn[onPanel ? 0 : 1]++ % 2 == 0;
      keyboard.key(up, true);
      while (end.frames == before && platform::monotonicNowNs() - pressed < 1'000'000'000)
        std::this_thread::sleep_for(std::chrono::microseconds(20));
      if (end.frames == before)
        ++missing;
      else
        (onPanel ? panelMs : referenceMs).push_back((end.lastArrivalNs - pressed) / 1e6);
      keyboard.key(up, false);
      sleepMs(std::uniform_int_distribution<int>(10, 30)(rng));
    }
  }
  panel.kill();
  reference.kill();
  panel.waitForFinished(2000);
  reference.waitForFinished(2000);

  const Result p = summary(panelMs), r = summary(referenceMs);
  std::printf("%d moves each; ms from the key press (XTEST) to the frame on the far end\n", moves);
  std::printf("%-30s %8s %8s %8s\n", "", "median", "p99", "max");
  std::printf("%-30s %8.3f %8.3f %8.3f\n", "reference: bare QSlider", r.median, r.p99, r.max);
  std::printf("%-30s %8.3f %8.3f %8.3f\n", "panel", p.median, p.p99, p.max);
  std::printf("%-30s %8.3f %8.3f\n", "panel / reference", p.median / r.median, p.p99 / r.p99);
  const double floorMs = 3 + 5 * kByteNs / 1e6;  // three ticks, the frame and the reply
  std::printf(
      "connect: a report of %d frames at line speed took %.2f ms: %.2f ms per frame, %.3f x "
      "the floor of %.2f ms\n",
      kReportFrames, reportMs, reportMs / kReportFrames, reportMs / kReportFrames / floorMs,
      floorMs);
  if (missing) {
    std::printf("%d frames missing: the figures above are not valid\n", missing);
    return 4;
  }
  return 0;
}
