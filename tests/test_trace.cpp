// The trace of the line: what each run of bytes means, the line's layout, and the
// traced port, which must pass everything through unchanged.
#include <QtTest>

#include "link/frame.h"
#include "link/trace.h"
#include "support/fake_serial_port.h"

using wire::Direction;
using wire::Model;

namespace {

// The second byte is the parameter less one: frame(26, 20) is aa 19 14 28, where 0x19 is 25. The
// last byte brings the low eight bits of the sum to 0xFF.
QByteArray frame(int parameter, int value) { return wire::frameBytes(parameter, value); }

}  // namespace

class TestTrace : public QObject {
  Q_OBJECT

 private slots:
  // Direction and model are inputs beside the bytes because the same frame can mean different
  // things: (1, 10) is the command "mute" when sent and the state "muted" when received.
  void meanings_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("meaning");
    const int stereo = int(Model::Stereo);
    QTest::newRow("gain") << frame(26, 20) << true << stereo << "MusicEQ100Hz = 20 (+10dB)";
    // The parenthesis appears only where the value's text differs from the bare number, so 45 is
    // not repeated.
    QTest::newRow("number text says nothing more")
        << frame(2, 45) << false << stereo << "MusicVolume = 45";
    QTest::newRow("crossover") << frame(13, 100) << false << stereo << "SubwoofLpf = 100 (100Hz)";
    QTest::newRow("input by model")
        << frame(10, 0) << true << int(Model::FiveChannel) << "MusicSelect = 0 (CD)";
    QTest::newRow("input stereo") << frame(10, 0) << true << stereo << "MusicSelect = 0 (DIG)";
    QTest::newRow("surround") << frame(11, 1) << true << stereo << "SurroundMode = 1 (L-R)";
    QTest::newRow("connect") << frame(1, 2) << true << stereo << "connect (zq-5100)";
    // The name follows the value in the frame, not the model passed in: 1 gives zq-4 although the
    // row says stereo.
    QTest::newRow("connect five-channel") << frame(1, 1) << true << stereo << "connect (zq-4)";
    QTest::newRow("go offline") << frame(1, 0) << true << stereo << "go offline";
    QTest::newRow("mute") << frame(1, 10) << true << stereo << "mute";
    QTest::newRow("muted") << frame(1, 10) << false << stereo << "muted";
    QTest::newRow("heartbeat") << frame(1, 2) << false << stereo << "heartbeat";
    QTest::newRow("heartbeat of a ZQ-4")
        << frame(1, 1) << false << int(Model::FiveChannel) << "heartbeat";
    // Effect modes count from 0 on the wire and from 1 in the text, so value 2 reads as mode 3.
    QTest::newRow("recall") << frame(36, 2) << true << stereo << "recall effect mode 3";
    QTest::newRow("store") << frame(37, 0) << true << stereo << "store effect mode 1";
    QTest::newRow("store initial") << frame(38, 0) << true << stereo << "store as initial values";
    // A code without a name is shown as it stands on the wire, so parameter 41 appears as 40.
    QTest::newRow("unknown code") << frame(41, 7) << false << stereo << "code 40 = 7";
    QTest::newRow("ack") << QByteArray("\xAA", 1) << false << stereo << "ack";
    QTest::newRow("taken") << QByteArray("\xAA", 1) << true << stereo << "taken";
    QTest::newRow("refused") << QByteArray("\x55", 1) << false << stereo << "refused";
    // 0xAA is both the acknowledgement and a frame's first byte. Here the bytes are aa aa 01 3e
    // 16, and the first must be split off for the report behind it to be decoded.
    QTest::newRow("ack and a report")
        << QByteArray("\xAA", 1) + frame(2, 62) << false << stereo << "ack; MusicVolume = 62";
    // The correct check byte for aa 01 3e is 16, so this frame is wrong by one.
    QTest::newRow("bad check byte")
        << QByteArray::fromHex("aa013e17") << false << stereo << "bad check byte";
    QTest::newRow("noise") << QByteArray::fromHex("0102") << false << stereo << "noise (2 bytes)";
    QTest::newRow("noise then a frame")
        << QByteArray::fromHex("33") + frame(3, 20) << false << stereo << "noise; MicVolume = 20";
  }
  void meanings() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, sent);
    QFETCH(int, model);
    QFETCH(QString, meaning);
    QCOMPARE(wire::describeBytes(bytes, sent ? Direction::Sent : Direction::Received, Model(model)),
             meaning);
  }

  // The columns line up: the time right-aligned, the meaning after a frame's width.
  void lineLayout() {
    // Times are given in nanoseconds and rounded to the microsecond: 12,345,600 becomes 12.346 ms.
    // Sign and number together fill ten characters.
    QCOMPARE(wire::FrameTrace::line(12'345'600, Direction::Sent, frame(26, 20), Model::Stereo),
             QStringLiteral("   +12.346 ms  -> aa 19 14 28  MusicEQ100Hz = 20 (+10dB)"));
    QCOMPARE(wire::FrameTrace::line(0, Direction::Received, QByteArray("\xAA", 1), Model::Stereo),
             QStringLiteral("    +0.000 ms  <- aa           ack"));
    // Five bytes are wider than the column of one frame, so the meaning moves right and keeps its
    // two spaces.
    QCOMPARE(wire::FrameTrace::line(1'234'567'000, Direction::Received,
                                    QByteArray("\xAA", 1) + frame(2, 62), Model::Stereo),
             QStringLiteral(" +1234.567 ms  <- aa aa 01 3e 16  ack; MusicVolume = 62"));
  }

  // Everything reaches the port and comes back as it would without the trace; bytes
  // thrown away unread are traced as dropped; nothing is traced for an empty read.
  void tracedPortPassesThrough() {
    platform::FakeSerialPort fake;
    QStringList lines;
    // The callback holds a reference to the list, so the list is declared before the trace and
    // outlives it.
    wire::FrameTrace trace([&](const QString& l) { lines << l; });
    wire::TracedPort port(fake, trace);
    port.setPortNumber(3);
    QVERIFY(port.open());
    QCOMPARE(fake.portNumber(), 3);
    port.write(frame(1, 2));
    QCOMPARE(fake.writes, QList<QByteArray>{frame(1, 2)});
    // This empty read must leave no line, or the count of three below fails.
    QCOMPARE(port.readAll(), QByteArray());
    fake.receive(QByteArray("\xAA", 1));
    QCOMPARE(port.inBufferCount(), 1);
    QCOMPARE(port.readAll(), QByteArray("\xAA", 1));
    fake.receive(frame(2, 30));
    port.discardInput();
    QCOMPARE(port.inBufferCount(), 0);
    // The three lines are the write, the acknowledgement read and the discarded frame. A wrong
    // count ends the test here, before the list is indexed.
    QCOMPARE(lines.size(), 3);
    // Only the end of each line is compared, since the time in front varies from run to run.
    QVERIFY(lines[0].endsWith(QStringLiteral("  -> aa 00 02 53  connect (zq-5100)")));
    QVERIFY(lines[1].endsWith(QStringLiteral("  <- aa           ack")));
    QVERIFY(
        lines[2].endsWith(QStringLiteral("  <- aa 01 1e 36  dropped unread: MusicVolume = 30")));
    QVERIFY(lines[0].trimmed().startsWith(QLatin1Char('+')));
  }
};

QTEST_APPLESS_MAIN(TestTrace)
#include "test_trace.moc"
