// The virtual processor: its device logic on a scripted line (time moved by hand), its
// stored-values file, and one run of the real program against a real panel.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "link/frame.h"
#include "panel/form1.h"
#include "platform/port_map.h"
#include "platform/qt_serial_port.h"
#include "support/controls.h"
#include "support/fake_dialogs.h"
#include "support/program.h"
#include "support/wait_for.h"
#include "vproc/console.h"
#include "vproc/faults.h"
#include "vproc/private_folder.h"
#include "vproc/processor.h"
#include "vproc/state_file.h"
#include "vproc/tcp_line.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;

QByteArray frame(int parameter, int value) { return wire::frameBytes(parameter, value); }
const QByteArray kAck("\xAA", 1);
const QByteArray kRefuse("\x55", 1);
const QByteArray kHeartbeat = frame(1, 2);

// What each model reports: the stereo ZQ-5100 has no centre or surround channels, so
// no centre volume (wire code 3), surround volume (4) or surround mode (10).
QSet<int> reportedCodes(wire::Model model) {
  QSet<int> codes;
  for (int code = 1; code <= 34; ++code)
    if (model == wire::Model::FiveChannel || (code != 3 && code != 4 && code != 10)) codes << code;
  return codes;
}

// The panel's side of the line, moved by hand one millisecond at a time.
struct Line {
  explicit Line(wire::Model model = wire::Model::Stereo)
      : device(vproc::factorySettings(), vproc::factoryEffectModes(), model) {}
  vproc::Processor device;
  vproc::Time now{0};

  QByteArray send(const QByteArray& bytes) {
    device.receive(bytes, now);
    return device.takeOutput();
  }
  // Lets `span` pass in steps of `step`; stops early at the first output.
  QByteArray wait(microseconds span, microseconds step = 1ms) {
    for (const vproc::Time end = now + span; now < end;) {
      now += step;
      device.poll(now);
      const QByteArray out = device.takeOutput();
      if (!out.isEmpty()) return out;
    }
    return {};
  }
  // Answers every frame of a report until wire code 34 has been answered; returns
  // the frames. Fails the test on a frame that is no frame or a report that stops.
  QList<QByteArray> takeReport() {
    QList<QByteArray> frames;
    for (;;) {
      const QByteArray f = wait(300ms);
      if (f.size() != 4 || !wire::isWellFormed(f)) {
        qWarning() << "not a frame:" << f.toHex(' ');
        return {};
      }
      frames << f;
      send(kAck);
      if (static_cast<uint8_t>(f[1]) == 34) return frames;
    }
  }
  void connect() {
    QCOMPARE(send(frame(1, static_cast<int>(device.model()))), kAck);
    QCOMPARE(takeReport().size(), reportedCodes(device.model()).size());
  }
};

vproc::Fault fault(vproc::Fault::Kind kind) {
  vproc::Fault f;
  f.kind = kind;
  return f;
}

int codeOf(const QByteArray& f) { return static_cast<uint8_t>(f[1]); }
int valueOf(const QByteArray& f) { return static_cast<uint8_t>(f[2]); }

// The value a report carries for a wire code, -1 if it carries none.
int reported(const QList<QByteArray>& report, int code) {
  for (const QByteArray& f : report)
    if (codeOf(f) == code) return valueOf(f);
  return -1;
}

// The panel's end of the real program's line, opened as a plain terminal. Reads wait
// for the line (poll), not for a time.
struct TerminalEnd {
  int fd = -1;
  ~TerminalEnd() { close(); }
  bool open(const QString& path) {
    fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    return fd >= 0;
  }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  bool write(const QByteArray& bytes) {
    return ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
  }
  // Up to `count` bytes, as many as arrive before the line stays quiet for `quietMs`.
  QByteArray read(qsizetype count, int quietMs = 2000) {
    QByteArray got;
    char buffer[65536];
    while (got.size() < count) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, quietMs) <= 0 || !(p.revents & POLLIN)) break;
      const ssize_t n = ::read(fd, buffer, std::min<size_t>(sizeof buffer, count - got.size()));
      if (n <= 0) break;
      got.append(buffer, n);
    }
    return got;
  }
  // True once the other side has closed the line.
  bool hungUp(int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char byte;
    return (p.revents & (POLLHUP | POLLERR)) || ::read(fd, &byte, 1) <= 0;
  }
  // Connects and answers a whole report; returns its frames.
  QList<QByteArray> connectAndTakeReport(int frames) {
    QList<QByteArray> report;
    if (!write(frame(1, 2)) || read(1) != kAck) return report;
    for (int i = 0; i < frames; ++i) {
      report << read(4);
      if (!write(kAck)) break;
    }
    return report;
  }
};

// The real program with `arguments`, its standard input left open for commands.
struct RunningVproc : test::Program {
  explicit RunningVproc(const QStringList& arguments)
      : Program(QStringLiteral(ZQ_VPROC_PATH), arguments) {}
};
}  // namespace

class TestVproc : public QObject {
  Q_OBJECT

 private slots:
  void answersWhatArrives_data() {
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("setting") << frame(2, 40) << kAck;
    QTest::newRow("go offline") << frame(1, 0) << kAck;
    QTest::newRow("store as power-on values") << frame(38, 0) << kAck;
    QTest::newRow("unknown wire code") << frame(41, 7) << kAck;
    QTest::newRow("setting out of range") << frame(2, 63) << kAck;
    QTest::newRow("wrong check byte") << QByteArray::fromHex("aa013e17") << kRefuse;
    QTest::newRow("noise") << QByteArray::fromHex("0102035577") << QByteArray();
    QTest::newRow("noise, then a frame") << QByteArray::fromHex("3355") + frame(2, 40) << kAck;
    QTest::newRow("late reply byte, then a frame") << kAck + frame(2, 40) << kAck;
    QTest::newRow("two frames in one read") << frame(2, 40) + frame(3, 20) << kAck + kAck;
    QTest::newRow("half a frame") << QByteArray::fromHex("aa01") << QByteArray();
  }
  void answersWhatArrives() {
    QFETCH(QByteArray, received);
    QFETCH(QByteArray, answer);
    Line line;
    QCOMPARE(line.send(received).toHex(' '), answer.toHex(' '));
    // Nothing else follows while no panel has connected.
    QCOMPARE(line.wait(1000ms).toHex(' '), QByteArray());
    QVERIFY(!line.device.connected());
  }

  void appliesSettingsInRangeOnly() {
    Line line;
    line.send(frame(2, 40) + frame(13, 20) + frame(2, 63));
    QCOMPARE(line.device.setting(1), 40);
    QCOMPARE(line.device.setting(12), 100);  // a crossover below 40 Hz is refused
    // A frame in two pieces is taken once it is whole; a lone piece goes stale.
    line.send(frame(3, 12).left(2));
    line.send(frame(3, 12).mid(2));
    QCOMPARE(line.device.setting(2), 12);
    line.send(frame(3, 13).left(3));
    line.wait(vproc::Processor::kPartialFrame);
    QCOMPARE(line.send(frame(3, 13).mid(3)), QByteArray());
    QCOMPARE(line.device.setting(2), 12);
  }

  void limitsHoldTheVolumes() {
    Line line;
    line.send(frame(14, 20));  // MaxMusicVolume below the music volume of 30
    QCOMPARE(line.device.setting(1), 20);
    line.send(frame(2, 25));
    QCOMPARE(line.device.setting(1), 20);
    line.send(frame(18, 10));
    QCOMPARE(line.device.setting(2), 10);
  }

  void reportsAfterCommand_data() {
    QTest::addColumn<wire::Model>("model");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("connectFirst");
    const wire::Model stereo = wire::Model::Stereo, fiveChannel = wire::Model::FiveChannel;
    QTest::newRow("connect") << stereo << frame(1, 2) << false;
    QTest::newRow("connect again") << stereo << frame(1, 2) << true;
    QTest::newRow("reset") << stereo << frame(1, 11) << true;
    QTest::newRow("recall effect mode 5") << stereo << frame(36, 4) << true;
    QTest::newRow("ZQ-4: connect as the five-channel model") << fiveChannel << frame(1, 1) << false;
    QTest::newRow("ZQ-4: reset") << fiveChannel << frame(1, 11) << true;
  }
  void reportsAfterCommand() {
    QFETCH(wire::Model, model);
    QFETCH(QByteArray, command);
    QFETCH(bool, connectFirst);
    Line line(model);
    if (connectFirst) line.connect();
    QCOMPARE(line.send(command), kAck);
    // The panel takes whatever comes while its command is in flight as the
    // acknowledgement: the report keeps quiet until that is surely through.
    QCOMPARE(line.wait(vproc::Processor::kAckToReport - 1ms), QByteArray());
    QByteArray first = line.wait(10ms);
    QVERIFY(wire::isWellFormed(first));
    // One frame at a time: the next waits for the reply.
    QCOMPARE(line.wait(vproc::Processor::kReplyTimeout - 10ms), QByteArray());
    line.send(kAck);
    QList<QByteArray> report = line.takeReport();
    report.prepend(first);
    QCOMPARE(report.size(), reportedCodes(model).size());  // every setting once
    QCOMPARE(codeOf(report.last()), 34);
    QSet<int> codes;
    for (const QByteArray& f : report) {
      codes << codeOf(f);
      QCOMPARE(valueOf(f), line.device.setting(codeOf(f)));
    }
    QCOMPARE(codes, reportedCodes(model));
    QVERIFY(line.device.connected());
  }

  // A panel set up for the other model connects with the other value: it gets its
  // acknowledgement and no report, so it never counts itself connected.
  void connectForTheOtherModelIsNotAnswered_data() {
    QTest::addColumn<wire::Model>("model");
    QTest::addColumn<int>("connectValue");
    QTest::newRow("ZQ-5100, connect as ZQ-4") << wire::Model::Stereo << 1;
    QTest::newRow("ZQ-4, connect as ZQ-5100") << wire::Model::FiveChannel << 2;
  }
  void connectForTheOtherModelIsNotAnswered() {
    QFETCH(wire::Model, model);
    QFETCH(int, connectValue);
    Line line(model);
    QCOMPARE(line.send(frame(1, connectValue)), kAck);
    QCOMPARE(line.wait(2000ms), QByteArray());
    QVERIFY(!line.device.connected());
    line.connect();  // its own model's connect is answered
  }

  void centreAndSurroundBelongToTheFiveChannelModel_data() {
    QTest::addColumn<wire::Model>("model");
    QTest::newRow("ZQ-5100") << wire::Model::Stereo;
    QTest::newRow("ZQ-4") << wire::Model::FiveChannel;
  }
  void centreAndSurroundBelongToTheFiveChannelModel() {
    QFETCH(wire::Model, model);
    const bool has = model == wire::Model::FiveChannel;
    Line line(model);
    line.connect();
    // From the panel: acknowledged either way (the panel's download sends the surround
    // mode to both models), taken by the five-channel model only.
    QCOMPARE(line.send(frame(4, 17) + frame(5, 18) + frame(11, 1)), kAck + kAck + kAck);
    QCOMPARE(line.device.setting(3), has ? 17 : 10);
    QCOMPARE(line.device.setting(4), has ? 18 : 10);
    QCOMPARE(line.device.setting(10), has ? 1 : 0);
    // On the front panel.
    QCOMPARE(line.device.frontPanelSet(3, 5), has);
    const QString answer =
        vproc::runConsoleCommand(line.device, QStringLiteral("set SurroundVolume 6"), line.now)
            .text;
    QCOMPARE(answer, has ? QStringLiteral("SurroundVolume = 6")
                         : QStringLiteral("the ZQ-5100 has no SurroundVolume"));
    const QString status =
        vproc::runConsoleCommand(line.device, QStringLiteral("status"), line.now).text;
    QCOMPARE(status.contains(QLatin1String("CenterVolume")), has);
    // A burst reports only what the model has.
    vproc::Fault burst = fault(vproc::Fault::Kind::Burst);
    burst.count = 66;
    line.wait(10ms);
    line.device.takeOutput();
    line.device.addFault(burst, line.now);
    const QByteArray out = line.device.takeOutput();
    QSet<int> codes;
    for (qsizetype i = 0; i < out.size(); i += 4) codes << codeOf(out.mid(i, 4));
    QCOMPARE(codes, reportedCodes(model) - QSet<int>{34});
  }

  void limitsAreReportedBeforeTheVolumes() {
    Line line;
    line.send(frame(1, 2));
    const QList<QByteArray> report = line.takeReport();
    QCOMPARE(codeOf(report[0]), 13);
    QCOMPARE(codeOf(report[1]), 17);
  }

  void effectModesAreStoredAndRecalled() {
    Line line;
    line.connect();
    line.send(frame(20, 7));  // EchoLevel
    line.send(frame(37, 2));  // store as effect mode 3
    line.send(frame(20, 9));
    line.send(frame(36, 1));  // recall effect mode 2, the factory's hall
    const QList<QByteArray> hall = line.takeReport();
    QCOMPARE(reported(hall, 19), int(vproc::factoryEffectModes()[1][19]));
    line.send(frame(36, 2));
    QCOMPARE(reported(line.takeReport(), 19), 7);
    QCOMPARE(line.device.setting(19), 7);
    line.send(frame(36, 5));  // no such mode: nothing changes, nothing is reported
    QCOMPARE(line.wait(vproc::Processor::kHeartbeat + 10ms), kHeartbeat);
    QCOMPARE(line.device.setting(19), 7);
  }

  void resetRestoresThePowerOnValues_data() {
    QTest::addColumn<bool>("storeFirst");
    QTest::addColumn<int>("volumeAfterReset");
    QTest::newRow("factory values") << false << 30;
    QTest::newRow("stored as power-on values") << true << 40;
  }
  void resetRestoresThePowerOnValues() {
    QFETCH(bool, storeFirst);
    QFETCH(int, volumeAfterReset);
    Line line;
    int stores = 0;
    line.device.onStoredValuesChanged = [&] {
      ++stores;
      return true;
    };
    line.connect();
    line.send(frame(2, 40));
    if (storeFirst) line.send(frame(38, 0));
    QCOMPARE(stores, storeFirst ? 1 : 0);
    line.send(frame(2, 12));
    line.send(frame(1, 11));
    QCOMPARE(reported(line.takeReport(), 1), volumeAfterReset);
  }

  void heartbeatKeepsTheLinkAliveUntilOffline() {
    Line line;
    line.connect();
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(line.wait(vproc::Processor::kHeartbeat - 1ms), QByteArray());
      QCOMPARE(line.wait(2ms), kHeartbeat);
      line.send(kAck);
    }
    QCOMPARE(line.send(frame(1, 0)), kAck);
    QVERIFY(!line.device.connected());
    QCOMPARE(line.wait(2000ms), QByteArray());
  }

  void unansweredFramesAreSentAgainThenTheProcessorGivesUp() {
    Line line;
    int gone = 0;
    line.device.onPanelGone = [&] { ++gone; };
    line.send(frame(1, 2));
    const QByteArray first = line.wait(100ms);
    for (int i = 1; i < vproc::Processor::kUnansweredLimit; ++i)
      QCOMPARE(line.wait(vproc::Processor::kReplyTimeout), first);
    QCOMPARE(line.wait(2000ms), QByteArray());
    QVERIFY(!line.device.connected());
    QCOMPARE(gone, 1);
  }

  void refusedFrameIsNotSentAgain() {
    Line line;
    line.send(frame(1, 2));
    const QByteArray first = line.wait(100ms);
    line.send(kRefuse);
    const QByteArray second = line.wait(100ms);
    QVERIFY(wire::isWellFormed(second));
    QVERIFY(second != first);
  }

  // The panel empties its receive buffer whenever it sends a command, so a frame that
  // was waiting for its reply is gone: it goes out again after the acknowledgement.
  void commandDuringReportRepeatsTheLostFrame() {
    Line line;
    line.send(frame(1, 2));
    const QByteArray first = line.wait(100ms);
    QCOMPARE(line.send(frame(2, 44)), kAck);
    QCOMPARE(line.wait(vproc::Processor::kAckToReport - 1ms), QByteArray());
    QCOMPARE(line.wait(2ms), first);
    // The reply and the next command in one read: both are understood.
    QCOMPARE(line.send(kAck + frame(2, 45)), kAck);
    QCOMPARE(line.device.setting(1), 45);
    const QByteArray next = line.wait(100ms);
    QVERIFY(wire::isWellFormed(next));
    QVERIFY(next != first);
  }

  void frontPanelChanges_data() {
    QTest::addColumn<bool>("connected");
    QTest::newRow("panel connected") << true;
    QTest::newRow("no panel") << false;
  }
  void frontPanelChanges() {
    QFETCH(bool, connected);
    Line line;
    if (connected) line.connect();
    QVERIFY(line.device.frontPanelSet(25, 3));  // ReverbDelay
    QVERIFY(!line.device.frontPanelSet(25, 41));
    QVERIFY(!line.device.frontPanelSet(35, 0));
    QCOMPARE(line.device.setting(25), 3);
    line.device.frontPanelMute();
    QVERIFY(line.device.muted());
    if (!connected) {
      QCOMPARE(line.wait(1000ms), QByteArray());
      return;
    }
    QCOMPARE(line.wait(10ms), frame(26, 3));
    QCOMPARE(line.wait(10ms), QByteArray());
    line.send(kAck);
    QCOMPARE(line.wait(10ms), frame(1, 10));  // the panel is told of the mute
    line.send(kAck);
    // A report while muted says so first.
    line.send(frame(1, 2));
    QCOMPARE(line.wait(100ms), frame(1, 10));
    line.send(kAck);
    QCOMPARE(line.takeReport().size(), 31);
  }

  // The faults are written the same way on the command line and on standard input;
  // a word that is taken reads back as itself (in its shortest form).
  void faultWords_data() {
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("canonical");  // empty: refused
    const auto ok = [](const char* word, const char* canonical) {
      QTest::newRow(word) << QString::fromLatin1(word) << QString::fromLatin1(canonical);
    };
    const auto refused = [](const char* word) {
      QTest::newRow(word) << QString::fromLatin1(word) << QString();
    };
    ok("silent", "silent");
    ok("nak", "nak");
    ok("nak=3", "nak=3");
    ok("garbage=100000", "garbage=100000");
    ok("split=0.5ms", "split=500us");
    ok("split=1", "split=1ms");
    ok("split=2000us,at=3", "split=2ms,at=3");
    ok("burst=1000", "burst=1000");
    ok("flood=1M", "flood=1M");
    ok("flood=2048", "flood=2K");
    ok("flood=16M", "flood=16M");
    ok("vanish", "vanish=now,back=1s");
    ok("vanish,back=0", "vanish=now,back=0s");
    ok("vanish=report:5,back=2.5s", "vanish=report:5,back=2500ms");
    ok("vanish=frame:3,back=never", "vanish=frame:3,back=never");
    ok("late=700", "late=700ms");
    ok("late=3s", "late=3s");
    refused("");
    refused("loud");
    refused("Silent");
    refused("silent=1");
    refused("nak=0");
    refused("nak=-2");
    refused("nak=x");
    refused("garbage");
    refused("garbage=0");
    refused("garbage=100001");
    refused("split");
    refused("split=0");
    refused("split=1.5us");
    refused("split=1ms,at=4");
    refused("split=1ms,at=0");
    refused("split=1ms,back=2s");
    refused("split=3601s");
    refused("burst=1001");
    refused("burst=3,at=1");
    refused("flood=17M");
    refused("flood=1G");
    refused("vanish=report");
    refused("vanish=report:0");
    refused("vanish=later:3");
    refused("vanish,back=soon");
    refused("vanish,at=2");
    refused("late");
    refused("late=0");
    refused("late=1s,back=2s");
  }
  void faultWords() {
    QFETCH(QString, word);
    QFETCH(QString, canonical);
    QString error;
    const std::optional<vproc::Fault> fault = vproc::parseFault(word, &error);
    if (canonical.isEmpty()) {
      QVERIFY(!fault);
      QVERIFY(error.contains(QStringLiteral("\"%1\"").arg(word)));
      return;
    }
    QVERIFY2(fault, qPrintable(error));
    QCOMPARE(vproc::faultWord(*fault), canonical);
    const std::optional<vproc::Fault> again = vproc::parseFault(canonical, &error);
    QVERIFY(again);
    QCOMPARE(vproc::faultWord(*again), canonical);
  }

  void silentAnswersNothingUntilCleared() {
    Line line;
    line.connect();
    line.device.addFault(fault(vproc::Fault::Kind::Silent), line.now);
    QCOMPARE(line.send(frame(2, 40)), QByteArray());  // no acknowledgement,
    QCOMPARE(line.wait(2000ms), QByteArray());        // no heartbeat,
    QCOMPARE(line.device.setting(1), 30);             // and the command is not taken
    QCOMPARE(line.send(frame(1, 2)), QByteArray());
    line.device.clearFaults(line.now);
    QCOMPARE(line.send(frame(2, 40)), kAck);
    QCOMPARE(line.device.setting(1), 40);
  }

  // A report that begins late: the acknowledgement comes at once, then silence (no
  // heartbeat either) until the pause is over, for a connect and a reset alike; once
  // cleared the report follows as ever.
  void lateReportBeginsAfterItsPause() {
    Line line;
    vproc::Fault late = fault(vproc::Fault::Kind::Late);
    late.gap = 700ms;
    line.device.addFault(late, line.now);
    QCOMPARE(line.device.faults(), QStringList{QStringLiteral("late=700ms")});
    for (const QByteArray& command : {frame(1, 2), frame(1, 11)}) {
      QCOMPARE(line.send(command), kAck);
      QCOMPARE(line.wait(699ms), QByteArray());
      QVERIFY(wire::isWellFormed(line.wait(2ms)));
      line.send(kAck);
      QCOMPARE(line.takeReport().size() + 1, reportedCodes(line.device.model()).size());
    }
    line.device.clearFaults(vproc::Fault::Kind::Late, line.now);
    QCOMPARE(line.send(frame(1, 11)), kAck);
    QVERIFY(wire::isWellFormed(line.wait(vproc::Processor::kAckToReport + 1ms)));
  }

  void nakRefusesFramesWithoutActingOnThem_data() {
    QTest::addColumn<int>("nth");  // 0: every frame
    QTest::addColumn<QByteArray>("answers");
    QTest::newRow("every frame") << 0 << kRefuse + kRefuse + kRefuse + kRefuse;
    QTest::newRow("the third frame") << 3 << kAck + kAck + kRefuse + kAck;
    QTest::newRow("the first frame") << 1 << kRefuse + kAck + kAck + kAck;
  }
  void nakRefusesFramesWithoutActingOnThem() {
    QFETCH(int, nth);
    QFETCH(QByteArray, answers);
    Line line;
    vproc::Fault nak = fault(vproc::Fault::Kind::Nak);
    nak.count = nth;
    line.device.addFault(nak, line.now);
    QByteArray got;
    for (int value = 41; value <= 44; ++value) got += line.send(frame(2, value));
    QCOMPARE(got.toHex(' '), answers.toHex(' '));
    for (int i = 0; i < 4; ++i)  // a refused setting is not stored
      QCOMPARE(line.device.setting(1) == 41 + i, answers.lastIndexOf(kAck) == i);
    // Refused, a connect is no connect.
    QCOMPARE(line.send(frame(1, 2)), nth == 0 ? kRefuse : kAck);
    QCOMPARE(line.device.connected(), nth != 0);
  }

  void noiseIsNeverAFrameStart() {
    Line line;
    vproc::Fault garbage = fault(vproc::Fault::Kind::Garbage);
    garbage.count = 250;  // bytes a second
    line.device.addFault(garbage, line.now);
    QByteArray noise;
    for (int i = 0; i < 2000; ++i) noise += line.wait(1ms);
    QCOMPARE(noise.size(), 500);
    vproc::Fault flood = fault(vproc::Fault::Kind::Flood);
    flood.count = 1 << 20;
    line.device.addFault(flood, line.now);
    noise += line.device.takeOutput();
    QCOMPARE(noise.size(), 500 + (1 << 20));
    QVERIFY(!noise.contains('\xAA'));
    QVERIFY(noise.count('\x00') < noise.size() / 100);  // noise, not a block of zeros
  }

  // Each frame in pieces with the gap between them; whatever the processor sends
  // meanwhile (an acknowledgement) goes out after the frame, as it would on a wire.
  void splitFramesKeepTheirGapsAndTheOrder_data() {
    QTest::addColumn<int>("at");
    QTest::addColumn<QList<int>>("pieces");
    // The acknowledgement follows the last piece at once.
    QTest::newRow("every byte") << 0 << QList<int>{1, 1, 1, 1 + 1};
    QTest::newRow("one and three") << 1 << QList<int>{1, 3 + 1};
    QTest::newRow("two and two") << 2 << QList<int>{2, 2 + 1};
  }
  void splitFramesKeepTheirGapsAndTheOrder() {
    QFETCH(int, at);
    QFETCH(QList<int>, pieces);
    Line line;
    line.connect();
    vproc::Fault split = fault(vproc::Fault::Kind::Split);
    split.gap = 500us;
    split.splitAt = at;
    line.device.addFault(split, line.now);
    line.device.frontPanelSet(25, 3);
    QByteArray got;
    QList<int> sizes;
    QList<microseconds> times;
    for (int i = 0; i < 100 && got.size() < 5; ++i) {
      const QByteArray piece = line.wait(100us, 100us);
      if (piece.isEmpty()) continue;
      if (got.isEmpty()) {
        // The panel's command while the frame is on its way is answered after it.
        QCOMPARE(line.send(frame(2, 40)), QByteArray());
        QCOMPARE(line.device.nextOutputAt(), line.now + 500us);
      }
      got += piece;
      sizes << piece.size();
      times << line.now - vproc::Time(0);
    }
    QCOMPARE(sizes, pieces);
    for (int i = 1; i < times.size(); ++i) QCOMPARE(times[i] - times[i - 1], 500us);
    QCOMPARE(got, frame(26, 3) + kAck);
    QCOMPARE(line.device.setting(1), 40);
    QCOMPARE(line.device.nextOutputAt(), std::nullopt);
  }

  void burstSendsReportFramesAtOnce() {
    Line line;
    line.connect();
    line.send(frame(20, 7));
    vproc::Fault burst = fault(vproc::Fault::Kind::Burst);
    burst.count = 40;  // more than there are settings: it goes round again
    line.device.addFault(burst, line.now);
    const QByteArray out = line.device.takeOutput();
    QCOMPARE(out.size(), 40 * 4);
    for (int i = 0; i < 40; ++i) {
      const QByteArray f = out.mid(i * 4, 4);
      QVERIFY(wire::isWellFormed(f));
      QVERIFY(codeOf(f) >= 1 && codeOf(f) <= 33);  // never the end of a report
      QCOMPARE(valueOf(f), line.device.setting(codeOf(f)));
    }
    QList<QByteArray> frames;
    for (int i = 0; i < 40; ++i) frames << out.mid(i * 4, 4);
    QCOMPARE(reported(frames, 19), 7);
    // The panel answers the one frame it decodes; the processor carries on as before.
    line.send(kAck);
    QCOMPARE(line.wait(vproc::Processor::kHeartbeat + 10ms), kHeartbeat);
  }

  // The line vanishes after the Nth report frame or setting frame: the processor goes
  // deaf at once, closes the line a moment later and opens it again after `back`.
  void vanishAfterTheNthFrame_data() {
    QTest::addColumn<bool>("duringReport");
    QTest::addColumn<bool>("comesBack");
    QTest::newRow("during the report, back after 1 s") << true << true;
    QTest::newRow("during a download, back never") << false << false;
  }
  void vanishAfterTheNthFrame() {
    QFETCH(bool, duringReport);
    QFETCH(bool, comesBack);
    Line line;
    int vanished = 0, returned = 0;
    line.device.onVanish = [&] { ++vanished; };
    line.device.onReturn = [&] { ++returned; };
    vproc::Fault vanish = fault(vproc::Fault::Kind::Vanish);
    vanish.when =
        duringReport ? vproc::Fault::When::AfterReportFrame : vproc::Fault::When::AfterSettingFrame;
    vanish.count = 3;
    if (comesBack) vanish.back = 1s;
    if (!duringReport) line.connect();
    line.device.addFault(vanish, line.now);
    QCOMPARE(line.device.faults(), QStringList{vproc::faultWord(vanish)});
    if (duringReport) {
      line.send(frame(1, 2));
      for (int i = 0; i < 3; ++i) {
        QVERIFY(wire::isWellFormed(line.wait(300ms)));
        line.send(kAck);
      }
    } else {
      for (int value = 1; value <= 3; ++value) QCOMPARE(line.send(frame(26, value)), kAck);
    }
    QVERIFY(line.device.lineUp());
    QCOMPARE(line.send(frame(26, 9)), QByteArray());  // deaf already
    QCOMPARE(line.wait(vproc::Processor::kVanishDelay - 1ms), QByteArray());
    QCOMPARE(vanished, 0);
    line.wait(1ms);
    QCOMPARE(vanished, 1);
    QVERIFY(!line.device.lineUp());
    QVERIFY(!line.device.connected());
    QCOMPARE(line.device.setting(25), duringReport ? 10 : 3);
    QCOMPARE(line.wait(1s - 2ms), QByteArray());
    QCOMPARE(returned, 0);
    QCOMPARE(line.wait(10s, 10ms), QByteArray());  // nothing goes out on the way back
    QCOMPARE(returned, comesBack ? 1 : 0);
    if (!comesBack) {
      line.device.clearFaults(vproc::Fault::Kind::Vanish, line.now);  // brings it back
      QCOMPARE(returned, 1);
    }
    // Back: the same processor, ready for a connect, the fault spent.
    QVERIFY(line.device.lineUp());
    QCOMPARE(line.device.faults(), QStringList());
    line.connect();
    QCOMPARE(vanished, 1);
  }

  void consoleFaultCommands_data() {
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("lastAnswer");
    QTest::addColumn<QStringList>("faults");
    QTest::newRow("one fault") << QStringList{"fault nak=2"} << "fault nak=2"
                               << QStringList{"nak=2"};
    QTest::newRow("a lasting fault replaces its kind")
        << QStringList{"fault garbage=10", "fault split=1ms", "fault garbage=20"}
        << "fault garbage=20" << QStringList{"garbage=20", "split=1ms"};
    QTest::newRow("list") << QStringList{"fault silent", "fault nak", "faults"} << "silent nak"
                          << QStringList{"silent", "nak"};
    QTest::newRow("clear one") << QStringList{"fault silent", "fault nak", "fault clear nak"}
                               << "fault cleared: nak" << QStringList{"silent"};
    QTest::newRow("clear all") << QStringList{"fault silent", "fault nak=4", "fault clear"}
                               << "faults cleared" << QStringList{};
    QTest::newRow("no faults") << QStringList{"faults"} << "no faults" << QStringList{};
    QTest::newRow("unknown fault") << QStringList{"fault loud"}
                                   << "fault \"loud\": no such fault (try: help)" << QStringList{};
    QTest::newRow("bad value") << QStringList{"fault split=fast"}
                               << "fault \"split=fast\": split=GAP takes a time such as "
                                  "500us or 1ms (try: help)"
                               << QStringList{};
    QTest::newRow("clear an unknown fault")
        << QStringList{"fault nak", "fault clear loud"} << "no fault \"loud\" (try: help)"
        << QStringList{"nak"};
    QTest::newRow("fault without a word")
        << QStringList{"fault"} << "fault <fault> or fault clear [<name>] (try: help)"
        << QStringList{};
  }
  void consoleFaultCommands() {
    QFETCH(QStringList, commands);
    QFETCH(QString, lastAnswer);
    QFETCH(QStringList, faults);
    vproc::Processor device;
    QString answer;
    for (const QString& command : commands)
      answer = vproc::runConsoleCommand(device, command, vproc::Time(0)).text;
    QCOMPARE(answer, lastAnswer);
    QCOMPARE(device.faults(), faults);
  }

  void storedValuesFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    QString error;
    const auto missing = vproc::loadStoredValues(path, &error);
    QVERIFY(missing);
    QVERIFY(missing->powerOn == vproc::factorySettings());

    vproc::StoredValues values;
    values.powerOn[1] = 44;
    values.modes[4][22] = 250;
    QVERIFY2(vproc::saveStoredValues(path, values, &error), qPrintable(error));
    const auto back = vproc::loadStoredValues(path, &error);
    QVERIFY2(back, qPrintable(error));
    QVERIFY(back->powerOn == values.powerOn);
    QVERIFY(back->modes == values.modes);
  }

  // A state file that is not one is refused with the reason (and zq-vproc does not
  // start rather than overwrite it); a named pipe is refused at once, not waited on.
  void storedValuesFileRefusesBadContent_data() {
    QTest::addColumn<QByteArray>("content");  // "FIFO": a named pipe instead
    QTest::addColumn<QString>("reason");
    const QByteArray format = R"("format":"zq-vproc stored values 1")";
    QTest::newRow("not JSON") << QByteArray("MusicVolume=30\n") << "not a state file";
    QTest::newRow("another format")
        << QByteArray(R"({"format":"x","powerOn":{}})") << "not a state file of this program";
    QTest::newRow("value out of range") << "{" + format + R"(,"powerOn":{"MusicVolume":63}})"
                                        << "MusicVolume must be a whole number from 0 to 62";
    QTest::newRow("fraction") << "{" + format + R"(,"powerOn":{"MusicVolume":3.5}})"
                              << "MusicVolume must be a whole number";
    QTest::newRow("unknown name") << "{" + format + R"(,"powerOn":{"Volume":3}})"
                                  << "unknown setting \"Volume\"";
    QTest::newRow("six effect modes") << "{" + format + R"(,"effectModes":[{},{},{},{},{},{}]})"
                                      << "more than 5 effect modes";
    QTest::newRow("power-on values not an object") << "{" + format + R"(,"powerOn":[30]})"
                                                   << "powerOn must be an object";
    QTest::newRow("effect modes not an array")
        << "{" + format + R"(,"effectModes":{"MusicVolume":3}})"
        << "effectModes must be an array";
    QTest::newRow("an effect mode not an object") << "{" + format + R"(,"effectModes":[{},"loud"]})"
                                                  << "effect mode 2 must be an object";
    QTest::newRow("a named pipe") << QByteArray("FIFO") << "not a regular file";
  }
  void storedValuesFileRefusesBadContent() {
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    if (content == "FIFO") {
      QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(content);
      file.close();
    }
    QString error;
    QVERIFY(!vproc::loadStoredValues(path, &error));
    QVERIFY2(error.startsWith(path + QLatin1Char(':')) || error.startsWith(path + QLatin1Char(',')),
             qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
  }

  // A store whose values cannot be kept (the state file cannot be written) is refused
  // with 0x55, not acknowledged, and undone; the console says so too.
  void storeThatCannotBeKeptIsRefused() {
    Line line;
    bool writable = false;
    line.device.onStoredValuesChanged = [&] { return writable; };
    line.connect();
    line.send(frame(2, 40));                                   // MusicVolume 40
    QCOMPARE(line.send(frame(38, 0)), QByteArray(1, '\x55'));  // store as power-on values
    QCOMPARE(line.send(frame(37, 1)), QByteArray(1, '\x55'));  // store effect mode 2
    QVERIFY(line.device.powerOnValues() == vproc::factorySettings());
    QVERIFY(line.device.effectModes() == vproc::factoryEffectModes());
    QCOMPARE(vproc::runConsoleCommand(line.device, QStringLiteral("saveinit"), line.now).text,
             QStringLiteral("not stored: the state file cannot be written"));
    QCOMPARE(vproc::runConsoleCommand(line.device, QStringLiteral("store 2"), line.now).text,
             QStringLiteral("effect mode 2 not stored: the state file cannot be written"));
    writable = true;
    QCOMPARE(line.send(frame(38, 0)), kAck);
    QCOMPARE(line.device.powerOnValues()[1], uint8_t(40));
  }

  // Without a private runtime folder the link's folder is in /tmp, where another user
  // could have made it first or opened it up; only the user's own folder is used.
  void linkFolderMustBePrivate_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("ownedByUser");
    QTest::addColumn<bool>("usable");
    QTest::newRow("missing: made private") << "missing" << true << true;
    QTest::newRow("own, private") << "folder 0700" << true << true;
    QTest::newRow("own, open to others: made private") << "folder 0777" << true << true;
    QTest::newRow("own, setgid and sticky: made plain private") << "folder 3700" << true << true;
    QTest::newRow("another user's, private") << "folder 0700" << false << false;
    QTest::newRow("another user's, open to all") << "folder 0777" << false << false;
    QTest::newRow("a link to an own private folder") << "link" << true << false;
    QTest::newRow("a file") << "file" << true << false;
  }
  void linkFolderMustBePrivate() {
    QFETCH(QString, what);
    QFETCH(bool, ownedByUser);
    QFETCH(bool, usable);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zq-vproc-1"));
    const QByteArray name = QFile::encodeName(path);
    if (what.startsWith(QLatin1String("folder"))) {
      const mode_t mode = static_cast<mode_t>(what.mid(7).toUInt(nullptr, 8));
      QVERIFY(::mkdir(name.constData(), 0700) == 0 && ::chmod(name.constData(), mode) == 0);
    } else if (what == QLatin1String("link")) {
      const QString target = dir.filePath(QStringLiteral("real"));
      QVERIFY(::mkdir(QFile::encodeName(target).constData(), 0700) == 0);
      QVERIFY(QFile::link(target, path));
    } else if (what == QLatin1String("file")) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    struct stat before {};
    ::lstat(name.constData(), &before);
    // "Another user" is any uid but the folder's own, so no second account is needed.
    const uid_t owner = ownedByUser ? ::getuid() : ::getuid() + 1;
    QString error;
    QCOMPARE(vproc::ensurePrivateFolder(path, owner, &error), usable);
    struct stat after {};
    QVERIFY(::lstat(name.constData(), &after) == 0);
    if (usable) {
      QVERIFY2(error.isEmpty(), qPrintable(error));
      QVERIFY(S_ISDIR(after.st_mode));
      QCOMPARE(after.st_mode & 07777, mode_t(0700));
    } else {
      QVERIFY(error.contains(path));
      QVERIFY(error.contains(QLatin1String("not using it")));
      QCOMPARE(after.st_mode, before.st_mode);  // what is not ours is left as it was
    }
  }

  // Options the program refuses stop it before it makes a line; --help and --version
  // answer and end.
  void commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");  // expected on stdout (exit 0) or stderr
    QTest::newRow("version") << QStringList{"--version"} << 0 << "zq-vproc " ZQ_VERSION "\n";
    QTest::newRow("help lists the options") << QStringList{"--help"} << 0 << "--model <model>";
    QTest::newRow("help lists the faults")
        << QStringList{"--help"} << 0 << "vanish[=WHEN][,back=TIME]";
    QTest::newRow("unknown model")
        << QStringList{"--model", "zq-9"} << 2 << "zq-vproc: no model \"zq-9\" (zq-5100 or zq-4)\n";
    QTest::newRow("fault not understood")
        << QStringList{"--fault", "nak", "--fault", "nak=0"} << 2
        << "zq-vproc: fault \"nak=0\": nak=N takes a frame number from 1 on\n";
    QTest::newRow("unknown option") << QStringList{"--loud"} << 1 << "Unknown option 'loud'";
  }
  void commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QTemporaryDir dir;
    QProcess vproc;
    vproc.start(QStringLiteral(ZQ_VPROC_PATH),
                arguments + QStringList{"--link", dir.filePath(QStringLiteral("ttyZQ"))});
    QVERIFY(vproc.waitForFinished(10000));
    QCOMPARE(vproc.exitCode(), exitCode);
    const QString out = QString::fromLocal8Bit(vproc.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(vproc.readAllStandardError());
    if (exitCode == 0) {
      QVERIFY2(out.contains(output), qPrintable(out));
      QCOMPARE(err, QString());
    } else {
      QVERIFY2(err.contains(output), qPrintable(err));
      QCOMPARE(out, QString());
    }
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("ttyZQ"))));
  }

  // The real program: the line closes (the panel's side hangs up, the link goes) and
  // a new one opens at the same path, where a panel connects as before.
  void realLineVanishesAndComesBack() {
    QTemporaryDir dir;
    const QString linkPath = dir.filePath(QStringLiteral("ttyZQ"));
    RunningVproc vproc({QStringLiteral("--link"), linkPath, QStringLiteral("--fault"),
                        QStringLiteral("vanish=report:2,back=2s")});
    // Not quiet: the first line on stdout is the path of the line.
    QCOMPARE(vproc.firstLine(), linkPath);
    QVERIFY(QFileInfo(linkPath).isSymLink());
    TerminalEnd panel;
    QVERIFY(panel.open(linkPath));
    const QList<QByteArray> report = panel.connectAndTakeReport(3);
    QCOMPARE(report.size(), 3);
    QCOMPARE(report[0], frame(14, 62));
    QCOMPARE(report[1], frame(18, 42));
    QCOMPARE(report[2], QByteArray());  // the second frame was the last
    QVERIFY(panel.hungUp(2000));
    QVERIFY(!QFileInfo(linkPath).isSymLink());
    panel.close();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(linkPath).isSymLink(), 5000);
    QVERIFY(panel.open(linkPath));
    const QList<QByteArray> again = panel.connectAndTakeReport(31);
    QCOMPARE(again.size(), 31);
    QCOMPARE(again.last(), frame(35, 10));
    QCOMPARE(vproc.process.state(), QProcess::Running);
    QTRY_COMPARE_WITH_TIMEOUT(vproc.err.count("report of all settings"), 2, 5000);
    for (const char* line : {"fault: vanish=report:2,back=2s", "the line vanishes",
                             "the line is back", "<- connect as the stereo ZQ-5100"})
      QVERIFY2(vproc.err.contains(line), line);
  }

  // The network line vanishes under a connected panel and comes back on its port, as a
  // device server restarted: the panel is dropped, a new one connects and is answered.
  // Nothing is to be said on the way (a warning is a fault half-hidden).
  void networkLineVanishesUnderItsClientAndComesBack() {
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    vproc::TcpLine line;
    QString error;
    QVERIFY2(line.open(QStringLiteral("127.0.0.1"), 0, &error), qPrintable(error));
    const quint16 port = QUrl(line.address()).port();
    QByteArray arrived;
    QObject::connect(&line, &vproc::TcpLine::received,
                     [&](const QByteArray& bytes) { arrived += bytes; });
    for (int round = 0; round < 2; ++round) {
      QTcpSocket panel;
      panel.connectToHost(QHostAddress::LocalHost, port);
      QVERIFY(waitInEventLoop([&] { return line.hasClient(); }, 5000));
      arrived.clear();
      panel.write(frame(2, 40));
      QVERIFY(waitInEventLoop([&] { return arrived == frame(2, 40); }, 5000));
      line.write(kAck);
      QVERIFY(waitInEventLoop([&] { return panel.bytesAvailable() > 0; }, 5000));
      QCOMPARE(panel.readAll(), kAck);

      line.close();
      QVERIFY(!line.hasClient());
      QVERIFY(waitInEventLoop([&] { return panel.state() == QAbstractSocket::UnconnectedState; },
                              5000));
      QVERIFY2(line.open(QStringLiteral("127.0.0.1"), 0, &error), qPrintable(error));
      QCOMPARE(QUrl(line.address()).port(), port);
    }
  }

  // A fault typed on standard input: a flood of a mebibyte reaches the panel whole,
  // however slowly it reads, and the processor answers as before afterwards.
  void realLineFloodTypedOnStandardInput() {
    QTemporaryDir dir;
    const QString linkPath = dir.filePath(QStringLiteral("ttyZQ"));
    RunningVproc vproc({QStringLiteral("--link"), linkPath, QStringLiteral("--quiet")});
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(linkPath).isSymLink(), 5000);
    TerminalEnd panel;
    QVERIFY(panel.open(linkPath));
    vproc.type("fault flood=1M");
    const QByteArray flood = panel.read(1 << 20);
    QCOMPARE(flood.size(), 1 << 20);
    QVERIFY(!flood.contains('\xAA'));
    QCOMPARE(panel.read(1, 200), QByteArray());
    QVERIFY(panel.write(frame(2, 40)));
    QCOMPARE(panel.read(1), kAck);
  }

  // The real program on a pseudo-terminal and a real panel on a serial port.
  void panelConnectsAndStaysConnected() {
    QTemporaryDir dir;
    const QString linkPath = dir.filePath(QStringLiteral("ttyZQ"));
    QProcess vproc;
    vproc.start(QStringLiteral(ZQ_VPROC_PATH),
                {QStringLiteral("--link"), linkPath, QStringLiteral("--quiet")});
    const auto stop = qScopeGuard([&] {
      if (vproc.state() == QProcess::NotRunning) return;
      vproc.kill();
      vproc.waitForFinished(5000);
    });
    QVERIFY(vproc.waitForStarted(5000));
    vproc.closeWriteChannel();  // the end of its input must not end it
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(linkPath).isSymLink(), 5000);

    {
      platform::QtSerialPort port(platform::PortMap::fromList(linkPath));
      platform::FakeDialogs dialogs;
      Form1 form(port, dialogs);
      form.setQuitProgram([] {});
      form.FormLoad();
      form.startRunTimer();
      form.MenuConnectClick();
      QVERIFY(waitInEventLoop([&] { return form.Connected(); }, 10000));
      // A reset disables the window until the processor's report has come in again.
      form.MenuResetClick();
      QVERIFY(!form.WindowEnabled());
      QVERIFY(waitInEventLoop([&] { return form.WindowEnabled(); }, 10000));
      // The processor's heartbeat keeps the panel's link watchdog from running out.
      // (A plain event loop: QTest::qWait sleeps between its rounds, so the 1 ms
      // timer would tick far too slowly for the watchdog to be put to the test.)
      QEventLoop loop;
      QTimer::singleShot(1500, &loop, &QEventLoop::quit);
      loop.exec();
      QVERIFY(form.Connected());
      QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.texts().join(QLatin1Char('|'))));
      QCOMPARE(vproc.state(), QProcess::Running);
      form.MenuExitClick();  // writes the go-offline frame
    }

    vproc.terminate();
    QVERIFY(vproc.waitForFinished(5000));
    QCOMPARE(vproc.exitStatus(), QProcess::NormalExit);
    QCOMPARE(vproc.exitCode(), 0);
    QVERIFY(!QFileInfo(linkPath).isSymLink());  // the link goes with the program
    // Quiet: nothing printed at all on a run without errors.
    QCOMPARE(vproc.readAllStandardOutput(), QByteArray());
    QCOMPARE(vproc.readAllStandardError(), QByteArray());
  }

  // A panel for the five-channel model on the real ZQ-4: it connects (the ZQ-4 answers
  // only the five-channel connect), shows the centre volume the processor reports, and
  // what the user does with the centre and surround controls reaches the processor.
  void fiveChannelPanelOnTheFiveChannelProcessor() {
    QTemporaryDir dir;
    const QString linkPath = dir.filePath(QStringLiteral("ttyZQ"));
    RunningVproc vproc({QStringLiteral("--link"), linkPath, QStringLiteral("--quiet"),
                        QStringLiteral("--model"), QStringLiteral("zq-4")});
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(linkPath).isSymLink(), 5000);
    QByteArray& out = vproc.out;
    vproc.type("set CenterVolume 15");  // on its front panel, before any panel connects
    QTRY_VERIFY_WITH_TIMEOUT(out.contains("CenterVolume = 15"), 5000);

    platform::QtSerialPort port(platform::PortMap::fromList(linkPath));
    platform::FakeDialogs dialogs;
    Form1 form(port, dialogs);
    form.setModel(wire::Model::FiveChannel);
    form.setQuitProgram([] {});
    form.FormLoad();
    form.startRunTimer();
    form.MenuConnectClick();
    QVERIFY(waitInEventLoop([&] { return form.Connected(); }, 10000));
    QCOMPARE(display(form, 4)->text(), QStringLiteral("15"));

    // As the user moves them: a key on each slider, a click on an option. Input events,
    // as the user's are: before any event the panel accounts the time gone by, so that
    // the command's wait for its acknowledgement starts now (a programmatic click would
    // start it at the panel's last event, and retransmit over the processor's answer).
    const auto acknowledged = [&] { return !form.link().CommandInFlight(); };
    QTest::keyClick(slider(form, 4), Qt::Key_Up);
    QVERIFY(waitInEventLoop([&] { return acknowledged(); }, 5000));
    QTest::keyClick(slider(form, 5), Qt::Key_Down);
    QVERIFY(waitInEventLoop([&] { return acknowledged(); }, 5000));
    QTest::mouseClick(control<QRadioButton>(form, "SurroundMode2"), Qt::LeftButton);
    QVERIFY(waitInEventLoop([&] { return acknowledged(); }, 5000));
    const int centre = form.SliderValue(4), surround = form.SliderValue(5);
    QVERIFY2(centre != 15 && surround != 10,  // the keys moved them
             qPrintable(QStringLiteral("centre %1, surround %2, connected %3, messages: %4")
                            .arg(centre)
                            .arg(surround)
                            .arg(form.Connected())
                            .arg(dialogs.texts().join(QLatin1Char('|')))));

    out.clear();
    vproc.type("status");
    QTRY_VERIFY_WITH_TIMEOUT(out.contains("SurroundMode"), 5000);
    const QString status = QString::fromLocal8Bit(out).simplified();
    for (const QString& setting : {QStringLiteral("CenterVolume = %1 (").arg(centre),
                                   QStringLiteral("SurroundVolume = %1 (").arg(surround),
                                   QStringLiteral("SurroundMode = 1 (")})
      QVERIFY2(status.contains(setting), qPrintable(status));

    // Surround changed on the processor's own front panel: the panel shows it.
    vproc.type("set SurroundMode 0\nset SurroundVolume 3");
    QVERIFY(waitInEventLoop([&] { return display(form, 5)->text() == QLatin1String("3"); }, 5000));
    QVERIFY(control<QRadioButton>(form, "SurroundMode1")->isChecked());
    QVERIFY(form.Connected());
    QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.texts().join(QLatin1Char('|'))));
    form.MenuExitClick();
  }
};

QTEST_MAIN(TestVproc)
#include "test_vproc.moc"
