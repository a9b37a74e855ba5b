// The virtual processor: its device logic on a scripted line (time moved by hand), its
// stored-values file, and one run of the real program against a real panel.
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "app/form1.h"
#include "link/frame.h"
#include "platform/fake_dialogs.h"
#include "platform/port_map.h"
#include "platform/qt_serial_port.h"
#include "vproc/private_folder.h"
#include "vproc/processor.h"
#include "vproc/state_file.h"

namespace {

QByteArray frame(int parameter, int value) { return wire::frameBytes(parameter, value); }
const QByteArray kAck("\xAA", 1);
const QByteArray kRefuse("\x55", 1);
const QByteArray kHeartbeat = frame(1, 2);

// The panel's side of the line, moved by hand one millisecond at a time.
struct Line {
  vproc::Processor device;
  qint64 now = 0;

  QByteArray send(const QByteArray& bytes) {
    device.receive(bytes, now);
    return device.takeOutput();
  }
  // Lets `ms` milliseconds pass; stops early at the first output.
  QByteArray wait(qint64 ms) {
    for (qint64 i = 0; i < ms; ++i) {
      device.poll(++now);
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
      const QByteArray f = wait(300);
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
    QCOMPARE(send(frame(1, 2)), kAck);
    QCOMPARE(takeReport().size(), 34);
  }
};

int codeOf(const QByteArray& f) { return static_cast<uint8_t>(f[1]); }
int valueOf(const QByteArray& f) { return static_cast<uint8_t>(f[2]); }

// The value a report carries for a wire code, -1 if it carries none.
int reported(const QList<QByteArray>& report, int code) {
  for (const QByteArray& f : report)
    if (codeOf(f) == code) return valueOf(f);
  return -1;
}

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
    QCOMPARE(line.wait(1000).toHex(' '), QByteArray());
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
    line.wait(vproc::Processor::kPartialFrameMs);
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
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("connectFirst");
    QTest::newRow("connect") << frame(1, 2) << false;
    QTest::newRow("connect as five-channel model") << frame(1, 1) << false;
    QTest::newRow("connect again") << frame(1, 2) << true;
    QTest::newRow("reset") << frame(1, 11) << true;
    QTest::newRow("recall effect mode 5") << frame(36, 4) << true;
  }
  void reportsAfterCommand() {
    QFETCH(QByteArray, command);
    QFETCH(bool, connectFirst);
    Line line;
    if (connectFirst) line.connect();
    QCOMPARE(line.send(command), kAck);
    // The panel takes whatever comes while its command is in flight as the
    // acknowledgement: the report keeps quiet until that is surely through.
    QCOMPARE(line.wait(vproc::Processor::kAckToReportMs - 1), QByteArray());
    QByteArray first = line.wait(10);
    QVERIFY(wire::isWellFormed(first));
    // One frame at a time: the next waits for the reply.
    QCOMPARE(line.wait(vproc::Processor::kReplyTimeoutMs - 10), QByteArray());
    line.send(kAck);
    QList<QByteArray> report = line.takeReport();
    report.prepend(first);
    QCOMPARE(report.size(), 34);
    QCOMPARE(codeOf(report.last()), 34);
    QSet<int> codes;
    for (const QByteArray& f : report) {
      codes << codeOf(f);
      QCOMPARE(valueOf(f), line.device.setting(codeOf(f)));
    }
    QCOMPARE(codes.size(), 34);  // every setting once, wire codes 1..34
    QVERIFY(line.device.connected());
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
    QCOMPARE(line.wait(vproc::Processor::kHeartbeatMs + 10), kHeartbeat);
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
    line.device.onStoredValuesChanged = [&] { ++stores; };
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
      QCOMPARE(line.wait(vproc::Processor::kHeartbeatMs - 1), QByteArray());
      QCOMPARE(line.wait(2), kHeartbeat);
      line.send(kAck);
    }
    QCOMPARE(line.send(frame(1, 0)), kAck);
    QVERIFY(!line.device.connected());
    QCOMPARE(line.wait(2000), QByteArray());
  }

  void unansweredFramesAreSentAgainThenTheProcessorGivesUp() {
    Line line;
    int gone = 0;
    line.device.onPanelGone = [&] { ++gone; };
    line.send(frame(1, 2));
    const QByteArray first = line.wait(100);
    for (int i = 1; i < vproc::Processor::kUnansweredLimit; ++i)
      QCOMPARE(line.wait(vproc::Processor::kReplyTimeoutMs), first);
    QCOMPARE(line.wait(2000), QByteArray());
    QVERIFY(!line.device.connected());
    QCOMPARE(gone, 1);
  }

  void refusedFrameIsNotSentAgain() {
    Line line;
    line.send(frame(1, 2));
    const QByteArray first = line.wait(100);
    line.send(kRefuse);
    const QByteArray second = line.wait(100);
    QVERIFY(wire::isWellFormed(second));
    QVERIFY(second != first);
  }

  // The panel empties its receive buffer whenever it sends a command, so a frame that
  // was waiting for its reply is gone: it goes out again after the acknowledgement.
  void commandDuringReportRepeatsTheLostFrame() {
    Line line;
    line.send(frame(1, 2));
    const QByteArray first = line.wait(100);
    QCOMPARE(line.send(frame(2, 44)), kAck);
    QCOMPARE(line.wait(vproc::Processor::kAckToReportMs - 1), QByteArray());
    QCOMPARE(line.wait(2), first);
    // The reply and the next command in one read: both are understood.
    QCOMPARE(line.send(kAck + frame(2, 45)), kAck);
    QCOMPARE(line.device.setting(1), 45);
    const QByteArray next = line.wait(100);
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
      QCOMPARE(line.wait(1000), QByteArray());
      return;
    }
    QCOMPARE(line.wait(10), frame(26, 3));
    QCOMPARE(line.wait(10), QByteArray());
    line.send(kAck);
    QCOMPARE(line.wait(10), frame(1, 10));  // the panel is told of the mute
    line.send(kAck);
    // A report while muted says so first.
    line.send(frame(1, 2));
    QCOMPARE(line.wait(100), frame(1, 10));
    line.send(kAck);
    QCOMPARE(line.takeReport().size(), 34);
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

  void storedValuesFileRefusesBadContent_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not JSON") << QByteArray("MusicVolume=30\n");
    QTest::newRow("another format") << QByteArray(R"({"format":"x","powerOn":{}})");
    QTest::newRow("value out of range")
        << QByteArray(R"({"format":"zq-vproc stored values 1","powerOn":{"MusicVolume":63}})");
    QTest::newRow("fraction") << QByteArray(
        R"({"format":"zq-vproc stored values 1","powerOn":{"MusicVolume":3.5}})");
    QTest::newRow("unknown name") << QByteArray(
        R"({"format":"zq-vproc stored values 1","powerOn":{"Volume":3}})");
    QTest::newRow("six effect modes")
        << QByteArray(R"({"format":"zq-vproc stored values 1","effectModes":[{},{},{},{},{},{}]})");
  }
  void storedValuesFileRefusesBadContent() {
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QString error;
    QVERIFY(!vproc::loadStoredValues(path, &error));
    QVERIFY(!error.isEmpty());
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

  // The real program on a pseudo-terminal and a real panel on a serial port.
  void panelConnectsAndStaysConnected() {
    QTemporaryDir dir;
    const QString linkPath = dir.filePath(QStringLiteral("ttyZQ"));
    QProcess vproc;
    vproc.setProcessChannelMode(QProcess::ForwardedErrorChannel);  // its log, if any
    vproc.start(QStringLiteral(ZQ_VPROC_PATH),
                {QStringLiteral("--link"), linkPath, QStringLiteral("--quiet")});
    const auto stop = qScopeGuard([&] {
      if (vproc.state() == QProcess::NotRunning) return;
      vproc.kill();
      vproc.waitForFinished(5000);
    });
    QVERIFY(vproc.waitForStarted(5000));
    vproc.closeWriteChannel();  // the end of its input must not end it
    QTRY_VERIFY_WITH_TIMEOUT(vproc.canReadLine(), 5000);
    QCOMPARE(QString::fromLocal8Bit(vproc.readLine()).trimmed(), linkPath);
    QVERIFY(QFileInfo(linkPath).isSymLink());

    {
      platform::QtSerialPort port(platform::PortMap::fromList(linkPath));
      platform::FakeDialogs dialogs;
      Form1 form(port, dialogs);
      form.quitProgram = [] {};
      form.FormLoad();
      form.startRunTimer();
      form.MenuConnectClick();
      QTRY_VERIFY_WITH_TIMEOUT(form.Connected(), 10000);
      // A reset disables the window until the processor's report has come in again.
      form.MenuResetClick();
      QVERIFY(!form.WindowEnabled());
      QTRY_VERIFY_WITH_TIMEOUT(form.WindowEnabled(), 10000);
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
  }
};

QTEST_MAIN(TestVproc)
#include "test_vproc.moc"
