// The panel on a real serial line: a pseudo-terminal pair made here, the slave end
// opened by the panel through QSerialPort (named by ZQ_PANEL_PORTS) and the running
// 1 ms timer, the master end played by a scripted processor. Every wait is bounded.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QtTest>
#include <cerrno>
#include <functional>
#include <memory>

#include "link/frame.h"
#include "link/texts.h"
#include "panel/form1.h"
#include "platform/port_map.h"
#include "platform/qt_serial_port.h"
#include "support/controls.h"
#include "support/fake_dialogs.h"
#include "support/wait_for.h"

namespace {

constexpr int kWaitMsecs = 5000;
const QByteArray kConnect = QByteArray::fromHex("AA000253");
const QByteArray kGoOffline = QByteArray::fromHex("AA000055");

QByteArray report(int code, int value) { return wire::frameBytes(code + 1, value); }

bool waitFor(const std::function<bool()>& done, int msecs = kWaitMsecs) {
  return waitInEventLoop(done, msecs);
}

// Answers like the processor: 0xAA for every command frame; after a connect, a report
// frame by frame, each sent once the panel has answered the one before; and, while
// idle, a harmless frame now and then that keeps the panel's watchdog alive.
class ScriptedProcessor : public QObject {
 public:
  ScriptedProcessor(int master, QList<QByteArray> reportFrames)
      : master_(master),
        report_(std::move(reportFrames)),
        notifier_(master, QSocketNotifier::Read) {
    connect(&notifier_, &QSocketNotifier::activated, this, [this] { readLine(); });
    connect(&pace_, &QTimer::timeout, this, [this] { step(); });
    pace_.start(20);
  }

  QList<QByteArray> commands;  // command frames from the panel, in order
  QByteArray received;         // every byte read from the line
  bool reportDone() const { return next_ >= report_.size(); }

 private:
  void readLine() {
    char bytes[256];
    for (;;) {
      const ssize_t n = ::read(master_, bytes, sizeof bytes);
      if (n <= 0) {
        if (n == 0 || errno != EAGAIN) notifier_.setEnabled(false);
        break;
      }
      received.append(bytes, n);
      buffer_.append(bytes, n);
    }
    while (!buffer_.isEmpty()) {
      if (wire::isWellFormed(buffer_)) {
        const QByteArray command = buffer_.left(4);
        buffer_.remove(0, 4);
        commands << command;
        if (command != kGoOffline) write(QByteArray(1, '\xAA'));
        if (command == kConnect) {
          next_ = 0;
          lastSent_.start();  // give the panel time to take the acknowledgement
        }
        continue;
      }
      if (awaitingReply_) {  // the panel's one reply byte to our last frame
        awaitingReply_ = false;
        if (inReport_ && buffer_[0] == '\xAA') ++next_;
        buffer_.remove(0, 1);
        continue;
      }
      if (buffer_.size() < 4 && buffer_[0] == '\xAA') break;  // a frame still arriving
      buffer_.remove(0, 1);
    }
  }

  void step() {
    if (lastSent_.isValid() && lastSent_.elapsed() < 20) return;
    if (awaitingReply_ && lastSent_.elapsed() < 200) return;
    awaitingReply_ = false;  // an answer that never came: the frame was discarded
    inReport_ = !reportDone();
    if (inReport_) {
      send(report_[next_]);
    } else if (!lastSent_.isValid() || lastSent_.elapsed() >= 100) {
      send(report(0, 2));
    }
  }

  void send(const QByteArray& frame) {
    write(frame);
    awaitingReply_ = true;
    lastSent_.start();
  }

  void write(const QByteArray& bytes) {
    if (::write(master_, bytes.constData(), bytes.size()) != bytes.size())
      notifier_.setEnabled(false);
  }

  int master_;
  QList<QByteArray> report_;
  qsizetype next_ = 0x7FFFFFFF;  // no report until a connect
  bool awaitingReply_ = false;
  bool inReport_ = false;
  QElapsedTimer lastSent_;
  QByteArray buffer_;
  QSocketNotifier notifier_;
  QTimer pace_;
};

// Runs `first` once, when the system reports bytes waiting on the slave end `device`
// and before the serial port reads them.
class SlaveReadiness : public QObject {
 public:
  SlaveReadiness(QString device, std::function<void()> first)
      : device_(std::move(device)), first_(std::move(first)) {}
  bool fired = false;

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* notifier = qobject_cast<QSocketNotifier*>(watched);
    if (fired || event->type() != QEvent::SockAct || !notifier ||
        notifier->type() != QSocketNotifier::Read)
      return false;
    const char* name = ::ttyname(static_cast<int>(notifier->socket()));
    if (!name || QString::fromLocal8Bit(name) != device_) return false;
    fired = true;
    first_();
    return false;
  }

 private:
  QString device_;
  std::function<void()> first_;
};

}  // namespace

class SerialLineTest : public QObject {
  Q_OBJECT

 private:
  int master_ = -1;
  int slave_ = -1;
  QString device_;
  std::unique_ptr<platform::QtSerialPort> port_;
  platform::FakeDialogs dialogs_;
  std::unique_ptr<Form1> form_;
  std::unique_ptr<ScriptedProcessor> peer_;
  int quits_ = 0;

  const QList<QByteArray> reportFrames_{report(1, 40), report(25, 15), report(8, 2),
                                        report(34, 12)};

  void closeLine() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    master_ = slave_ = -1;
  }

 private slots:
  void init() {
    char name[128] = {};
    termios raw{};
    cfmakeraw(&raw);
    QVERIFY(::openpty(&master_, &slave_, name, &raw, nullptr) == 0);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    device_ = QString::fromLocal8Bit(name);
    qputenv("ZQ_PANEL_PORTS", device_.toLocal8Bit());
    port_ = std::make_unique<platform::QtSerialPort>(platform::PortMap::fromEnvironment());
    dialogs_.messages.clear();
    quits_ = 0;
    form_ = std::make_unique<Form1>(*port_, dialogs_);
    form_->setQuitProgram([this] { ++quits_; });
    peer_ = std::make_unique<ScriptedProcessor>(master_, reportFrames_);
    form_->startRunTimer();
    form_->FormLoad();
    QCOMPARE(control<platform::PortComboBox>(*form_, "ComSelect")->currentText(),
             QStringLiteral("COM 1"));
    QCOMPARE(control<platform::PortComboBox>(*form_, "ComSelect")
                 ->itemData(0, Qt::ToolTipRole)
                 .toString(),
             device_);
    QVERIFY(port_->isOpen());
  }

  void cleanup() {
    form_.reset();
    peer_.reset();
    port_.reset();
    closeLine();
  }

  void connectFollowMoveAndExit() {
    Form1& f = *form_;
    f.MenuConnectClick();
    QVERIFY(waitFor([&] { return f.Connected(); }));
    QCOMPARE(control<QLabel>(f, "StatusDisplay")->text(), ui::texts::kStatusConnected.in(true));
    QCOMPARE(display(f, 2)->text(), QStringLiteral("40"));
    QCOMPARE(display(f, 26)->text(), QStringLiteral("+5dB"));
    QCOMPARE(Form1::SelectedIndex(buttons(f, "MusicVocal")), 2);
    QCOMPARE(display(f, 35)->text(), QStringLiteral("+2dB"));
    QCOMPARE(peer_->commands.first(), kConnect);

    // The user moves MusicEQ100Hz one step down: 15 becomes 14.
    slider(f, 26)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(display(f, 26)->text(), QStringLiteral("+4dB"));
    const QByteArray move = wire::frameBytes(26, 14);
    QVERIFY(waitFor([&] { return peer_->commands.contains(move); }));
    QVERIFY(waitFor([&] { return !f.link().CommandInFlight(); }));
    // The processor's idle frames keep the watchdog alive well past its 500 ticks.
    QVERIFY(!waitFor([&] { return !f.Connected(); }, 1500));
    QVERIFY(dialogs_.messages.isEmpty());

    f.MenuExitClick();
    QCOMPARE(quits_, 1);
    // Already on the line when exit returns, without the event loop running again:
    // the program ends right after this.
    pollfd readable{master_, POLLIN, 0};
    QCOMPARE(::poll(&readable, 1, 1000), 1);
    char bytes[64];
    const ssize_t n = ::read(master_, bytes, sizeof bytes);
    QVERIFY(n >= 4);
    QVERIFY(QByteArray(bytes, n).endsWith(kGoOffline));
  }

  // A write hands the frame to the line at once, as the processor's serial port does:
  // a send that first empties the transmit buffer (two slider moves and going offline
  // in a row) must not drop a frame that was only queued inside the program.
  void aWriteReachesTheLineAtOnce() {
    port_->write(kGoOffline);
    pollfd readable{master_, POLLIN, 0};
    QCOMPARE(::poll(&readable, 1, 1000), 1);
    char bytes[64];
    QCOMPARE(QByteArray(bytes, static_cast<int>(::read(master_, bytes, sizeof bytes))), kGoOffline);
  }

  // Two slider moves and going offline, without the event loop running in between:
  // each send empties the transmit buffer first, and none of the frames may be lost.
  void framesSentBackToBackAllArrive() {
    Form1& f = *form_;
    f.MenuConnectClick();
    QVERIFY(waitFor([&] { return f.Connected(); }));
    peer_.reset();  // nobody reads the line now
    char stale[256];
    while (::read(master_, stale, sizeof stale) > 0) {
    }
    f.ShowSliderValue(26, 11);
    f.SliderScroll(26);
    f.ShowSliderValue(27, 12);
    f.SliderScroll(27);
    f.MenuOfflineClick();
    const QByteArray expected = wire::frameBytes(26, 11) + wire::frameBytes(27, 12) + kGoOffline;
    QByteArray got;
    pollfd readable{master_, POLLIN, 0};
    while (got.size() < expected.size() && ::poll(&readable, 1, 1000) == 1) {
      char bytes[64];
      const ssize_t n = ::read(master_, bytes, sizeof bytes);
      if (n <= 0) break;
      got.append(bytes, static_cast<int>(n));
    }
    QCOMPARE(got.toHex(' '), expected.toHex(' '));
  }

  // The tick empties the receive buffer whenever it sends. When it runs after the
  // system has said that bytes are waiting and before Qt has read them (both due in
  // one pass of the event loop: a key press or the tick first, the line after), the
  // read finds nothing, and Qt reports an error named after whatever errno an earlier
  // call left: EAGAIN (a non-blocking read of another descriptor) makes it a resource
  // error, after which Qt stops reading; anything else a read error. Neither is a lost
  // device: the port stays open and goes on receiving.
  void inputEmptiedBetweenReadinessAndReadKeepsTheLine_data() {
    QTest::addColumn<int>("leftOverErrno");
    QTest::newRow("EAGAIN left over") << EAGAIN;
    QTest::newRow("ENOTTY left over") << ENOTTY;
  }
  void inputEmptiedBetweenReadinessAndReadKeepsTheLine() {
    QFETCH(int, leftOverErrno);
    form_.reset();  // the port alone, with nobody else reading it
    peer_.reset();
    SlaveReadiness emptyFirst(device_, [&] {
      port_->discardInput();
      errno = leftOverErrno;
    });
    qApp->installEventFilter(&emptyFirst);
    QCOMPARE(::write(master_, "\xAA", 1), 1);
    QVERIFY(waitFor([&] { return emptyFirst.fired; }));
    qApp->removeEventFilter(&emptyFirst);
    QVERIFY(port_->isOpen());

    const QByteArray frame = report(25, 15);
    QCOMPARE(::write(master_, frame.constData(), frame.size()), frame.size());
    QVERIFY(waitFor([&] { return port_->inBufferCount() == frame.size(); }, 1000));
    QCOMPARE(port_->readAll().toHex(' '), frame.toHex(' '));
  }

  // The far end goes away under a live link: the port is closed on the first error,
  // the watchdog ends the link, and exit then writes nothing.
  void vanishingLine() {
    Form1& f = *form_;
    f.MenuConnectClick();
    QVERIFY(waitFor([&] { return f.Connected(); }));
    peer_.reset();
    closeLine();
    QVERIFY(waitFor([&] { return !port_->isOpen(); }));
    QVERIFY(waitFor([&] { return !f.Connected(); }));
    QCOMPARE(dialogs_.texts(), QStringList{ui::texts::kOffline.in(true)});
    QVERIFY(f.WindowEnabled());
    f.MenuExitClick();
    QCOMPARE(quits_, 1);
  }
};

QTEST_MAIN(SerialLineTest)
#include "test_serial_line.moc"
