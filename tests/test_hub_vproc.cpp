// zq-hub as it runs: the real program, started by the test on a free loopback port,
// owning the lines of real virtual processors (two on pseudo-terminals, one behind
// ser2net as a device server gives it), with a real HTTP client and real WebSocket clients. Every
// wait is bounded by what the processes do; none waits for a time to pass.
#include <signal.h>
#include <sys/stat.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "link/frame.h"
#include "link/parameters.h"
#include "presets/preset_format.h"
#include "support/delaying_bridge.h"
#include "support/hub_client.h"
#include "support/local_ports.h"
#include "support/program.h"

using test::freePort;
using test::listening;
using test::Program;

namespace {

constexpr int kWait = 15000;  // only against a hang

struct Vproc : Program {
  QString address;
  Vproc(const QString& linkOrListen, bool tcp, const QString& model = QStringLiteral("zq-5100"))
      : Program(QStringLiteral(ZQ_VPROC_PATH),
                {tcp ? QStringLiteral("--listen") : QStringLiteral("--link"), linkOrListen,
                 QStringLiteral("--model"), model}) {
    address = firstLine();
  }
};

struct HubProcess : Program {
  quint16 port = 0;
  explicit HubProcess(const QStringList& arguments)
      : Program(QStringLiteral(ZQ_HUB_PATH), arguments) {
    const QRegularExpression re(
        QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)/api/v1"));
    const auto m = re.match(firstLine());
    if (m.hasMatch()) port = static_cast<quint16>(m.captured(1).toUInt());
  }
  QUrl events(const QString& query = {}) const {
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/api/v1/events%2").arg(port).arg(query));
  }
};

// A panel's side of a hub's line, by hand: binary messages, one reply byte a frame.
// While `answering`, it answers each frame of the hub's at once, as a panel does (the
// hub sends each frame as a message of its own), and keeps it in `heard`; only reply
// bytes are left in `received`.
struct LineClient {
  QWebSocket socket;
  QByteArray received;
  bool answering = false;
  QList<QByteArray> heard;
  LineClient() {
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray& b) {
      if (!answering || b.size() != 4) {
        received += b;
        return;
      }
      heard.append(b);
      send(QByteArray(1, char(wire::kReplyTaken)));
    });
  }
  bool open(const QUrl& url, const QList<std::pair<QByteArray, QByteArray>>& headers = {}) {
    QNetworkRequest request(url);
    for (const auto& [n, v] : headers) request.setRawHeader(n, v);
    socket.open(request);
    QSignalSpy connected(&socket, &QWebSocket::connected);
    QSignalSpy closed(&socket, &QWebSocket::disconnected);
    for (int i = 0; i < 150 && connected.isEmpty() && closed.isEmpty(); ++i) QTest::qWait(100);
    // A refused handshake, or a socket closed at once for its token or Origin.
    if (!connected.isEmpty()) QTest::qWait(100);
    return !connected.isEmpty() && socket.state() == QAbstractSocket::ConnectedState;
  }
  void send(const QByteArray& bytes) { socket.sendBinaryMessage(bytes); }
  bool wait(qsizetype bytes) {
    for (int i = 0; i < kWait / 10 && received.size() < bytes; ++i) QTest::qWait(10);
    return received.size() >= bytes;
  }
  char reply() {
    if (!wait(1)) return 0;
    const char c = received[0];
    received.remove(0, 1);
    return c;
  }
  // The next frame, answered as the panel answers it.
  QByteArray frame() {
    if (!wait(4)) return {};
    const QByteArray f = received.left(4);
    received.remove(0, 4);
    send(QByteArray(1, char(wire::kReplyTaken)));
    return f;
  }
  // The connect and the hub's report, to its last frame.
  bool connectAsPanel() {
    send(wire::frameBytes(wire::param::SystemCommand, wire::command::ConnectStereo));
    if (reply() != char(wire::kReplyTaken)) return false;
    for (QByteArray f = frame(); !f.isEmpty(); f = frame())
      if (uint8_t(f[1]) == wire::kEndOfReportCode) return true;
    return false;
  }
};

// ser2net offering a pseudo-terminal's line with RFC 2217, as a device server does.
struct DeviceServer {
  quint16 port = freePort();
  std::unique_ptr<Program> server;
  DeviceServer(const QString& tty, const QString& folder) {
    const QString ser2net = QStandardPaths::findExecutable(
        QStringLiteral("ser2net"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    QFile config(folder + QStringLiteral("/ser2net.yaml"));
    if (ser2net.isEmpty() || !config.open(QIODevice::WriteOnly)) return;
    config.write(QStringLiteral("connection: &room3\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%1\n"
                                "  connector: serialdev,%2,115200n81,local\n")
                     .arg(port)
                     .arg(tty)
                     .toUtf8());
    config.close();
    server =
        std::make_unique<Program>(ser2net, QStringList{QStringLiteral("-n"), QStringLiteral("-u"),
                                                       QStringLiteral("-c"), config.fileName()});
    for (int i = 0; i < kWait / 20 && !listening(port); ++i) QTest::qWait(20);
  }
  QString address() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(port); }
};

// Three processors: room1 and room2 on pseudo-terminals (room2 a ZQ-4), room3 behind
// ser2net (RFC 2217), as a device server in a rack gives it.
struct Venue {
  QTemporaryDir dir;
  std::unique_ptr<Vproc> room1, room2, room3;
  std::unique_ptr<DeviceServer> rack;
  std::unique_ptr<HubProcess> hub;
  std::unique_ptr<HubClient> http;

  Venue() {
    room1 = std::make_unique<Vproc>(dir.filePath(QStringLiteral("tty1")), false);
    room2 = std::make_unique<Vproc>(dir.filePath(QStringLiteral("tty2")), false,
                                    QStringLiteral("zq-4"));
    room3 = std::make_unique<Vproc>(dir.filePath(QStringLiteral("tty3")), false);
    rack = std::make_unique<DeviceServer>(room3->address, dir.path());
    hub = std::make_unique<HubProcess>(
        QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                    QStringLiteral("--no-unix-socket"), QStringLiteral("--presets"),
                    dir.filePath(QStringLiteral("presets")), QStringLiteral("--device"),
                    QStringLiteral("room1=") + room1->address, QStringLiteral("--device"),
                    QStringLiteral("room2=%1,model=zq-4,name=Room 2").arg(room2->address),
                    QStringLiteral("--device"), QStringLiteral("room3=") + rack->address()});
    http = std::make_unique<HubClient>(hub->port);
  }
  // Whether every device is online.
  bool allOnline() {
    const QJsonArray list =
        http->get(QStringLiteral("/devices")).json()[QStringLiteral("devices")].toArray();
    if (list.size() != 3) return false;
    for (const QJsonValue& d : list)
      if (d[QStringLiteral("line")].toString() != QLatin1String("online")) return false;
    return true;
  }
};

bool isChange(const QJsonObject& m, const QString& device, const QString& setting) {
  return m[QStringLiteral("type")].toString() == QLatin1String("change") &&
         m[QStringLiteral("device")].toString() == device &&
         m[QStringLiteral("setting")].toString() == setting;
}

qint64 sequenceOf(const QJsonObject& snapshot, const QString& device) {
  for (const QJsonValue& d : snapshot[QStringLiteral("devices")].toArray())
    if (d[QStringLiteral("id")].toString() == device)
      return d[QStringLiteral("sequence")].toInteger();
  return -1;
}

}  // namespace

class TestHubVproc : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

  // A change on a processor's own front panel reaches every client with the source
  // and the next sequence number; two clients changing one setting end agreeing with
  // the processor.
  void frontPanelAndClientsAgree() {
    Venue v;
    QVERIFY2(v.hub->port != 0, v.hub->err.constData());
    QTRY_VERIFY_WITH_TIMEOUT(v.allOnline(), kWait);
    EventClient a, b;
    QVERIFY(a.open(v.hub->events()));
    QVERIFY(b.open(v.hub->events(QStringLiteral("?device=room2"))));
    qsizetype ia = 0, ib = 0;
    const QJsonObject snapshot = a.next(QStringLiteral("snapshot"), ia);
    QCOMPARE(snapshot[QStringLiteral("devices")].toArray().size(), 3);
    const qint64 seq = sequenceOf(snapshot, QStringLiteral("room2"));
    QCOMPARE(sequenceOf(b.next(QStringLiteral("snapshot"), ib), QStringLiteral("room2")), seq);

    v.room2->type("set MicVolume 17");
    for (EventClient* c : {&a, &b}) {
      qsizetype& i = c == &a ? ia : ib;
      const QJsonObject e =
          c->until([](const QJsonObject& m) { return isChange(m, "room2", "MicVolume"); }, i);
      QCOMPARE(e[QStringLiteral("value")].toInt(), 17);
      QCOMPARE(e[QStringLiteral("source")].toString(), QStringLiteral("processor"));
      QCOMPARE(e[QStringLiteral("sequence")].toInteger(), seq + 1);
    }

    // Two clients at once: one over HTTP, one over its WebSocket.
    a.socket.sendTextMessage(QStringLiteral(
        R"({"id":1,"method":"PUT","path":"/devices/room3/settings/MusicEQ1kHz","body":{"value":-4}})"));
    const HttpResult put = v.http->call(
        "PUT", QStringLiteral("/devices/room3/settings/MusicEQ1kHz"), R"({"value":6})");
    QCOMPARE(put.status, 200);
    QCOMPARE(a.next(QStringLiteral("result"), ia)[QStringLiteral("status")].toInt(), 200);
    const int final = v.http->get(QStringLiteral("/devices/room3/settings/MusicEQ1kHz"))
                          .json()[QStringLiteral("byte")]
                          .toInt();
    QVERIFY(final == 6 || final == 16);
    // The processor holds it, and the last event every client saw says so.
    v.room3->out.clear();
    v.room3->type("status");
    QTRY_VERIFY_WITH_TIMEOUT(v.room3->out.contains("MusicEQ1kHz"), kWait);
    QVERIFY2(QRegularExpression(QStringLiteral("MusicEQ1kHz\\D+%1\\b").arg(final))
                 .match(QString::fromUtf8(v.room3->out))
                 .hasMatch(),
             v.room3->out.constData());
    QJsonObject last;
    qsizetype scan = 0;
    while (true) {
      const QJsonObject e = a.until(
          [](const QJsonObject& m) { return isChange(m, "room3", "MusicEQ1kHz"); }, scan, 500);
      if (e.isEmpty()) break;
      last = e;
    }
    QCOMPARE(last[QStringLiteral("byte")].toInt(), final);
  }

  // Changes of one setting sent faster than the line takes them: one still waiting when
  // a later one comes gives it its place, and its answer says so, with the value sent
  // instead, or is an error for a caller who asked for its own value or none.
  void replacedChangesSaySo() {
    Venue v;
    QVERIFY2(v.hub->port != 0, v.hub->err.constData());
    QTRY_VERIFY_WITH_TIMEOUT(v.allOnline(), kWait);
    EventClient a;
    QVERIFY(a.open(v.hub->events()));
    qsizetype at = 0;
    a.next(QStringLiteral("snapshot"), at);
    auto put = [&](int id, int byte, bool exact) {
      a.socket.sendTextMessage(
          QStringLiteral(R"({"id":%1,"method":"PUT","path":"/devices/room1/settings/MusicEQ1kHz",)"
                         R"("body":{"byte":%2%3}})")
              .arg(id)
              .arg(byte)
              .arg(exact ? QStringLiteral(R"(,"exact":true)") : QString()));
    };
    auto result = [&](int id) {
      qsizetype from = 0;
      return a.until(
          [id](const QJsonObject& m) {
            return m[QStringLiteral("type")].toString() == QLatin1String("result") &&
                   m[QStringLiteral("id")].toInt() == id;
          },
          from);
    };
    // The first goes at once; the second waits for the line, and the third takes its place.
    put(1, 5, false);
    put(2, 6, false);
    put(3, 7, false);
    const QJsonObject replaced = result(2);
    QCOMPARE(replaced[QStringLiteral("status")].toInt(), 200);
    QCOMPARE(replaced[QStringLiteral("body")][QStringLiteral("outcome")].toString(),
             QStringLiteral("replaced"));
    QCOMPARE(replaced[QStringLiteral("body")][QStringLiteral("byte")].toInt(), 7);
    for (int id : {1, 3}) {
      const QJsonObject r = result(id);
      QCOMPARE(r[QStringLiteral("status")].toInt(), 200);
      QCOMPARE(r[QStringLiteral("body")][QStringLiteral("outcome")].toString(),
               QStringLiteral("acknowledged"));
    }
    QCOMPARE(v.http->get(QStringLiteral("/devices/room1/settings/MusicEQ1kHz"))
                 .json()[QStringLiteral("byte")]
                 .toInt(),
             7);

    put(4, 8, false);
    put(5, 9, true);
    put(6, 10, false);
    const QJsonObject refused = result(5);
    QCOMPARE(refused[QStringLiteral("status")].toInt(), 409);
    QCOMPARE(
        refused[QStringLiteral("body")][QStringLiteral("error")][QStringLiteral("code")].toString(),
        QStringLiteral("replaced"));
    QCOMPARE(
        refused[QStringLiteral("body")][QStringLiteral("sent")][QStringLiteral("byte")].toInt(),
        10);
    QCOMPARE(result(6)[QStringLiteral("status")].toInt(), 200);
  }

  // A processor that vanishes (its adapter pulled) and returns is reconnected, and its
  // state sent to the clients again.
  void vanishedProcessorReconnected() {
    Venue v;
    QTRY_VERIFY_WITH_TIMEOUT(v.allOnline(), kWait);
    EventClient a;
    QVERIFY(a.open(v.hub->events()));
    qsizetype i = 0;
    a.next(QStringLiteral("snapshot"), i);
    QCOMPARE(v.http->call("POST", QStringLiteral("/devices/room1/effect-modes/3/recall")).status,
             200);
    v.room1->type("fault vanish=now,back=500ms");
    // Whether the processor restarted meanwhile is not known: neither is its mode.
    const QJsonObject forgotten = a.until(
        [](const QJsonObject& m) {
          return m[QStringLiteral("type")] == QStringLiteral("effect-mode") &&
                 m[QStringLiteral("mode")].isNull();
        },
        i);
    QCOMPARE(forgotten[QStringLiteral("device")].toString(), QStringLiteral("room1"));
    const QJsonObject gone = a.until(
        [](const QJsonObject& m) {
          return m[QStringLiteral("type")] == QStringLiteral("line") &&
                 m[QStringLiteral("device")] == QStringLiteral("room1") &&
                 m[QStringLiteral("line")] == QStringLiteral("offline");
        },
        i);
    QVERIFY(!gone.isEmpty());
    QCOMPARE(v.http->call("PUT", QStringLiteral("/devices/room1/mute"), R"({"on":true})").code(),
             QStringLiteral("device_offline"));
    const QJsonObject back = a.until(
        [](const QJsonObject& m) {
          return m[QStringLiteral("type")] == QStringLiteral("snapshot") &&
                 m[QStringLiteral("devices")][0][QStringLiteral("id")] == QStringLiteral("room1");
        },
        i, 30000);
    QVERIFY(!back.isEmpty());
    QCOMPARE(back[QStringLiteral("devices")][0][QStringLiteral("line")].toString(),
             QStringLiteral("online"));
    QCOMPARE(
        v.http
            ->call("PUT", QStringLiteral("/devices/room1/settings/MusicVolume"), R"({"value":12})")
            .status,
        200);
  }

  // Every room that is not online says why, by a code and in the caller's language:
  // a device path that names nothing, a plain file, a refused port, a ZQ-4 set up as a
  // ZQ-5100; the one that answers has no reason. A line event carries the reason too,
  // and a change refused for a room offline says why.
  void everyOfflineRoomSaysWhy() {
    QTemporaryDir dir;
    QFile plain(dir.filePath(QStringLiteral("notes.txt")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    Vproc zq4(dir.filePath(QStringLiteral("tty4")), false, QStringLiteral("zq-4"));
    Vproc fine(dir.filePath(QStringLiteral("tty5")), false);
    const quint16 closed = freePort();
    HubProcess hub({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                    QStringLiteral("--no-unix-socket"), QStringLiteral("--presets"),
                    dir.filePath(QStringLiteral("presets")), QStringLiteral("--device"),
                    QStringLiteral("missing=") + dir.filePath(QStringLiteral("ttyNone")),
                    QStringLiteral("--device"), QStringLiteral("file=") + plain.fileName(),
                    QStringLiteral("--device"),
                    QStringLiteral("refused=tcp://127.0.0.1:%1").arg(closed),
                    QStringLiteral("--device"), QStringLiteral("zq4=") + zq4.address,
                    QStringLiteral("--device"), QStringLiteral("fine=") + fine.address,
                    QStringLiteral("--verbose"), QStringLiteral("fine")});
    QVERIFY2(hub.port != 0, hub.err.constData());
    HubClient http(hub.port);
    const QHash<QString, QString> expected{{QStringLiteral("missing"), "no_such_device"},
                                           {QStringLiteral("file"), "not_a_terminal"},
                                           {QStringLiteral("refused"), "refused"},
                                           {QStringLiteral("zq4"), "another_model"},
                                           {QStringLiteral("fine"), QString()}};
    const auto reasons = [&](const QByteArray& language) {
      QHash<QString, QJsonValue> found;
      const QJsonArray list =
          http.call("GET", QStringLiteral("/devices"), {}, {{"Accept-Language", language}})
              .json()[QStringLiteral("devices")]
              .toArray();
      for (const QJsonValue& d : list)
        found.insert(d[QStringLiteral("id")].toString(), d[QStringLiteral("reason")]);
      return found;
    };
    const auto codes = [&] {
      QHash<QString, QString> found;
      const auto all = reasons("en");
      for (auto it = all.begin(); it != all.end(); ++it)
        found.insert(it.key(), it.value()[QStringLiteral("code")].toString());
      return found;
    };
    QTRY_COMPARE_WITH_TIMEOUT(codes(), expected, kWait);
    // The log says it too, once each; and the frames of the one device asked for.
    QTRY_VERIFY_WITH_TIMEOUT(hub.err.contains("zq-hub: zq4: offline (another_model)"), kWait);
    QCOMPARE(hub.err.count("zq-hub: missing: offline (no_such_device): There is no device"), 1);
    QVERIFY2(hub.err.contains("zq-hub: fine: online on"), hub.err.constData());
    QVERIFY(
        QRegularExpression(QStringLiteral("zq-hub: fine: +\\+[0-9.]+ ms  -> aa 00 02 53  connect"))
            .match(QString::fromUtf8(hub.err))
            .hasMatch());
    QVERIFY(!QRegularExpression(QStringLiteral("zq-hub: zq4: +\\+"))
                 .match(QString::fromUtf8(hub.err))
                 .hasMatch());
    const auto english = reasons("en");
    QVERIFY(english[QStringLiteral("fine")].isNull());
    const QJsonObject file = english[QStringLiteral("file")].toObject();
    QVERIFY(file[QStringLiteral("message")].toString().contains(plain.fileName()));
    QVERIFY(QDateTime::fromString(file[QStringLiteral("since")].toString(), Qt::ISODateWithMs)
                .isValid());
    QVERIFY(english[QStringLiteral("zq4")][QStringLiteral("message")].toString().contains(
        QLatin1String("ZQ-5100")));
    QVERIFY(
        reasons("zh-CN")[QStringLiteral("missing")][QStringLiteral("message")].toString().contains(
            QStringLiteral("没有设备")));
    const QJsonObject one = http.get(QStringLiteral("/devices/refused")).json();
    QCOMPARE(one[QStringLiteral("reason")][QStringLiteral("code")].toString(),
             QStringLiteral("refused"));
    const HttpResult put =
        http.call("PUT", QStringLiteral("/devices/missing/settings/MusicVolume"), R"({"value":3})");
    QCOMPARE(put.code(), QStringLiteral("device_offline"));
    QVERIFY(put.json()[QStringLiteral("error")][QStringLiteral("message")].toString().contains(
        QLatin1String("There is no device")));

    // The room comes back: the line event says online, with no reason left.
    EventClient events;
    QVERIFY(events.open(hub.events(QStringLiteral("?device=refused"))));
    qsizetype i = 0;
    events.next(QStringLiteral("snapshot"), i);
    Vproc late(QStringLiteral("tcp://127.0.0.1:%1").arg(closed), true);
    const QJsonObject online = events.until(
        [](const QJsonObject& m) {
          return m[QStringLiteral("type")] == QStringLiteral("line") &&
                 m[QStringLiteral("line")] == QStringLiteral("online");
        },
        i, 60000);
    QVERIFY(!online.isEmpty());
    QVERIFY(online.contains(QStringLiteral("reason")) && online[QStringLiteral("reason")].isNull());
  }

  // A download holds the device: another request meanwhile is answered 503 (with
  // Retry-After), and applied once it is over.
  void downloadHoldsTheDevice() {
    Venue v;
    QTRY_VERIFY_WITH_TIMEOUT(v.allOnline(), kWait);
    std::array<int, presets::kRecordCount> stored{};
    for (int k = 0; k < presets::kRecordCount; ++k)
      stored[k] = presets::highestValue(presets::records()[k]);
    QCOMPARE(
        v.http->call("PUT", QStringLiteral("/presets/loud"), presets::presetText(stored)).status,
        201);
    EventClient a;
    QVERIFY(a.open(v.hub->events()));
    qsizetype i = 0;
    a.next(QStringLiteral("snapshot"), i);
    // Both in one go: the second arrives while the first holds the line.
    a.socket.sendTextMessage(QStringLiteral(
        R"({"id":"load","method":"POST","path":"/devices/room2/load-preset","body":{"preset":"loud"}})"));
    a.socket.sendTextMessage(QStringLiteral(
        R"({"id":"vol","method":"PUT","path":"/devices/room2/settings/MicVolume","body":{"value":5}})"));
    a.socket.flush();
    auto result = [&](const char* id) {
      qsizetype from = 0;
      return a.until(
          [id](const QJsonObject& m) {
            return m[QStringLiteral("type")] == QStringLiteral("result") &&
                   m[QStringLiteral("id")] == QLatin1String(id);
          },
          from);
    };
    const QJsonObject refused = result("vol");
    QCOMPARE(refused[QStringLiteral("status")].toInt(), 503);
    QCOMPARE(
        refused[QStringLiteral("body")][QStringLiteral("error")][QStringLiteral("code")].toString(),
        QStringLiteral("device_busy"));
    QCOMPARE(result("load")[QStringLiteral("status")].toInt(), 200);
    qsizetype from = 0;
    QVERIFY(!a.until(
                  [](const QJsonObject& m) {
                    return m[QStringLiteral("type")] == QStringLiteral("download-end");
                  },
                  from)
                 .isEmpty());
    QCOMPARE(
        v.http->call("PUT", QStringLiteral("/devices/room2/settings/MicVolume"), R"({"value":5})")
            .status,
        200);
    const QJsonObject d = v.http->get(QStringLiteral("/devices/room2")).json();
    QCOMPARE(
        d[QStringLiteral("settings")][QStringLiteral("MicVolume")][QStringLiteral("byte")].toInt(),
        5);
    // The download's values are what the processor now holds.
    QCOMPARE(
        d[QStringLiteral("settings")][QStringLiteral("EchoRepat")][QStringLiteral("byte")].toInt(),
        presets::highestValue(presets::records()[2]));
  }

  // Clients hammering the hub hold up no line: a WebSocket asking for snapshots
  // without pause while an HTTP connection pipelines requests. Every line keeps its
  // heartbeat (no watchdog expiry: no line event at all), sends nothing twice, and
  // stays online throughout.
  void floodHoldsUpNoLine() {
    Venue v;
    QTRY_VERIFY_WITH_TIMEOUT(v.allOnline(), kWait);
    EventClient watcher;
    QVERIFY(watcher.open(v.hub->events()));
    qsizetype from = 0;
    watcher.next(QStringLiteral("snapshot"), from);
    const QStringList rooms{QStringLiteral("room1"), QStringLiteral("room2"),
                            QStringLiteral("room3")};
    auto retransmissions = [&] {
      qint64 n = 0;
      for (const QString& room : rooms)
        n += v.http->get(QStringLiteral("/devices/") + room)
                 .json()[QStringLiteral("health")][QStringLiteral("retransmissions")]
                 .toInteger();
      return n;
    };
    const qint64 before = retransmissions();

    // Both clients write their requests in one go, as fast as the loopback takes them,
    // and read the answers without looking into them; a last request of each, answered
    // in turn, says that the flood has passed.
    constexpr int kSnapshots = 40000;  // some 1 MB of requests
    constexpr int kGets = 20000;
    QTcpSocket flood, pipe;
    for (QTcpSocket* s : {&flood, &pipe}) {
      s->connectToHost(QHostAddress::LocalHost, v.hub->port);
      QVERIFY(s->waitForConnected(kWait));
    }
    // Masked text frames (with the mask 0).
    auto frame = [](const QByteArray& text) {
      return QByteArray(1, '\x81') + char(0x80 | text.size()) + QByteArray(4, '\0') + text;
    };
    flood.write(
        "GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
        "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        "Sec-WebSocket-Version: 13\r\n\r\n" +
        frame(R"({"type":"snapshot"})").repeated(kSnapshots) +
        frame(R"({"id":"last","method":"GET","path":"/hub"})"));
    pipe.write(QByteArray("GET /api/v1/devices/room1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                   .repeated(kGets) +
               "GET /api/v1/hub HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // Whether `marker` has come on `socket`, whatever is cut where.
    auto watch = [this](QTcpSocket& socket, const QByteArray& marker, bool& came) {
      auto tail = std::make_shared<QByteArray>();
      connect(&socket, &QTcpSocket::readyRead, this, [&socket, marker, &came, tail] {
        const QByteArray got = *tail + socket.readAll();
        came = came || got.contains(marker);
        *tail = got.right(marker.size());
      });
    };
    bool floodPassed = false, pipePassed = false;
    watch(flood, R"("id":"last")", floodPassed);
    watch(pipe, R"("listeners")", pipePassed);
    // Or the hub closed a connection that asked for too much: the flood has passed too.
    QTRY_VERIFY_WITH_TIMEOUT((floodPassed || flood.state() != QAbstractSocket::ConnectedState) &&
                                 (pipePassed || pipe.state() != QAbstractSocket::ConnectedState),
                             120000);
    for (qsizetype k = from; k < watcher.messages.size(); ++k)
      QVERIFY2(watcher.messages[k][QStringLiteral("type")].toString() != QLatin1String("line"),
               QJsonDocument(watcher.messages[k]).toJson().constData());
    QCOMPARE(retransmissions(), before);
    QVERIFY(v.allOnline());
  }

  // SIGTERM: every line gets the go-offline frame, and the program ends with 0.
  void stopsCleanly() {
    Venue v;
    QTRY_VERIFY_WITH_TIMEOUT(v.allOnline(), kWait);
    ::kill(static_cast<pid_t>(v.hub->process.processId()), SIGTERM);
    QVERIFY(v.hub->process.waitForFinished(kWait));
    QCOMPARE(v.hub->process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(v.hub->process.exitCode(), 0);
    for (Vproc* p : {v.room1.get(), v.room2.get(), v.room3.get()})
      QTRY_VERIFY2_WITH_TIMEOUT(p->err.contains("<- go offline"), p->err.right(300).constData(),
                                kWait);
  }

  // A panel on the hub's line is a peer: it connects with the hub's state, its change
  // reaches the processor and every client (with its source), a change of another
  // client reaches it as the processor's frame, and nothing is lent. Bytes posted to the
  // hub's port as a web page can change nothing.
  void panelsArePeersOnTheLine() {
    QTemporaryDir dir;
    Vproc room(dir.filePath(QStringLiteral("tty")), false);
    const QString socket = dir.filePath(QStringLiteral("hub.sock"));
    HubProcess hub({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                    QStringLiteral("--unix-socket"), socket, QStringLiteral("--device"),
                    QStringLiteral("hall=%1").arg(room.address)});
    QVERIFY2(hub.port != 0, hub.err.constData());
    HubClient http(hub.port);
    auto line = [&] {
      return http.get(QStringLiteral("/devices/hall")).json()[QStringLiteral("line")].toString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(line(), QStringLiteral("online"), kWait);
    EventClient events;
    QVERIFY(events.open(hub.events()));
    qsizetype i = 0;
    events.next(QStringLiteral("snapshot"), i);

    LineClient panel;
    QVERIFY(panel.open(
        QUrl(QStringLiteral("ws://127.0.0.1:%1/api/v1/devices/hall/line").arg(hub.port))));
    QVERIFY(panel.connectAsPanel());
    // From here on the panel answers the hub's heartbeat while the test waits for others.
    panel.answering = true;
    panel.send(wire::frameBytes(wire::param::MusicVolume, 33));
    QCOMPARE(panel.reply(), char(wire::kReplyTaken));
    const QJsonObject change =
        events.until([](const QJsonObject& m) { return isChange(m, "hall", "MusicVolume"); }, i);
    QCOMPARE(change[QStringLiteral("value")].toInt(), 33);
    QVERIFY2(
        change[QStringLiteral("source")].toString().startsWith(QStringLiteral("panel 127.0.0.1:")),
        qPrintable(change[QStringLiteral("source")].toString()));
    QTRY_VERIFY_WITH_TIMEOUT(room.err.contains("<- MusicVolume = 33"), kWait);
    QCOMPARE(line(), QStringLiteral("online"));

    // zq-ctl over the hub's Unix socket, as a panel too: the first panel hears of it.
    QProcess ctl;
    ctl.start(QStringLiteral(ZQ_CTL_PATH),
              {QStringLiteral("--hub"), QStringLiteral("none"), QStringLiteral("-p"),
               QStringLiteral("hub+unix:%1#hall").arg(socket), QStringLiteral("set"),
               QStringLiteral("MicVolume=11")});
    QTRY_VERIFY_WITH_TIMEOUT(ctl.state() == QProcess::NotRunning, kWait);
    QVERIFY2(ctl.exitCode() == 0, ctl.readAllStandardError().constData());
    QTRY_VERIFY_WITH_TIMEOUT(panel.heard.contains(wire::frameBytes(wire::param::MicVolume, 11)),
                             kWait);

    // A page's fetch with frames for a body, to the hub's port: not a line.
    QTcpSocket page;
    page.connectToHost(QHostAddress::LocalHost, hub.port);
    QVERIFY(page.waitForConnected(kWait));
    page.write(
        "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://evil.example\r\n"
        "Content-Type: text/plain\r\nContent-Length: 8\r\n\r\n" +
        wire::frameBytes(wire::param::MusicVolume, 7) +
        wire::frameBytes(wire::param::SystemCommand, wire::command::MuteToggle));
    QVERIFY(page.waitForReadyRead(kWait));
    QVERIFY(page.readAll().startsWith("HTTP/1.1 4"));
    QCOMPARE(http.get(QStringLiteral("/devices/hall/settings/MusicVolume"))
                 .json()[QStringLiteral("byte")]
                 .toInt(),
             33);
    QVERIFY(!room.err.contains("<- MusicVolume = 7"));
    QVERIFY(!room.err.contains("mute toggle"));
    // Going offline ends that panel's session only: the hub's line stays.
    panel.send(wire::frameBytes(wire::param::SystemCommand, wire::command::GoOffline));
    QCOMPARE(panel.reply(), char(wire::kReplyTaken));
    const qsizetype heard = panel.heard.size();  // a heartbeat may have crossed the frame
    QTest::qWait(300);                           // none comes any more
    QCOMPARE(panel.heard.size(), heard);
    QCOMPARE(panel.received.size(), 0);
    QCOMPARE(line(), QStringLiteral("online"));
    QVERIFY(!room.err.contains("<- go offline"));
  }

  void refusesUnsafeStarts_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("all addresses without a token")
        << QStringList{"--listen", "0.0.0.0:0", "--no-unix-socket"} << "without a token";
    QTest::newRow("a device that is no address")
        << QStringList{"--listen", "127.0.0.1:0", "--no-unix-socket", "--device", "a=ftp://x:1"}
        << "device a";
    QTest::newRow("two devices of one id")
        << QStringList{"--listen",    "127.0.0.1:0", "--no-unix-socket", "--device",
                       "a=/dev/null", "--device",    "a=/dev/zero"}
        << "given twice";
    QTest::newRow("a line lent to a panel")
        << QStringList{"--listen", "127.0.0.1:0", "--device", "a=/dev/null,lend=4001"}
        << "lend= is gone: a panel reaches a device through the hub";
    QTest::newRow("an unknown model")
        << QStringList{"--listen", "127.0.0.1:0", "--device", "a=/dev/null,model=zq-9"}
        << "unknown model";
  }
  void refusesUnsafeStarts() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    Program hub(QStringLiteral(ZQ_HUB_PATH), arguments);
    QVERIFY(hub.process.waitForFinished(kWait));
    QCOMPARE(hub.process.exitCode(), 2);
    QVERIFY2(hub.err.contains(message.toUtf8()), hub.err.constData());
  }

  // The configuration file and the token file: with tokens and no anonymous networks,
  // a client without a token (as from another network) is refused, one with it let in;
  // a token file others can read is refused.
  void configurationAndTokenFiles() {
    QTemporaryDir dir;
    Vproc room(dir.filePath(QStringLiteral("tty")), false);
    const QString tokens = dir.filePath(QStringLiteral("tokens"));
    QFile t(tokens);
    QVERIFY(t.open(QIODevice::WriteOnly));
    t.write(
        "# the hall's tablet\nhall-tablet-0123456789 devices=hall\nreader-0123456789abcdef "
        "read-only\n");
    t.close();
    QVERIFY(t.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    const QString config = dir.filePath(QStringLiteral("hub.json"));
    QFile c(config);
    QVERIFY(c.open(QIODevice::WriteOnly));
    c.write(QJsonDocument(
                QJsonObject{{"listen", QJsonArray{"127.0.0.1:0"}},
                            {"unixSocket", dir.filePath(QStringLiteral("run/hub.sock"))},
                            {"devices", QJsonArray{QJsonObject{
                                            {"id", "hall"},
                                            {"name", QJsonObject{{"zh", "大厅"}, {"en", "Hall"}}},
                                            {"port", room.address}}}},
                            {"tokenFile", "tokens"},
                            {"anonymousNetworks", QJsonArray{}},
                            {"presets", dir.filePath(QStringLiteral("presets"))}})
                .toJson());
    c.close();
    {
      Program refused(QStringLiteral(ZQ_HUB_PATH), {QStringLiteral("--config"), config});
      QVERIFY(refused.process.waitForFinished(kWait));
      QCOMPARE(refused.process.exitCode(), 2);
      QVERIFY2(refused.err.contains("every user"), refused.err.constData());
    }
    QVERIFY(t.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    HubProcess hub({QStringLiteral("--config"), config});
    QVERIFY2(hub.port != 0, hub.err.constData());
    QVERIFY(hub.out.contains("hub.sock"));
    QCOMPARE(
        QFileInfo(dir.filePath(QStringLiteral("run/hub.sock"))).permissions() & QFile::WriteOther,
        QFileDevice::Permissions());
    HubClient http(hub.port);
    QCOMPARE(http.get(QStringLiteral("/devices")).code(), QStringLiteral("unauthorized"));
    const HttpResult r = http.call("GET", QStringLiteral("/devices/hall"), {},
                                   {{"Authorization", "Bearer hall-tablet-0123456789"}});
    QCOMPARE(r.status, 200);
    QCOMPARE(r.json()[QStringLiteral("name")][QStringLiteral("zh")].toString(),
             QStringLiteral("大厅"));
    QCOMPARE(http.call("PUT", QStringLiteral("/devices/hall/mute"), R"({"on":true})",
                       {{"Authorization", "Bearer reader-0123456789abcdef"}})
                 .code(),
             QStringLiteral("forbidden"));
    // A WebSocket with a bad token gets no socket.
    EventClient e;
    QVERIFY(!e.open(hub.events(QStringLiteral("?access_token=wrong-0123456789abcdef"))));
    // A device's line as for events: no token, a foreign page, no line; a read-only
    // token gets one whose commands the processor's way refuses.
    const QUrl lineUrl(QStringLiteral("ws://127.0.0.1:%1/api/v1/devices/hall/line").arg(hub.port));
    QVERIFY(!LineClient().open(lineUrl));
    QVERIFY(!LineClient().open(lineUrl, {{"Authorization", "Bearer hall-tablet-0123456789"},
                                         {"Origin", "http://evil.example"}}));
    LineClient reader;
    QVERIFY(reader.open(lineUrl, {{"Authorization", "Bearer reader-0123456789abcdef"}}));
    QVERIFY(reader.connectAsPanel());
    reader.send(wire::frameBytes(wire::param::MusicVolume, 5));
    QCOMPARE(reader.reply(), char(wire::kReplyRefused));
  }

  // Mute as it is known, through the hub: a mute on the processor's panel is
  // reported; sound turned on there is not seen, so "mute on" makes sure with a report
  // and toggles, and the processor is muted again. A device whose reports do not tell
  // mute ("muteInReports": false) answers 409 where it cannot be made sure of.
  void muteAsItIsKnown() {
    QTemporaryDir dir;
    Vproc telling(dir.filePath(QStringLiteral("tty1")), false);
    Vproc silent(dir.filePath(QStringLiteral("tty2")), false);
    const QString config = dir.filePath(QStringLiteral("hub.json"));
    QFile c(config);
    QVERIFY(c.open(QIODevice::WriteOnly));
    c.write(
        QJsonDocument(
            QJsonObject{{"listen", QJsonArray{"127.0.0.1:0"}},
                        {"presets", dir.filePath(QStringLiteral("presets"))},
                        {"devices", QJsonArray{QJsonObject{{"id", "a"}, {"port", telling.address}},
                                               QJsonObject{{"id", "b"},
                                                           {"port", silent.address},
                                                           {"muteInReports", false}}}}})
            .toJson());
    c.close();
    HubProcess hub({QStringLiteral("--config"), config, QStringLiteral("--no-unix-socket")});
    QVERIFY2(hub.port != 0, hub.err.constData());
    HubClient http(hub.port);
    const auto mute = [&](const QString& id) {
      return http.get(QStringLiteral("/devices/%1/mute").arg(id)).json();
    };
    for (Vproc* room : {&telling, &silent}) room->type("mute");  // muted on its panel
    for (const QString& id : {QStringLiteral("a"), QStringLiteral("b")})
      QTRY_COMPARE_WITH_TIMEOUT(mute(id)[QStringLiteral("known")].toString(),
                                QStringLiteral("reported"), kWait);
    for (Vproc* room : {&telling, &silent}) {
      room->type("mute");  // sound on: not told
      room->out.clear();
      room->type("status");
      QTRY_VERIFY_WITH_TIMEOUT(room->out.contains("sound: on"), kWait);
    }
    QVERIFY(http.call("PUT", QStringLiteral("/devices/a/mute"), R"({"on":true})").status == 200);
    QCOMPARE(mute(QStringLiteral("a")), (QJsonObject{{"on", true}, {"known", "toggled here"}}));
    telling.out.clear();
    telling.type("status");
    QTRY_VERIFY_WITH_TIMEOUT(telling.out.contains("sound: "), kWait);
    QVERIFY2(telling.out.contains("sound: muted"), telling.out.constData());
    QCOMPARE(http.call("PUT", QStringLiteral("/devices/b/mute"), R"({"on":false})").code(),
             QStringLiteral("mute_unknown"));
    QCOMPARE(http.get(QStringLiteral("/devices/b")).json()[QStringLiteral("muteKnown")].toString(),
             QStringLiteral("reported"));
  }

  // A hub killed and started again while the processors' front panels keep changing
  // settings and clients keep asking, on network lines 30 ms away: once every line is
  // online again, the hub has a value for every setting and for mute of every device
  // (a report that came incomplete is asked for again).
  void restartedUnderLoadEndsWithEveryValue() {
    QTemporaryDir dir;
    constexpr int kRooms = 4;
    std::vector<std::unique_ptr<Vproc>> rooms;
    std::vector<std::unique_ptr<DelayingBridge>> bridges;
    QStringList arguments{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                          QStringLiteral("--no-unix-socket"), QStringLiteral("--presets"),
                          dir.filePath(QStringLiteral("presets"))};
    for (int i = 0; i < kRooms; ++i) {
      const quint16 port = freePort();
      rooms.push_back(
          std::make_unique<Vproc>(QStringLiteral("tcp://127.0.0.1:%1").arg(port), true));
      bridges.push_back(std::make_unique<DelayingBridge>(port, 30));
      arguments << QStringLiteral("--device")
                << QStringLiteral("room%1=tcp://127.0.0.1:%2").arg(i).arg(bridges.back()->port());
    }
    // The load: a change on some front panel every 10 ms.
    int turn = 0;
    QTimer load;
    QObject::connect(&load, &QTimer::timeout, [&] {
      ++turn;
      rooms[turn % kRooms]->type(QStringLiteral("set %1 %2")
                                     .arg(turn % 3 ? "MicVolume" : "MicNoiseGate")
                                     .arg(turn % 40)
                                     .toUtf8());
    });
    load.start(10);
    const auto everyValue = [&](HubClient& http) {
      const QJsonArray list =
          http.get(QStringLiteral("/devices")).json()[QStringLiteral("devices")].toArray();
      if (list.size() != kRooms) return false;
      for (const QJsonValue& d : list) {
        if (d[QStringLiteral("line")].toString() != QLatin1String("online")) return false;
        const QJsonObject detail =
            http.get(QStringLiteral("/devices/") + d[QStringLiteral("id")].toString()).json();
        const QJsonObject settings = detail[QStringLiteral("settings")].toObject();
        if (settings.isEmpty()) return false;
        for (const QJsonValue& v : settings)
          if (v.isNull()) return false;
      }
      return true;
    };
    {
      HubProcess first(arguments);
      QVERIFY2(first.port != 0, first.err.constData());
      HubClient http(first.port);
      QTRY_VERIFY_WITH_TIMEOUT(everyValue(http), 4 * kWait);
      first.process.kill();  // mid-way, whatever it was doing
      QVERIFY(first.process.waitForFinished(kWait));
    }
    HubProcess again(arguments);
    QVERIFY2(again.port != 0, again.err.constData());
    HubClient http(again.port);
    for (int i = 0; i < 20; ++i)  // clients asking meanwhile
      http.call("PUT", QStringLiteral("/devices/room%1/settings/MusicVolume").arg(i % kRooms),
                QStringLiteral(R"({"value":%1})").arg(i).toUtf8());
    QTRY_VERIFY_WITH_TIMEOUT(everyValue(http), 4 * kWait);
    load.stop();
  }
};

QTEST_GUILESS_MAIN(TestHubVproc)
#include "test_hub_vproc.moc"
