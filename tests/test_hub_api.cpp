// The hub's API, event stream and limits, in this process on a free loopback port, with
// processors the test drives: what each route answers, what it asks of the processor,
// who is let in, and what the hub refuses.
#include <QJsonArray>
#include <QLocalSocket>
#include <QProcess>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "hub/hub.h"
#include "hub/preset_store.h"
#include "link/frame.h"
#include "link/parameters.h"
#include "presets/preset_format.h"
#include "support/fake_processor.h"
#include "support/hub_client.h"

using namespace wire::param;

namespace {

// The "bad token" row of whoIsLetIn_data is this token with its last digit 9 turned into 8: same
// length, same first characters, so only a comparison of the whole token refuses it.
const QByteArray kToken = "room1-tablet-0123456789";
const QByteArray kReadToken = "read-only-0123456789abc";
const QByteArray kAdminToken = "admin-0123456789abcdef";

// Sets these five fields and leaves whatever else a DeviceConfig holds at its defaults, so a test
// that needs another field changes it through HubFixture's adjust.
hub::DeviceConfig device(const QString& id, const QString& zh, const QString& en,
                         const QString& address, wire::Model model) {
  hub::DeviceConfig d;
  d.id = id;
  d.nameZh = zh;
  d.nameEn = en;
  d.address = address;
  d.model = model;
  return d;
}

// A hub with two processors: room1 the stereo ZQ-5100, room2 a ZQ-4.
struct HubFixture {
  // Members go in reverse order of declaration: client, hub, the two processors, then the folder.
  // The hub is given plain pointers to room1 and room2, so they must stay declared before it, and
  // the folder must outlast the hub that keeps presets in it.
  QTemporaryDir dir;
  FakeProcessor room1, room2;
  std::unique_ptr<hub::Hub> hub;
  std::unique_ptr<HubClient> client;

  explicit HubFixture(const std::function<void(hub::HubConfig&)>& adjust = {}) {
    hub::HubConfig c;
    // Port 0 lets the system pick a free port, so test runs side by side do not collide. The real
    // number is known only after listen() and is read through port().
    c.listen = {{QHostAddress(QHostAddress::LocalHost), 0}};
    c.presetFolder = dir.filePath(QStringLiteral("presets"));
    // The order here must be that of the processors passed to the Hub below: the first entry
    // belongs to room1, the second to room2. Tests also read devices[0] as room1 and devices[1] as
    // room2 from the answers.
    c.devices = {device(QStringLiteral("room1"), QStringLiteral("一号厅"), QStringLiteral("Room 1"),
                        QStringLiteral("/dev/ttyUSB0"), wire::Model::Stereo),
                 device(QStringLiteral("room2"), QStringLiteral("二号厅"), QStringLiteral("Room 2"),
                        QStringLiteral("tcp://127.0.0.1:4001"), wire::Model::FiveChannel)};
    // Raw bytes as the processor holds them, set before the hub exists so that they are its
    // starting state and not changes. Later tests count from them: byte 10 of MusicEQ100Hz reads
    // 0dB, a music volume of 20 may rise to its limit of 50.
    room1.setValue(MaxMusicVolume, 50);
    room1.setValue(MusicVolume, 20);
    room1.setValue(MusicEQ100Hz, 10);
    room1.setValue(MaxMicVolume, 50);
    // Runs after the defaults and before the Hub is built from c, so a test can replace any of
    // them, and what it sets is in force from the first connection.
    if (adjust) adjust(c);
    hub = std::make_unique<hub::Hub>(c, QList<hub::Processor*>{&room1, &room2});
    QString error;
    // A constructor cannot fail a test slot, and without a listening hub no request below could be
    // answered, so the process ends here with the hub's reason.
    if (!hub->listen(error)) qFatal("%s", qPrintable(error));
    // Made last: the port it talks to is settled only by listen().
    client = std::make_unique<HubClient>(hub->ports().first());
  }
  quint16 port() const { return hub->ports().first(); }
  // The query is appended as given, so it must bring its own leading "?". It is filled in after
  // the port, so a percent sign in it is not taken for a placeholder.
  QUrl events(const QString& query = {}) const {
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/api/v1/events%2").arg(port()).arg(query));
  }
};

// Tokens: one for room1's tablet, one that only reads, one for everything; no client is
// let in without one (as a client from another network would not be).
void withTokens(hub::HubConfig& c) {
  // Each entry is the token, the devices it reaches and whether it only reads. An empty device
  // list means no restriction: the read-only token, which names none, reads room2 in whoIsLetIn.
  c.tokens = {
      {kToken, {QStringLiteral("room1")}, false}, {kReadToken, {}, true}, {kAdminToken, {}, false}};
  // The tests' own clients come from loopback, which the plain fixture lets in without a token.
  // With the list empty they are treated as strangers, so the 401 rows can be reached.
  c.anonymousNetworks.clear();
  c.allowedOrigins = {QStringLiteral("http://tablet.example")};
  c.hostNames = {QStringLiteral("hub.venue.example")};
}

std::pair<QByteArray, QByteArray> bearer(const QByteArray& token) {
  return {"Authorization", "Bearer " + token};
}

// Sends raw bytes on a new connection; what came back once the hub closed it or
// `answerBytes` arrived.
// The hub runs in this thread: every wait lets the event loop run.
template <typename Socket>
QByteArray exchange(Socket& s, const QByteArray& bytes, qsizetype answerBytes) {
  // Works for QTcpSocket and QLocalSocket alike, since both have state(), readAll() and a
  // ConnectedState. On a socket that never connected the loop ends after one turn and the result
  // is empty, which the caller's check then reports.
  s.write(bytes);
  QByteArray got;
  // At most 1000 turns of 10 ms, about ten seconds. answerBytes is the least to wait for, not a
  // cut: the result may be longer. A caller that wants everything up to the close passes a number
  // no answer reaches, such as 1 << 20.
  for (int i = 0; i < 1000 && got.size() < answerBytes; ++i) {
    QTest::qWait(10);
    got += s.readAll();
    // Tested after the read, so that what arrived together with the close is kept; the last
    // readAll() below takes anything still in the buffer.
    if (s.state() != Socket::ConnectedState) break;
  }
  return got + s.readAll();
}

// The default of 12 is the length of "HTTP/1.1 200", enough to compare the status. Giving `from`
// binds the connection's own end to that address, so the hub sees another client, as
// thousandConnectionsCapped needs.
QByteArray rawExchange(quint16 port, const QByteArray& bytes, qsizetype answerBytes = 12,
                       const QHostAddress& from = {}) {
  QTcpSocket s;
  if (!from.isNull()) s.bind(from);
  s.connectToHost(QHostAddress::LocalHost, port);
  // Waits up to 500 turns of 10 ms, five seconds, with the event loop running. If the connection
  // fails, exchange() simply returns nothing.
  for (int i = 0; i < 500 && s.state() != QAbstractSocket::ConnectedState; ++i) QTest::qWait(10);
  return exchange(s, bytes, answerBytes);
}

// A preset's stored values, each the lowest its record takes.
std::array<int, presets::kRecordCount> lowestStored() {
  // The lowest value is asked of each record instead of taking 0 for all, since records have
  // ranges of their own. The result is a valid preset once presetText() has written it out.
  std::array<int, presets::kRecordCount> stored{};
  for (int i = 0; i < presets::kRecordCount; ++i)
    stored[i] = presets::lowestValue(presets::records()[i]);
  return stored;
}

}  // namespace

// Each slot that needs a hub builds its own HubFixture, so nothing carries over from one test or
// data row to the next. Requests go through HubClient, events through EventClient, and raw sockets
// where the bytes themselves matter. The effect is then read on the fake processors: `calls`
// records what the hub asked of them, and setting their fields or values plays the device's side.
class TestHubApi : public QObject {
  Q_OBJECT

 private slots:
  // Points QStandardPaths at Qt's test locations for the whole run, so nothing here reads or
  // writes the user's own settings and data.
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

  void devicesListAndDetail() {
    HubFixture f;
    const HttpResult list = f.client->get(QStringLiteral("/devices"));
    QCOMPARE(list.status, 200);
    const QJsonArray devices = list.json()[QStringLiteral("devices")].toArray();
    QCOMPARE(devices.size(), 2);
    QCOMPARE(devices[1][QStringLiteral("model")].toString(), QStringLiteral("zq-4"));
    QCOMPARE(devices[0][QStringLiteral("name")][QStringLiteral("zh")].toString(),
             QStringLiteral("一号厅"));
    QCOMPARE(devices[0][QStringLiteral("line")].toString(), QStringLiteral("online"));

    const QJsonObject d = f.client->get(QStringLiteral("/devices/room1")).json();
    const QJsonObject eq = d[QStringLiteral("settings")][QStringLiteral("MusicEQ100Hz")].toObject();
    // The three forms of one setting: byte 10 on the wire is the middle of the range, so the value
    // is 10 - 10 = 0 and the text "0dB".
    QCOMPARE(eq[QStringLiteral("value")].toInt(), 0);
    QCOMPARE(eq[QStringLiteral("text")].toString(), QStringLiteral("0dB"));
    QCOMPARE(eq[QStringLiteral("byte")].toInt(), 10);
    // The fixture sets no such count, so the 2 comes from the fake processor itself and shows that
    // the health figures are passed through.
    QCOMPARE(d[QStringLiteral("health")][QStringLiteral("retransmissions")].toInt(), 2);
    // The default of true makes a missing "mute" fail here; a plain toBool() would give false for
    // it and pass.
    QCOMPARE(d[QStringLiteral("mute")].toBool(true), false);
    // The stereo model has no centre channel; the five-channel one has.
    QVERIFY(!d[QStringLiteral("settings")].toObject().contains(QStringLiteral("CenterVolume")));
    QVERIFY(f.client->get(QStringLiteral("/devices/room2"))
                .json()[QStringLiteral("settings")]
                .toObject()
                .contains(QStringLiteral("CenterVolume")));
  }

  // The detail is built once for each state of the device and kept: whatever changes
  // in the device shows in the next GET, with or without a change event.
  void detailFollowsTheDevice() {
    HubFixture f;
    // Asks the hub anew at each call; nothing is kept on the test's side, so an old answer can
    // only be the hub's.
    auto detail = [&] { return f.client->get(QStringLiteral("/devices/room1")).json(); };
    // This first GET also makes the hub build its detail, so each step below meets one that is
    // already kept and must be seen to be out of date.
    QCOMPARE(detail()[QStringLiteral("line")].toString(), QStringLiteral("online"));
    // The field is assigned directly, without the setValue() that the event tests use to bring
    // about a change event. The same goes for why, mute and mode below: a hub that renewed its
    // detail on change events only would still answer "online" here.
    f.room1.state = hub::LineState::Offline;
    QCOMPARE(detail()[QStringLiteral("line")].toString(), QStringLiteral("offline"));
    // The reason changes while the line stays offline (a reconnect failing otherwise).
    f.room1.why.code = zq::session::Reason::NoSuchDevice;
    QCOMPARE(detail()[QStringLiteral("reason")][QStringLiteral("code")].toString(),
             QStringLiteral("no_such_device"));
    // Only the countdown changes, while state and code stay as they were: the whole reason has to
    // count when the hub decides whether its kept detail still holds.
    f.room1.why.retryInSeconds = 4;
    QCOMPARE(detail()[QStringLiteral("reason")][QStringLiteral("retryInSeconds")].toInt(), 4);
    f.room1.mute = true;
    QCOMPARE(detail()[QStringLiteral("mute")].toBool(), true);
    f.room1.mode = 3;
    QCOMPARE(detail()[QStringLiteral("effectMode")].toInt(), 3);
    // The one step here that goes through setValue(), the way a setting changes on the device.
    f.room1.setValue(MusicVolume, 33);
    QCOMPARE(
        detail()[QStringLiteral("settings")][QStringLiteral("MusicVolume")][QStringLiteral("byte")]
            .toInt(),
        33);
  }

  // Each row is one PUT to room1, starting from the fixture's bytes: MusicEQ100Hz at 10,
  // MusicVolume at 20 with a limit of 50. Rows with byte -1 must be refused with nothing sent.
  void settingValues_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("byte");  // the byte sent, -1 for none
    QTest::newRow("number") << "MusicVolume" << QByteArray(R"({"value":30})") << 200 << "" << 30;
    // Decibels lie 10 below the byte: -3 is sent as 10 - 3 = 7.
    QTest::newRow("dB as a number")
        << "MusicEQ100Hz" << QByteArray(R"({"value":-3})") << 200 << "" << 7;
    // Also shows that a setting's name is matched without regard to case. +3dB becomes 10 + 3 =
    // 13.
    QTest::newRow("dB as text") << "musiceq100hz" << QByteArray(R"({"text":"+3dB"})") << 200 << ""
                                << 13;
    // The balance has its middle at 10 as well, so 4 to the right is byte 14.
    QTest::newRow("balance to the right")
        << "MusicBalance" << QByteArray(R"({"value":4})") << 200 << "" << 14;
    // "value" takes the text form too: the string "100Hz" is sent as byte 100.
    QTest::newRow("Hz") << "SubwoofLpf" << QByteArray(R"({"value":"100Hz"})") << 200 << "" << 100;
    QTest::newRow("selector caption")
        << "MusicSelect" << QByteArray(R"({"value":"Auto"})") << 200 << "" << 5;
    QTest::newRow("raw byte") << "MusicEQ100Hz" << QByteArray(R"({"byte":12})") << 200 << "" << 12;
    // A step counts from what the processor holds now: 10 + 2 = 12.
    QTest::newRow("step up") << "MusicEQ100Hz" << QByteArray(R"({"step":2})") << 200 << "" << 12;
    // 10 + 99 is far beyond the range, yet a step is held at its end instead of refused: byte 20,
    // which is +10dB. The same excess given as a value is an error, as the "out of range" row
    // shows.
    QTest::newRow("step held at the top")
        << "MusicEQ100Hz" << QByteArray(R"({"step":99})") << 200 << "" << 20;
    // Here the step is held by MaxMusicVolume, not by the setting's own range: 20 + 99 ends at the
    // fixture's limit of 50.
    QTest::newRow("step held at the limit")
        << "MusicVolume" << QByteArray(R"({"step":99})") << 200 << "" << 50;
    QTest::newRow("out of range") << "MusicEQ100Hz" << QByteArray(R"({"value":11})") << 422
                                  << "value_out_of_range" << -1;
    // 63 is beyond the setting's own range, whatever the limit is; 51 in the next row is within
    // that range and fails only against MaxMusicVolume of 50. The two cases have different codes,
    // so a client can tell them apart.
    QTest::newRow("raw byte out of range")
        << "MusicVolume" << QByteArray(R"({"byte":63})") << 422 << "value_out_of_range" << -1;
    QTest::newRow("above the volume's limit")
        << "MusicVolume" << QByteArray(R"({"value":51})") << 422 << "above_limit" << -1;
    QTest::newRow("unknown text") << "MusicSelect" << QByteArray(R"({"value":"Tape"})") << 422
                                  << "value_out_of_range" << -1;
    // The forms are exclusive: exactly one, and nothing else beside it.
    QTest::newRow("no value") << "MusicVolume" << QByteArray(R"({"volume":3})") << 400
                              << "invalid_body" << -1;
    // An object without any of the forms is a malformed body (400), not a bad value (422).
    QTest::newRow("empty") << "MusicVolume" << QByteArray("{}") << 400 << "invalid_body" << -1;
    QTest::newRow("value and byte")
        << "MusicVolume" << QByteArray(R"({"value":30,"byte":3})") << 400 << "invalid_body" << -1;
    QTest::newRow("value and text")
        << "MusicVolume" << QByteArray(R"({"value":30,"text":"5"})") << 400 << "invalid_body" << -1;
    QTest::newRow("an unknown key beside")
        << "MusicVolume" << QByteArray(R"({"value":30,"force":true})") << 400 << "invalid_body"
        << -1;
    // The form is right and only its content is not, so this is 422 and not 400. The code is
    // invalid_value because 1.5 is no number the setting could take, whatever its range.
    QTest::newRow("not whole") << "MusicVolume" << QByteArray(R"({"value":1.5})") << 422
                               << "invalid_value" << -1;
    QTest::newRow("text not a string")
        << "MusicVolume" << QByteArray(R"({"text":30})") << 422 << "invalid_value" << -1;
    // A bare number has no object around it, so there is no form to choose from and the body
    // itself is refused.
    QTest::newRow("not JSON") << "MusicVolume" << QByteArray("30") << 400 << "invalid_body" << -1;
    QTest::newRow("unknown setting")
        << "Loudness" << QByteArray(R"({"value":1})") << 404 << "unknown_setting" << -1;
    // The name exists in the table but the stereo room1 lacks it: 422 with its own code, where a
    // name found nowhere gets 404.
    QTest::newRow("not on the stereo model")
        << "CenterVolume" << QByteArray(R"({"value":1})") << 422 << "not_on_model" << -1;
    // EffectModeRecall is known to the hub as a command with a route of its own. Writing it as a
    // setting would go round that route, so it is answered like an unknown name.
    QTest::newRow("a command is no setting")
        << "EffectModeRecall" << QByteArray(R"({"value":1})") << 404 << "unknown_setting" << -1;
  }
  // Runs once for each row above on a fresh hub, so steps count from the same starting bytes each
  // time. An accepted row must cause exactly one call on the processor, a refused one none.
  void settingValues() {
    QFETCH(QString, setting);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(int, byte);
    HubFixture f;
    const HttpResult r =
        f.client->call("PUT", QStringLiteral("/devices/room1/settings/") + setting, body);
    QCOMPARE(r.status, status);
    QCOMPARE(r.code(), code);
    // The number of calls is checked before calls[0] is read: a refused request must leave the
    // list empty, and an accepted one must not be sent twice.
    QCOMPARE(f.room1.calls.size(), byte < 0 ? 0 : 1);
    if (byte < 0) return;
    QCOMPARE(f.room1.calls[0].value, byte);
    // The source is the way in and the client's address. Event clients see it with each change, so
    // they can tell whose it was.
    QCOMPARE(f.room1.calls[0].source, QStringLiteral("http 127.0.0.1"));
    // The answer is the value the processor now holds.
    QCOMPARE(r.json()[QStringLiteral("byte")].toInt(), byte);
  }

  void outOfRangeNamesTheRangeInTheRequestsLanguage() {
    HubFixture f;
    // 12 is above the top of +10dB. No Accept-Language is sent with this request, and the range is
    // worded in English.
    HttpResult r = f.client->call("PUT", QStringLiteral("/devices/room1/settings/MusicEQ100Hz"),
                                  R"({"value":12})");
    QVERIFY2(r.json()[QStringLiteral("error")][QStringLiteral("message")].toString().contains(
                 QStringLiteral("-10dB .. +10dB")),
             r.body);
    // The language is chosen for each request from its header: the same hub that has just answered
    // in English now answers in Chinese. Only the message changes; the code stays the same for
    // programs to compare.
    r = f.client->call("GET", QStringLiteral("/devices/nowhere"), {},
                       {{"Accept-Language", "zh-CN,zh;q=0.9"}});
    QCOMPARE(r.status, 404);
    QCOMPARE(r.code(), QStringLiteral("unknown_device"));
    QCOMPARE(r.json()[QStringLiteral("error")][QStringLiteral("message")].toString(),
             QStringLiteral("没有这个设备：nowhere。"));
  }

  // `sent` separates two kinds of failure. With false the hub refuses from the line's state or
  // holder and the processor is never asked; with true the processor is asked and its outcome
  // decides the answer.
  void lineStatesRefuseOrFail_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("sent");
    using hub::Held;
    using hub::LineState;
    using hub::Outcome;
    // Takes the enums by type, so that a row cannot mix up state, holder and outcome, and stores
    // them as int, which QtTest can hold without registering the types.
    const auto row = [](const char* name, LineState state, Held held, Outcome outcome, int status,
                        const char* code, bool sent) {
      QTest::newRow(name) << int(state) << int(held) << int(outcome) << status << code << sent;
    };
    row("offline", LineState::Offline, Held::Nothing, Outcome::Done, 409, "device_offline", false);
    row("lost", LineState::Lost, Held::Nothing, Outcome::Done, 409, "device_offline", false);
    row("connecting", LineState::Connecting, Held::Nothing, Outcome::Done, 409, "device_offline",
        false);
    // The line itself is up, but something else has it for now. That is 503, a state that passes,
    // unlike the 409 of a device that cannot be reached.
    row("download holds it", LineState::Connected, Held::Download, Outcome::Done, 503,
        "device_busy", false);
    row("report holds it", LineState::Connected, Held::Report, Outcome::Done, 503, "device_busy",
        false);
    row("never acknowledged", LineState::Connected, Held::Nothing, Outcome::Failed, 504,
        "not_acknowledged", true);
    // The same status and code as a device that was offline from the start, though here the
    // command had already been handed over: the line looked connected and the outcome said
    // Offline.
    row("lost while queued", LineState::Connected, Held::Nothing, Outcome::Offline, 409,
        "device_offline", true);
    row("not sendable", LineState::Connected, Held::Nothing, Outcome::Invalid, 422, "not_sendable",
        true);
  }
  // Puts room1 in the row's state and sends five different writes, which must all answer alike: a
  // setting, mute, a recall, a reset and a preset. A new writing route belongs in this list.
  void lineStatesRefuseOrFail() {
    QFETCH(int, state);
    QFETCH(int, held);
    QFETCH(int, outcome);
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(bool, sent);
    HubFixture f;
    f.room1.state = hub::LineState(state);
    f.room1.holding = hub::Held(held);
    f.room1.outcome = hub::Outcome(outcome);
    std::array<int, presets::kRecordCount> stored{};
    for (int i = 0; i < presets::kRecordCount; ++i)
      stored[i] = presets::lowestValue(presets::records()[i]);
    // The bodies are all valid, so the status can only come from the line or the outcome, not from
    // the checks on the request.
    for (const auto& [method, path, body] :
         {std::tuple<QByteArray, QString, QByteArray>{"PUT", "/devices/room1/settings/MusicVolume",
                                                      R"({"value":3})"},
          {"PUT", "/devices/room1/mute", R"({"on":true})"},
          {"POST", "/devices/room1/effect-modes/2/recall", ""},
          {"POST", "/devices/room1/reset", ""},
          {"POST", "/devices/room1/preset", presets::presetText(stored)}}) {
      const HttpResult r = f.client->call(method, path, body);
      QCOMPARE(r.status, status);
      QCOMPARE(r.code(), code);
      // Retry-After goes with the busy answer, telling a client to wait three seconds before it
      // tries again.
      if (status == 503) QCOMPARE(r.header("Retry-After"), QByteArray("3"));
    }
    // `calls` gathers over all five requests, so an empty list means that not one of them reached
    // the processor.
    QCOMPARE(f.room1.calls.isEmpty(), !sent);
    // Reading still works.
    QCOMPARE(f.client->get(QStringLiteral("/devices/room1")).status, 200);
  }

  void commandsReachTheProcessor() {
    HubFixture f;
    QCOMPARE(f.client->put(QStringLiteral("/devices/room1/mute"), {{"on", true}})
                 .json()[QStringLiteral("on")]
                 .toBool(),
             true);
    // "on" must be a JSON boolean; text is not converted. This request must leave no trace in the
    // list of calls below.
    QCOMPARE(f.client->call("PUT", QStringLiteral("/devices/room1/mute"), R"({"on":"yes"})").status,
             400);
    QCOMPARE(f.client->call("POST", QStringLiteral("/devices/room1/effect-modes/5/recall")).status,
             200);
    QCOMPARE(f.client->call("POST", QStringLiteral("/devices/room1/effect-modes/3/store")).status,
             200);
    // Recall takes 5 above and refuses 6, so 5 is the highest mode.
    QCOMPARE(f.client->call("POST", QStringLiteral("/devices/room1/effect-modes/6/recall")).code(),
             QStringLiteral("value_out_of_range"));
    QCOMPARE(f.client->call("POST", QStringLiteral("/devices/room1/reset")).status, 200);
    QCOMPARE(f.client->call("POST", QStringLiteral("/devices/room1/store-initial-values")).status,
             200);
    // The path exists but not for GET: a command must not be set off by a request that is meant
    // only to read.
    QCOMPARE(f.client->call("GET", QStringLiteral("/devices/room1/reset")).code(),
             QStringLiteral("method_not_allowed"));
    QStringList what;
    for (const auto& c : f.room1.calls) what << QStringLiteral("%1 %2").arg(c.what).arg(c.value);
    // Exactly the five accepted commands, in the order they were asked for. The mute with "yes",
    // the recall of mode 6 and the GET on reset are absent, so none of the three got past the hub.
    QCOMPARE(what, QStringList({"mute 1", "recall 5", "store 3", "reset 11", "initial 0"}));
    // The reset came last: no effect mode is current.
    QVERIFY(f.client->get(QStringLiteral("/devices/room1"))
                .json()[QStringLiteral("effectMode")]
                .isNull());
  }

  // Several at once, in the order given; each checked as it will stand after the ones
  // before it; the answer says which were acknowledged.
  void patchAppliesInOrder() {
    HubFixture f;
    // The array form. The limit is 50 at the start, so 55 would be refused by itself; it passes
    // because the entry before it raises the limit to 60. The step of -1 takes the equaliser from
    // 10 to 9.
    HttpResult r =
        f.client->call("PATCH", QStringLiteral("/devices/room1/settings"),
                       R"([{"name":"MaxMusicVolume","value":60},{"name":"MusicVolume","value":55},
                                      {"name":"MusicEQ100Hz","step":-1}])");
    QCOMPARE(r.status, 200);
    QCOMPARE(f.room1.calls.size(), 3);
    QCOMPARE(f.room1.calls[0].parameter, int(MaxMusicVolume));
    QCOMPARE(f.room1.calls[1].value, 55);
    QCOMPARE(f.room1.calls[2].value, 9);
    const QJsonArray results = r.json()[QStringLiteral("results")].toArray();
    QCOMPARE(results.size(), 3);
    QVERIFY(results[2][QStringLiteral("acknowledged")].toBool());

    // One invalid value: nothing is sent.
    f.room1.calls.clear();
    // The object form, with names as keys. 3 is a good value, yet it is not sent either: the whole
    // patch is checked before the first command goes out, so a refused patch leaves the device as
    // it was.
    r = f.client->call("PATCH", QStringLiteral("/devices/room1/settings"),
                       R"({"MusicVolume":{"value":3},"MicVolume":{"value":999}})");
    QCOMPARE(r.status, 422);
    QVERIFY(f.room1.calls.isEmpty());

    // The processor stops acknowledging: the first is reported failed, the rest unsent.
    f.room1.outcome = hub::Outcome::Failed;
    // Both values are valid this time, so the patch passes the check and fails only on the line.
    // Results are read by position, without relying on which of the two names comes first.
    r = f.client->call("PATCH", QStringLiteral("/devices/room1/settings"),
                       R"({"MusicVolume":{"value":3},"MicVolume":{"value":4}})");
    // 207 rather than an error status, because the entries fared differently: the client has to
    // look at each result.
    QCOMPARE(r.status, 207);
    const QJsonArray failed = r.json()[QStringLiteral("results")].toArray();
    QCOMPARE(failed[0][QStringLiteral("acknowledged")].toBool(), false);
    QCOMPARE(failed[0][QStringLiteral("error")][QStringLiteral("code")].toString(),
             QStringLiteral("not_acknowledged"));
    QCOMPARE(failed[1][QStringLiteral("sent")].toBool(), false);
    // After the first failure the hub does not try the second; it is reported as unsent instead of
    // as failed.
    QCOMPARE(f.room1.calls.size(), 1);
  }

  // A preset refused says where and why, as zq-ctl does.
  void aRefusedPresetSaysWhy_data() {
    std::array<int, presets::kRecordCount> stored{};
    for (int i = 0; i < presets::kRecordCount; ++i)
      stored[i] = presets::lowestValue(presets::records()[i]);
    const QByteArray file = presets::presetText(stored);
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    QByteArray numbered = file;
    numbered[0] = '7';
    QTest::newRow("record number")
        << numbered << QStringLiteral("line 1 does not begin with its record number");
    QTest::newRow("cut short") << file.left(file.indexOf('\n') + 1)
                               << QStringLiteral("the file ends before line 2");
    // A line may be as long as the file allows: no line is too long for a file that is not.
    QTest::newRow("larger than any preset")
        << QByteArray(presets::kLargestFile + 10, '1') + "\n" + file
        << QStringLiteral("the file is larger than 64 KiB");
  }
  // Calls the check directly, without a hub: it needs nothing but the bytes, and on refusal leaves
  // the reason in `why`.
  void aRefusedPresetSaysWhy() {
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QString why;
    QVERIFY(!hub::PresetStore::check(content, why));
    QCOMPARE(why, reason);
  }

  void presetsInThePanelsFormat() {
    HubFixture f;
    std::array<int, presets::kRecordCount> stored{};
    // One above the lowest, so a load that merely put every record at its lowest value would not
    // pass the comparisons below.
    for (int i = 0; i < presets::kRecordCount; ++i)
      stored[i] = presets::lowestValue(presets::records()[i]) + 1;
    const QByteArray file = presets::presetText(stored);
    QByteArray bad = file;
    bad[0] = '7';
    QCOMPARE(f.client->call("PUT", QStringLiteral("/presets/party"), bad).code(),
             QStringLiteral("invalid_preset"));
    // A name cannot climb out of the preset folder. Nothing is left in the list either, which
    // shows only "party" further down.
    QCOMPARE(f.client->call("PUT", QStringLiteral("/presets/../x"), file).status, 404);
    QCOMPARE(f.client->call("PUT", QStringLiteral("/presets/party"), file).status, 201);
    HttpResult got = f.client->get(QStringLiteral("/presets/party"));
    // Served byte for byte as it came in, not rebuilt from its values.
    QCOMPARE(got.body, file);
    QCOMPARE(f.client->get(QStringLiteral("/presets")).json()[QStringLiteral("presets")].toArray(),
             QJsonArray({QStringLiteral("party")}));
    QFileInfo info(f.dir.filePath(QStringLiteral("presets/party.dat")));
    // Neither the group nor others may read the file; the mask leaves the owner's bits out of the
    // comparison.
    QCOMPARE(info.permissions() & (QFile::ReadGroup | QFile::ReadOther),
             QFileDevice::Permissions());

    QCOMPARE(
        f.client
            ->call("POST", QStringLiteral("/devices/room1/load-preset"), R"({"preset":"party"})")
            .status,
        200);
    QCOMPARE(f.room1.downloaded, stored);
    QCOMPARE(
        f.client->call("POST", QStringLiteral("/devices/room1/load-preset"), R"({"preset":"none"})")
            .code(),
        QStringLiteral("unknown_preset"));

    // A file's bytes sent without storing them, checked as a stored one is.
    f.room1.downloaded = {};
    QCOMPARE(f.client->call("POST", QStringLiteral("/devices/room1/preset"), bad).code(),
             QStringLiteral("invalid_preset"));
    // Cleared just before, so the empty array proves that the refused file was never passed on,
    // not even in part.
    QCOMPARE(f.room1.downloaded, (std::array<int, presets::kRecordCount>{}));
    QCOMPARE(f.client->call("POST", QStringLiteral("/devices/room1/preset"), file).status, 200);
    QCOMPARE(f.room1.downloaded, stored);
    f.room1.downloaded = {};
    // The group route takes the preset's text in "content" inside the JSON, where the
    // single-device route takes it as the bare body.
    const HttpResult group = f.client->call(
        "POST", QStringLiteral("/groups/load-preset"),
        QJsonDocument(QJsonObject{{QStringLiteral("devices"), QJsonArray{QStringLiteral("room1")}},
                                  {QStringLiteral("content"), QString::fromLatin1(file)}})
            .toJson());
    QCOMPARE(group.status, 200);
    QCOMPARE(f.room1.downloaded, stored);
    // Still only "party": neither of the two ways of sending a file directly has stored it.
    QCOMPARE(f.client->get(QStringLiteral("/presets")).json()[QStringLiteral("presets")].toArray(),
             QJsonArray({QStringLiteral("party")}));

    // A device's current settings saved: byte for byte what the panel writes for them.
    QCOMPARE(
        f.client->call("POST", QStringLiteral("/devices/room1/save-preset"), R"({"preset":"now"})")
            .status,
        201);
    // The expected file is built here from the fake's bytes: for each record the byte of its
    // parameter is turned into the stored form, then all are written out with presetText(). The
    // hub must come to the same text by itself.
    std::array<int, presets::kRecordCount> now{};
    for (int i = 0; i < presets::kRecordCount; ++i) {
      const presets::Record& rec = presets::records()[i];
      now[i] = presets::storedFromByte(rec, f.room1.values()[rec.parameter]);
    }
    QCOMPARE(f.client->get(QStringLiteral("/presets/now")).body, presets::presetText(now));

    QCOMPARE(f.client->call("DELETE", QStringLiteral("/presets/party")).status, 204);
    QCOMPARE(f.client->get(QStringLiteral("/presets/party")).code(),
             QStringLiteral("unknown_preset"));
  }

  // The preset folder holds the hub's own files only: a link put there is neither served,
  // listed nor written through, and a file too large for a preset is refused.
  void presetFolderFollowsNoLink() {
    HubFixture f;
    std::array<int, presets::kRecordCount> stored = lowestStored();
    const QByteArray file = presets::presetText(stored);
    QCOMPARE(f.client->call("PUT", QStringLiteral("/presets/party"), file).status, 201);
    const QString folder = f.dir.filePath(QStringLiteral("presets"));
    // Beside the preset folder, not in it, and filled with a valid preset. The refusals below can
    // therefore come only from its being reached by a link, not from its content.
    const QString outside = f.dir.filePath(QStringLiteral("secret.dat"));
    // True only if every byte was taken. The file is closed when the lambda returns, so its
    // content is on disk before the hub is asked. The inner f is the file, not the fixture.
    auto put = [](const QString& path, const QByteArray& bytes) {
      QFile f(path);
      return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    QVERIFY(put(outside, file));
    QVERIFY(QFile::link(outside, folder + QStringLiteral("/leak.dat")));
    // The same answer as for a name that does not exist, so a client does not learn that there is
    // something under it.
    QCOMPARE(f.client->get(QStringLiteral("/presets/leak")).code(),
             QStringLiteral("unknown_preset"));
    QCOMPARE(
        f.client->call("POST", QStringLiteral("/devices/room1/load-preset"), R"({"preset":"leak"})")
            .code(),
        QStringLiteral("unknown_preset"));
    QCOMPARE(f.client->get(QStringLiteral("/presets")).json()[QStringLiteral("presets")].toArray(),
             QJsonArray({QStringLiteral("party")}));
    // A PUT replaces the link with a file of its own; what it pointed at stays as it was.
    stored[0] += 1;
    QCOMPARE(
        f.client->call("PUT", QStringLiteral("/presets/leak"), presets::presetText(stored)).status,
        201);
    QVERIFY(!QFileInfo(folder + QStringLiteral("/leak.dat")).isSymLink());
    QFile secret(outside);
    QVERIFY(secret.open(QIODevice::ReadOnly));
    QCOMPARE(secret.readAll(), file);

    // 65,537 bytes: refused whether served, sent or stored.
    const QByteArray large = file + QByteArray(65537 - file.size(), '\n');
    // Written straight into the folder, since the hub would not store it. Files that got there by
    // another way must meet the limit when they are read.
    QVERIFY(put(folder + QStringLiteral("/big.dat"), large));
    QCOMPARE(f.client->get(QStringLiteral("/presets/big")).code(),
             QStringLiteral("invalid_preset"));
    QCOMPARE(
        f.client->call("POST", QStringLiteral("/devices/room1/load-preset"), R"({"preset":"big"})")
            .code(),
        QStringLiteral("invalid_preset"));
    QString reason;
    QVERIFY(!hub::PresetStore::check(large, reason));
    QCOMPARE(reason, QStringLiteral("the file is larger than 64 KiB"));
  }

  void groupActions() {
    HubFixture f;
    HttpResult r = f.client->call("POST", QStringLiteral("/groups/mute"),
                                  R"({"devices":["room1","room2"],"on":true})");
    QCOMPARE(r.status, 200);
    QCOMPARE(f.room1.mute, true);
    QCOMPARE(f.room2.mute, true);
    // With one of the two out of reach the answer changes from 200 to 207. room1 is still carried
    // out, and the results come in the order the devices were named.
    f.room2.state = hub::LineState::Offline;
    r = f.client->call("POST", QStringLiteral("/groups/mute"),
                       R"({"devices":["room1","room2"],"on":false})");
    QCOMPARE(r.status, 207);
    const QJsonArray results = r.json()[QStringLiteral("results")].toArray();
    QCOMPARE(results[0][QStringLiteral("status")].toInt(), 200);
    QCOMPARE(results[1][QStringLiteral("error")][QStringLiteral("code")].toString(),
             QStringLiteral("device_offline"));
    // A device that does not exist is a mistake in the request, so the whole of it is refused with
    // one code, not with a result for each device.
    QCOMPARE(
        f.client->call("POST", QStringLiteral("/groups/mute"), R"({"devices":["room9"],"on":true})")
            .code(),
        QStringLiteral("unknown_device"));
  }

  // The catalogue is the one table's: every setting, every value the panel can send.
  void catalogueFromTheTable() {
    HubFixture f;
    const QJsonArray settings =
        f.client->get(QStringLiteral("/catalogue")).json()[QStringLiteral("settings")].toArray();
    // Counted from the table itself, so a new setting needs no change here. Commands are in the
    // same table and are left out by isSetting().
    int count = 0;
    for (const wire::Parameter& p : wire::catalogue()) count += wire::isSetting(p) ? 1 : 0;
    QCOMPARE(settings.size(), count);
    for (const QJsonValue& s : settings) {
      if (s[QStringLiteral("name")].toString() != QLatin1String("MusicEQ100Hz")) continue;
      const QJsonArray values = s[QStringLiteral("values")].toArray();
      // From -10 to +10 in whole decibels makes 21 values, the lowest first.
      QCOMPARE(values.size(), 21);
      QCOMPARE(values.first()[QStringLiteral("text")].toString(), QStringLiteral("-10dB"));
      QCOMPARE(values.last()[QStringLiteral("value")].toInt(), 10);
      QCOMPARE(s[QStringLiteral("accepted")].toString(), QStringLiteral("-10dB .. +10dB"));
    }
  }

  // The document says what the routes answer: every documented operation answers with
  // one of its documented statuses, and every method it leaves out is refused.
  void openApiDocumentMatchesTheRoutes() {
    HubFixture f;
    // The body for operations that take a preset as text, and the content of "party", which must
    // be there for those that read one.
    const QByteArray file = presets::presetText(lowestStored());
    const HttpResult document = f.client->get(QStringLiteral("/openapi.json"));
    QCOMPARE(document.status, 200);
    const QJsonObject doc = document.json();
    QCOMPARE(doc[QStringLiteral("openapi")].toString().left(2), QStringLiteral("3."));
    const QJsonObject paths = doc[QStringLiteral("paths")].toObject();
    QVERIFY(paths.size() >= 18);
    const QStringList methods{"get", "put", "patch", "post", "delete"};
    for (auto it = paths.begin(); it != paths.end(); ++it) {
      // The document's placeholders are filled with names the fixture has: room1, a setting the
      // stereo model knows, a mode in range and the preset stored below. A new placeholder in the
      // document needs a line here, or its path is asked for literally.
      QString path = it.key();
      path.replace(QStringLiteral("{id}"), QStringLiteral("room1"))
          .replace(QStringLiteral("{name}"), QStringLiteral("MusicVolume"))
          .replace(QStringLiteral("{mode}"), QStringLiteral("1"))
          .replace(QStringLiteral("{preset}"), QStringLiteral("party"));
      const QJsonObject item = it.value().toObject();
      for (const QString& m : methods) {
        // Each operation on a preset that is there.
        f.client->call("PUT", QStringLiteral("/presets/party"), file);
        const QByteArray method = m.toUpper().toLatin1();
        // A method the document leaves out must be refused as 405, not 404: the path exists. A
        // route added without documenting it fails here.
        if (!item.contains(m)) {
          const HttpResult r = f.client->call(method, path, "{}");
          QVERIFY2(r.status == 405,
                   qPrintable(QStringLiteral("%1 %2: %3").arg(m, path).arg(r.status)));
          continue;
        }
        const QJsonObject op = item[m].toObject();
        const QJsonObject content =
            op[QStringLiteral("requestBody")][QStringLiteral("content")].toObject();
        QByteArray body;
        if (content.contains(QStringLiteral("text/plain"))) body = file;
        // The document's own example is sent as the body, so an example with a wrong field or
        // shape shows up as a status the operation does not list.
        const QJsonValue example =
            content[QStringLiteral("application/json")][QStringLiteral("example")];
        if (example.isObject()) body = QJsonDocument(example.toObject()).toJson();
        if (example.isArray()) body = QJsonDocument(example.toArray()).toJson();
        const HttpResult r = f.client->call(method, path, body);
        const QJsonObject responses = op[QStringLiteral("responses")].toObject();
        QVERIFY2(responses.contains(QString::number(r.status)),
                 qPrintable(QStringLiteral("%1 %2 answered %3, not documented: %4")
                                .arg(m, path)
                                .arg(r.status)
                                .arg(QString::fromUtf8(r.body.left(200)))));
        // The error codes are the documented ones.
        if (r.status >= 400 && r.status != 426)
          QVERIFY2(doc[QStringLiteral("components")][QStringLiteral("schemas")][QStringLiteral(
                       "Error")][QStringLiteral("properties")][QStringLiteral("error")]
                      [QStringLiteral("properties")][QStringLiteral("code")][QStringLiteral("enum")]
                          .toArray()
                          .contains(r.code()),
                   qPrintable(r.code()));
      }
    }
  }

  // The origin column has a second use: a value that begins with "host:" is sent as the Host
  // header instead. Rows with 200 have an empty code.
  void whoIsLetIn_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::newRow("no token") << QByteArray("GET") << "/devices" << QByteArray() << QByteArray()
                              << 401 << "unauthorized";
    QTest::newRow("bad token") << QByteArray("GET") << "/devices"
                               << QByteArray("room1-tablet-0123456788") << QByteArray() << 401
                               << "bad_token";
    QTest::newRow("good token") << QByteArray("GET") << "/devices/room1" << kToken << QByteArray()
                                << 200 << "";
    // 404 and not 403: for a room token another room is answered just like a device that does not
    // exist.
    QTest::newRow("room token, other room") << QByteArray("GET") << "/devices/room2" << kToken
                                            << QByteArray() << 404 << "unknown_device";
    QTest::newRow("room token, its room")
        << QByteArray("PUT") << "/devices/room1/mute" << kToken << QByteArray() << 200 << "";
    // Presets belong to no single room, so a token bound to one may not delete them. The 403 comes
    // before the question whether "x" exists.
    QTest::newRow("room token, presets")
        << QByteArray("DELETE") << "/presets/x" << kToken << QByteArray() << 403 << "forbidden";
    QTest::newRow("read-only token reads")
        << QByteArray("GET") << "/devices/room2" << kReadToken << QByteArray() << 200 << "";
    QTest::newRow("read-only token writes") << QByteArray("PUT") << "/devices/room2/mute"
                                            << kReadToken << QByteArray() << 403 << "forbidden";
    // The token here is the one that may do everything, so the refusal rests on the origin alone;
    // the same goes for the host rows below.
    QTest::newRow("foreign origin")
        << QByteArray("GET") << "/devices" << kAdminToken << QByteArray("http://evil.example")
        << 403 << "origin_forbidden";
    QTest::newRow("allowed origin") << QByteArray("GET") << "/devices" << kAdminToken
                                    << QByteArray("http://tablet.example") << 200 << "";
    // A page can have its own name resolve to the hub's address, and the browser then takes the
    // hub for that page's site. The Host header still carries the foreign name, which is not among
    // hostNames.
    QTest::newRow("a name that rebinds to the hub")
        << QByteArray("GET") << "/devices" << kAdminToken << QByteArray("host:evil.example:8080")
        << 403 << "host_forbidden";
    QTest::newRow("a configured name") << QByteArray("GET") << "/devices" << kAdminToken
                                       << QByteArray("host:hub.venue.example") << 200 << "";
  }
  void whoIsLetIn() {
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, token);
    QFETCH(QByteArray, origin);
    QFETCH(int, status);
    QFETCH(QString, code);
    HubFixture f(withTokens);
    QList<std::pair<QByteArray, QByteArray>> headers;
    if (!token.isEmpty()) headers << bearer(token);
    // "host:NAME" rows send that Host instead of an Origin.
    if (origin.startsWith("host:"))
      headers << std::pair{QByteArray("Host"), origin.mid(5)};
    else if (!origin.isEmpty())
      headers << std::pair{QByteArray("Origin"), origin};
    // PUT is used on mute only, so one body serves all the PUT rows; GET and DELETE go out without
    // any.
    const HttpResult r = f.client->call(
        method, path, method == "PUT" ? QByteArray(R"({"on":true})") : QByteArray(), headers);
    QCOMPARE(r.status, status);
    QCOMPARE(r.code(), code);
    // HTTP asks that a 401 name the scheme to use. The 403 rows have no such header to check, as
    // other credentials are not what they lack.
    if (status == 401) QVERIFY(r.header("WWW-Authenticate").startsWith("Bearer"));
    // CORS only for the allowed page.
    QCOMPARE(r.header("Access-Control-Allow-Origin"),
             status == 200 && !origin.startsWith("host:") ? origin : QByteArray());
  }

  // The scheme is case-insensitive; a token in the URL opens the event stream only (a
  // browser's WebSocket sends no headers), never an ordinary request that logs keep.
  void tokensWhereTheyBelong() {
    HubFixture f(withTokens);
    // Written out by hand so that the target and the header's case reach the hub exactly as given.
    // "Connection: close" ends the exchange; the first 12 bytes are the version and status.
    auto status = [&](const QByteArray& target, const QByteArray& authorization) {
      const QByteArray head =
          "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
          (authorization.isEmpty() ? QByteArray() : "Authorization: " + authorization + "\r\n") +
          "Connection: close\r\n\r\n";
      return rawExchange(f.port(), head, 1 << 20).left(12);
    };
    QCOMPARE(status("/api/v1/devices", "bearer " + kAdminToken), QByteArray("HTTP/1.1 200"));
    QCOMPARE(status("/api/v1/devices", "BEARER " + kAdminToken), QByteArray("HTTP/1.1 200"));
    QCOMPARE(status("/api/v1/devices", "Basic " + kAdminToken), QByteArray("HTTP/1.1 401"));
    // The very token that gets 200 in the header is ignored in the URL of an ordinary request, so
    // this is answered like one without a token.
    QCOMPARE(status("/api/v1/devices?access_token=" + kAdminToken, {}), QByteArray("HTTP/1.1 401"));
    EventClient events;
    QVERIFY(
        events.open(f.events(QStringLiteral("?access_token=") + QString::fromLatin1(kAdminToken))));
  }

  void roomTokenSeesItsRoomOnly() {
    HubFixture f(withTokens);
    // The list is filtered by the token instead of refused: room1's tablet finds one device where
    // the hub has two.
    const HttpResult r = f.client->call("GET", QStringLiteral("/devices"), {}, {bearer(kToken)});
    QCOMPARE(r.json()[QStringLiteral("devices")].toArray().size(), 1);
    // A browser sends the preflight without the page's credentials, so it has to be answered
    // without a token. It must also allow the Authorization header, or the real request would
    // never be sent.
    const HttpResult preflight = f.client->call(
        "OPTIONS", QStringLiteral("/devices"), {},
        {{"Origin", "http://tablet.example"}, {"Access-Control-Request-Method", "PUT"}});
    QCOMPARE(preflight.status, 204);
    QVERIFY(preflight.header("Access-Control-Allow-Headers").contains("Authorization"));
  }

  // Checks configurations without opening a port. checkConfig() gives nothing for one it accepts
  // and the reason for one it refuses; value_or() turns "accepted" into an empty text, which fails
  // the first check.
  void nonLoopbackListenerNeedsAToken() {
    hub::HubConfig c;
    c.listen = {{QHostAddress(QStringLiteral("0.0.0.0")), 8080}};
    QVERIFY(hub::checkConfig(c).value_or(QString()).contains(QStringLiteral("without a token")));
    c.tokens = {{kAdminToken, {}, false}};
    QCOMPARE(hub::checkConfig(c), std::nullopt);
    c.listen = {{QHostAddress(QStringLiteral("::1")), 8080},
                {QHostAddress(QStringLiteral("127.0.0.2")), 1}};
    c.tokens.clear();
    QCOMPARE(hub::checkConfig(c), std::nullopt);
  }

  // Each row is sent as raw bytes, since an HTTP client library would refuse or repair most of
  // them. The expected status is the first 12 bytes of the answer.
  void limits_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status");
    QTest::newRow("a 1 MB body") << QByteArray(
                                        "PUT /api/v1/presets/x HTTP/1.1\r\nHost: "
                                        "127.0.0.1\r\nContent-Length: 1048576\r\n\r\n") +
                                        QByteArray(1 << 20, 'x')
                                 << QByteArray("HTTP/1.1 413");
    // One header of 20,000 bytes, which is answered as too large (431) and not as a malformed
    // request.
    QTest::newRow("headers beyond the limit")
        << QByteArray("GET /api/v1/devices HTTP/1.1\r\nX: ") + QByteArray(20000, 'y') + "\r\n\r\n"
        << QByteArray("HTTP/1.1 431");
    // The hub takes bodies only with a stated length, so chunked encoding gets 411, Length
    // Required.
    QTest::newRow("chunked body") << QByteArray(
                                         "PUT /api/v1/presets/x HTTP/1.1\r\nTransfer-Encoding: "
                                         "chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
                                  << QByteArray("HTTP/1.1 411");
    QTest::newRow("not HTTP") << QByteArray("\x16\x03\x01\x02\x05\x01\r\n\r\n")
                              << QByteArray("HTTP/1.1 400");
    QTest::newRow("HTTP/2 preface")
        << QByteArray("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") << QByteArray("HTTP/1.1 400");
    // Well formed but for its version, so it is told apart from the rows that are not HTTP: 505
    // and not 400.
    QTest::newRow("HTTP/0.9") << QByteArray("GET /api/v1/devices HTTP/0.9\r\n\r\n")
                              << QByteArray("HTTP/1.1 505");
    // A proxy in front may take another length, and the rest for a request of its own.
    QTest::newRow("two lengths") << QByteArray(
                                        "PUT /api/v1/devices/room1/mute HTTP/1.1\r\n"
                                        "Content-Length: 11\r\nContent-Length: 50\r\n\r\n"
                                        "{\"on\":true}GET /api/v1/devices HTTP/1.1\r\n\r\n")
                                 << QByteArray("HTTP/1.1 400");
    // The body is exactly 11 bytes and both headers say so; it is refused all the same. The rule
    // is one Content-Length at most, with no comparison of the copies.
    QTest::newRow("the same length twice")
        << QByteArray(
               "PUT /api/v1/devices/room1/mute HTTP/1.1\r\nContent-Length: 11\r\n"
               "Content-Length: 11\r\n\r\n{\"on\":true}")
        << QByteArray("HTTP/1.1 400");
    // A common number parser would take "+11" as 11. Only digits may stand here, or a proxy and
    // the hub could read the same header differently.
    QTest::newRow("a signed length") << QByteArray(
                                            "PUT /api/v1/devices/room1/mute HTTP/1.1\r\n"
                                            "Content-Length: +11\r\n\r\n{\"on\":true}")
                                     << QByteArray("HTTP/1.1 400");
    // An empty length is not taken as 0, which would let the request go on as one without a body.
    QTest::newRow("an empty length") << QByteArray(
                                            "PUT /api/v1/devices/room1/mute HTTP/1.1\r\n"
                                            "Content-Length: \r\n\r\n")
                                     << QByteArray("HTTP/1.1 400");
  }
  void limits() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    HubFixture f;
    // With the default of 12 bytes this returns as soon as the status is there, without waiting
    // for the hub to close the connection.
    const QByteArray answer = rawExchange(f.port(), request);
    QVERIFY2(answer.startsWith(status), answer.left(200));
    // And the hub goes on answering.
    QCOMPARE(f.client->get(QStringLiteral("/devices")).status, 200);
  }

  // Both requests go out in one write. The first leaves the connection open and the second closes
  // it, which ends the exchange. The answer must begin with the first one's 200; the 404 for the
  // unknown path follows on the same connection.
  void pipelinedRequestsAnsweredInOrder() {
    HubFixture f;
    const QByteArray two =
        "GET /api/v1/devices/room1/mute HTTP/1.1\r\n\r\nGET /api/v1/nothing HTTP/1.1\r\n"
        "Connection: close\r\n\r\n";
    const QByteArray answer = rawExchange(f.port(), two, 1 << 20);
    QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer);
    QVERIFY2(answer.contains("HTTP/1.1 404"), answer);
  }

  // A connection that does not finish its request is closed; one that is capped does
  // not stop the hub answering others.
  void idleConnectionClosed() {
    HubFixture f([](hub::HubConfig& c) { c.limits.idleMsecs = 200; });
    // Two ways of not finishing: one connection sends nothing at all, the other stops before the
    // blank line that ends the headers. Either has to run into the limit of 200 ms.
    QTcpSocket idle, halfSent;
    idle.connectToHost(QHostAddress::LocalHost, f.port());
    halfSent.connectToHost(QHostAddress::LocalHost, f.port());
    // Blocking waits work here although the hub shares the thread, because the system completes a
    // TCP connection on a listening port before the program accepts it.
    QVERIFY(idle.waitForConnected(5000) && halfSent.waitForConnected(5000));
    halfSent.write("GET /api/v1/devices HTTP/1.1\r\nHost: localhost\r\n");
    // The hub's own timer closes the connections, and it runs only while this macro lets the event
    // loop turn.
    QTRY_COMPARE_WITH_TIMEOUT(idle.state(), QAbstractSocket::UnconnectedState, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(halfSent.state(), QAbstractSocket::UnconnectedState, 10000);
  }

  void thousandConnectionsCapped() {
    HubFixture f([](hub::HubConfig& c) { c.limits.connectionsPerAddress = 20; });
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    // All are started before the event loop runs again, so the hub meets them as one rush.
    for (int i = 0; i < 1000; ++i) {
      sockets.push_back(std::make_unique<QTcpSocket>());
      sockets.back()->connectToHost(QHostAddress::LocalHost, f.port());
    }
    // The hub holds 20 from this address and closes the rest.
    auto open = [&] {
      int n = 0;
      for (auto& s : sockets) n += s->state() == QAbstractSocket::ConnectedState ? 1 : 0;
      return n;
    };
    // Waits for the number to settle, because sockets may count as connected for a moment before
    // the hub closes them. Staying under 20 would fail as well: the cap must not cost the
    // connections it allows.
    QTRY_COMPARE_WITH_TIMEOUT(open(), 20, 20000);
    // Another address still gets its answer (loopback answers on all of 127/8)...
    const QByteArray answer = rawExchange(f.port(), "GET /api/v1/devices HTTP/1.1\r\n\r\n", 12,
                                          QHostAddress(QStringLiteral("127.0.0.2")));
    QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer);
    // ... and this one once its connections close.
    sockets.clear();
    // Asked again until it succeeds. The hub learns of the closed connections only as its events
    // are handled, and until then a new one from this address is still over the cap.
    QTRY_COMPARE_WITH_TIMEOUT(f.client->get(QStringLiteral("/devices")).status, 200, 10000);
  }

  void unixSocketServesTheApi() {
    QTemporaryDir run;
    // Nothing here creates the "hub" folder, only the temporary one above it, so the hub has to
    // make it before it can listen.
    const QString path = run.filePath(QStringLiteral("hub/hub.sock"));
    // Tokens are required on this hub, so that the answer without one further down comes from the
    // way in and not from an open configuration.
    HubFixture f([&](hub::HubConfig& c) {
      withTokens(c);
      c.unixSocket = path;
    });
    // Others may neither read nor write the socket, and on Linux connecting needs the right to
    // write.
    QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::WriteOther),
             QFileDevice::Permissions());
    QLocalSocket s;
    s.connectToServer(path);
    QTRY_COMPARE_WITH_TIMEOUT(s.state(), QLocalSocket::ConnectedState, 5000);
    // Its file mode guards it: no token needed.
    const QByteArray answer = exchange(s, "GET /api/v1/devices/room2/mute HTTP/1.1\r\n\r\n", 12);
    QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer);
  }

  // With a certificate configured, every TCP listener speaks HTTPS (and WSS).
  void tlsWhenConfigured() {
    QTemporaryDir keys;
    const QString cert = keys.filePath(QStringLiteral("hub.pem"));
    const QString key = keys.filePath(QStringLiteral("hub.key"));
    QProcess openssl;
    // A self-signed certificate for one day. The address is given as a subjectAltName because
    // clients check an IP address there, not in the common name.
    openssl.start(
        QStringLiteral("openssl"),
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert});
    // Also covers a machine without openssl: the process never starts and waitForFinished()
    // returns false. The test is then skipped, not failed.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
      QSKIP("openssl cannot make a certificate here");
    HubFixture f([&](hub::HubConfig& c) {
      c.certificate = cert;
      c.privateKey = key;
    });
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    QFile pem(cert);
    QVERIFY(pem.open(QIODevice::ReadOnly));
    // The certificate signs itself, so it is its own authority. Trusting this one alone keeps peer
    // verification on, and the NoError below shows that the hub presented it.
    tls.setCaCertificates({QSslCertificate(&pem)});
    QNetworkAccessManager nam;
    QNetworkRequest request(
        QUrl(QStringLiteral("https://127.0.0.1:%1/api/v1/devices").arg(f.port())));
    request.setSslConfiguration(tls);
    QNetworkReply* reply = nam.get(request);
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 15000);
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(QJsonDocument::fromJson(reply->readAll())[QStringLiteral("devices")].toArray().size(),
             2);
    delete reply;
    // Plain HTTP on that port gets no answer of the API.
    QVERIFY(!rawExchange(f.port(), "GET /api/v1/devices HTTP/1.1\r\n\r\n").contains("devices"));
    EventClient e;
    // Set before open(), or the handshake would check the hub against the system's authorities and
    // refuse the certificate.
    e.socket.setSslConfiguration(tls);
    QVERIFY(e.open(QUrl(QStringLiteral("wss://127.0.0.1:%1/api/v1/events").arg(f.port()))));
    qsizetype i = 0;
    QCOMPARE(e.next(QStringLiteral("snapshot"), i)[QStringLiteral("devices")].toArray().size(), 2);

    // TLS 1.2 with a key agreed afresh only; older versions not at all.
    auto handshake = [&](QSsl::SslProtocol protocol, const QString& cipher) {
      QSslSocket s;
      QSslConfiguration only = tls;
      only.setProtocol(protocol);
      if (!cipher.isEmpty()) only.setCiphers({QSslCipher(cipher)});
      s.setSslConfiguration(only);
      s.setPeerVerifyName(QStringLiteral("127.0.0.1"));
      s.connectToHostEncrypted(QStringLiteral("127.0.0.1"), f.port());
      // The spies come after the connect call and still miss nothing: the hub's half of the
      // handshake runs in this thread, so it cannot go on before qWait() below.
      QSignalSpy done(&s, &QSslSocket::encrypted);
      QSignalSpy gone(&s, &QAbstractSocket::disconnected);
      // Up to 15 seconds. It stops early when the handshake is done or the connection is gone, so
      // a refused cipher does not cost the whole wait.
      for (int i = 0; i < 1500 && done.isEmpty() && gone.isEmpty() &&
                      s.state() != QAbstractSocket::UnconnectedState;
           ++i)
        QTest::qWait(10);
      return !done.isEmpty();
    };
    // The three calls differ only in the cipher. ECDHE agrees a new key for each connection; the
    // two below send the secret under the certificate's RSA key, so whoever gets that key later
    // could read recorded traffic.
    QVERIFY(handshake(QSsl::TlsV1_2, QStringLiteral("ECDHE-RSA-AES128-GCM-SHA256")));
    QVERIFY(!handshake(QSsl::TlsV1_2, QStringLiteral("AES128-GCM-SHA256")));
    QVERIFY(!handshake(QSsl::TlsV1_2, QStringLiteral("AES256-SHA")));
  }

  void eventsSnapshotThenChanges() {
    HubFixture f;
    EventClient all, room2Only;
    QVERIFY(all.open(f.events()));
    QVERIFY(room2Only.open(f.events(QStringLiteral("?device=room2"))));
    // Positions in each client's list of messages. next() looks from there for a message of the
    // given type, passing over others, and moves the position behind it, so calls with the same
    // one also check the order.
    qsizetype a = 0, b = 0;
    const QJsonObject snapshot = all.next(QStringLiteral("snapshot"), a);
    QCOMPARE(snapshot[QStringLiteral("devices")].toArray().size(), 2);
    // Each device numbers its own changes. The snapshot tells where room1 stands, and the first
    // change after it must be exactly one higher, so a client notices a gap.
    const qint64 seq =
        snapshot[QStringLiteral("devices")][0][QStringLiteral("sequence")].toInteger();
    QCOMPARE(
        room2Only.next(QStringLiteral("snapshot"), b)[QStringLiteral("devices")].toArray().size(),
        1);

    // A change on the processor's own panel, then one a client asks for.
    f.room1.setValue(MusicEQ100Hz, 13);
    QJsonObject change = all.next(QStringLiteral("change"), a);
    QCOMPARE(change[QStringLiteral("device")].toString(), QStringLiteral("room1"));
    QCOMPARE(change[QStringLiteral("setting")].toString(), QStringLiteral("MusicEQ100Hz"));
    QCOMPARE(change[QStringLiteral("value")].toInt(), 3);
    QCOMPARE(change[QStringLiteral("text")].toString(), QStringLiteral("+3dB"));
    QCOMPARE(change[QStringLiteral("source")].toString(), QStringLiteral("processor"));
    QCOMPARE(change[QStringLiteral("sequence")].toInteger(), seq + 1);

    // A request in a text message, answered with a "result" that repeats its id. The id comes back
    // in the type it was sent in: text here, a number further down.
    all.socket.sendTextMessage(QStringLiteral(
        R"({"id":"a7","method":"PUT","path":"/devices/room1/mute","body":{"on":true}})"));
    const QJsonObject result = all.next(QStringLiteral("result"), a);
    QCOMPARE(result[QStringLiteral("id")].toString(), QStringLiteral("a7"));
    QCOMPARE(result[QStringLiteral("status")].toInt(), 200);
    // Searches again from the start with a position of its own: the mute change may have come
    // before the result, and `a` would then already be past it.
    qsizetype c = 0;
    QJsonObject mute;
    // Passes over the equaliser's change. When no further message comes, next() gives an empty
    // object, which ends the loop and lets the check below fail instead of hanging.
    do mute = all.next(QStringLiteral("change"), c);
    while (!mute.isEmpty() && mute[QStringLiteral("setting")] != QStringLiteral("Mute"));
    QCOMPARE(mute[QStringLiteral("value")].toBool(), true);
    QVERIFY2(mute[QStringLiteral("source")].toString().startsWith(QStringLiteral("ws ")),
             qPrintable(mute[QStringLiteral("source")].toString()));

    // The effect mode, whoever changes it: a recall by this client, a reset by another.
    all.socket.sendTextMessage(QStringLiteral(
        R"({"id":9,"method":"POST","path":"/devices/room1/effect-modes/4/recall"})"));
    // Read with the same position as the result after it, so the event has to arrive before the
    // answer to the recall that caused it.
    QJsonObject mode = all.next(QStringLiteral("effect-mode"), a);
    QCOMPARE(mode[QStringLiteral("device")].toString(), QStringLiteral("room1"));
    QCOMPARE(mode[QStringLiteral("mode")].toInt(), 4);
    QVERIFY(mode[QStringLiteral("source")].toString().startsWith(QStringLiteral("ws ")));
    // An effect mode counts in the same sequence as the settings: the event carries the number the
    // device has reached.
    QCOMPARE(mode[QStringLiteral("sequence")].toInteger(), f.room1.sequence());
    QCOMPARE(all.next(QStringLiteral("result"), a)[QStringLiteral("id")].toInt(), 9);
    QCOMPARE(f.client->call("POST", QStringLiteral("/devices/room1/reset")).status, 200);
    // The other client's reset reaches this stream too, with mode null, since no mode is current
    // after it, and with "http" as its source.
    mode = all.next(QStringLiteral("effect-mode"), a);
    QVERIFY(mode[QStringLiteral("mode")].isNull());
    QVERIFY(mode[QStringLiteral("source")].toString().startsWith(QStringLiteral("http ")));

    // An error comes back as the API's, with the id.
    all.socket.sendTextMessage(QStringLiteral(
        R"({"id":8,"method":"PUT","path":"/devices/room1/settings/MusicVolume","body":{"value":99}})"));
    const QJsonObject refused = all.next(QStringLiteral("result"), a);
    QCOMPARE(refused[QStringLiteral("id")].toInt(), 8);
    QCOMPARE(refused[QStringLiteral("status")].toInt(), 422);

    // room2's stream saw none of room1's changes.
    f.room2.setValue(MicVolume, 7);
    QCOMPARE(room2Only.next(QStringLiteral("change"), b)[QStringLiteral("device")].toString(),
             QStringLiteral("room2"));
    // The snapshot and the change of MicVolume, nothing else. Any of room1's earlier events sent
    // to this stream would have made the list longer.
    QCOMPARE(room2Only.messages.size(), 2);
  }

  // A client that lost its stream asks to resume after the last event it saw: the same
  // hub sends what it missed; a restarted one (whose numbers start again) a snapshot,
  // even when its own count has passed the client's.
  void eventsResumeAcrossARestart() {
    // What a client has to remember: the number of its last event and the instance that gave it. A
    // number means nothing without its instance, because each hub counts for itself.
    const auto query = [](const QJsonObject& m, qint64 since) {
      return QStringLiteral("?since=%1&instance=%2")
          .arg(since)
          .arg(m[QStringLiteral("instance")].toString());
    };
    // The bytes of the next `count` changes, in the order they arrived. `from` moves on with each,
    // as in next().
    const auto changes = [](EventClient& e, qsizetype& from, int count) {
      QList<int> bytes;
      for (int i = 0; i < count; ++i)
        bytes << e.next(QStringLiteral("change"), from)[QStringLiteral("byte")].toInt();
      return bytes;
    };
    // Declared outside the block because it must outlive the first hub: it stands for what a
    // client still remembers after the restart.
    QJsonObject seen;
    {
      HubFixture f;
      EventClient first;
      QVERIFY(first.open(f.events()));
      qsizetype a = 0;
      const QJsonObject snapshot = first.next(QStringLiteral("snapshot"), a);
      QVERIFY(!snapshot[QStringLiteral("instance")].toString().isEmpty());
      f.room1.setValue(MusicEQ100Hz, 11);
      seen = first.next(QStringLiteral("change"), a);
      QCOMPARE(seen[QStringLiteral("instance")], snapshot[QStringLiteral("instance")]);
      // streamSequence counts the events of the whole stream, across devices, unlike the sequence
      // each device keeps. Resuming needs this one, as what was missed may come from several
      // devices.
      QCOMPARE(seen[QStringLiteral("streamSequence")].toInteger(),
               snapshot[QStringLiteral("streamSequence")].toInteger() + 1);
      // Drops the connection without a closing handshake, as a lost network would.
      first.socket.abort();
      // Missed while away: two changes of room1 and one of room2.
      f.room1.setValue(MusicEQ100Hz, 12);
      f.room2.setValue(MicVolume, 7);
      f.room1.setValue(MusicEQ100Hz, 13);
      EventClient back;
      QVERIFY(back.open(f.events(query(seen, seen[QStringLiteral("streamSequence")].toInteger()))));
      qsizetype b = 0;
      QCOMPARE(back.next(QStringLiteral("resumed"), b)[QStringLiteral("since")],
               seen[QStringLiteral("streamSequence")]);
      // All three missed events, from both devices, in the order they happened: 12 from room1, 7
      // from room2, 13 from room1.
      QCOMPARE(changes(back, b, 3), (QList<int>{12, 7, 13}));
      QVERIFY(back.messages.first()[QStringLiteral("type")] == QStringLiteral("resumed"));
      // Asked of a point the hub no longer holds, or of a number it never reached: a snapshot.
      for (int i = 0; i < hub::EventStream::kHistoryEvents; ++i)
        f.room2.setValue(MicVolume, i % 40);
      // The first number was valid once, but as many events as the history holds have been added
      // since and pushed what followed it out. The second, 2 to the power of 40, lies far ahead of
      // the hub's count.
      for (qint64 since : {seen[QStringLiteral("streamSequence")].toInteger(), qint64(1) << 40}) {
        EventClient late;
        QVERIFY(late.open(f.events(query(seen, since))));
        qsizetype l = 0;
        QCOMPARE(late.next(QStringLiteral("snapshot"), l)[QStringLiteral("type")].toString(),
                 QStringLiteral("snapshot"));
        // The position is 1 after the search, so the snapshot was the very first message, with no
        // "resumed" before it.
        QCOMPARE(l, 1);
      }
    }
    // The hub restarts; its count goes past the client's before the client is back.
    HubFixture f;
    // From 20 to 21, 22, 23, 24 and 25: each value differs from the one before, so all five count.
    // By number alone the client's point would now look like one this hub could resume from; only
    // the instance gives it away.
    for (int i = 0; i < 5; ++i) f.room1.setValue(MusicVolume, 21 + i);
    EventClient again;
    QVERIFY(again.open(f.events(query(seen, seen[QStringLiteral("streamSequence")].toInteger()))));
    qsizetype c = 0;
    const QJsonObject snapshot = again.next(QStringLiteral("snapshot"), c);
    QCOMPARE(c, 1);
    QVERIFY(snapshot[QStringLiteral("instance")] != seen[QStringLiteral("instance")]);
    // The snapshot shows the state now, after the last of the five: 21 + 4 = 25.
    QCOMPARE(snapshot[QStringLiteral("devices")][0][QStringLiteral("settings")]
                     [QStringLiteral("MusicVolume")][QStringLiteral("byte")]
                         .toInt(),
             25);
  }

  void eventsRefuseStrangers_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("no token") << QString() << QByteArray() << QByteArray();
    QTest::newRow("bad token") << QString() << QByteArray("Authorization")
                               << QByteArray("Bearer nope-nope-nope-nope");
    QTest::newRow("bad token in the URL")
        << QStringLiteral("?access_token=nope-nope-nope-nope") << QByteArray() << QByteArray();
    // The token is right and opens everything, so only the origin can be the reason for the
    // refusal.
    QTest::newRow("foreign origin")
        << QStringLiteral("?access_token=") + QString::fromLatin1(kAdminToken)
        << QByteArray("Origin") << QByteArray("http://evil.example");
    // Also a good token, but for room1, while the stream asked for is room2's.
    QTest::newRow("another room") << QStringLiteral("?device=room2&access_token=") +
                                         QString::fromLatin1(kToken)
                                  << QByteArray() << QByteArray();
  }
  // Refused before the upgrade: no socket is opened for them at all.
  void eventsRefuseStrangers() {
    QFETCH(QString, query);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, value);
    HubFixture f(withTokens);
    EventClient e;
    QList<std::pair<QByteArray, QByteArray>> headers;
    if (!header.isEmpty()) headers << std::pair{header, value};
    QVERIFY(!e.open(f.events(query), headers));
    QVERIFY(e.messages.isEmpty());
    // Asks the hub itself, not just the client: a refused handshake must not leave an entry among
    // its event clients.
    QCOMPARE(f.hub->events().clientCount(), 0);
    // The right token in the URL gets in, as a browser's socket sends it.
    EventClient ok;
    QVERIFY(ok.open(f.events(QStringLiteral("?access_token=") + QString::fromLatin1(kToken)),
                    {{"Origin", "http://tablet.example"}}));
    qsizetype i = 0;
    // The room token narrows the stream as it does the list of devices: one device in the
    // snapshot, without any ?device= in the URL.
    QCOMPARE(ok.next(QStringLiteral("snapshot"), i)[QStringLiteral("devices")].toArray().size(), 1);
  }

  // A client that reads nothing is dropped once its queue passes the limit; the
  // others go on receiving.
  void slowClientDropped() {
    // 64 KiB lets the queue fill after a moderate number of events.
    HubFixture f([](hub::HubConfig& c) { c.limits.eventQueueBytes = 64 * 1024; });
    EventClient fast;
    QVERIFY(fast.open(f.events()));
    // A bare socket that speaks the handshake by hand, because EventClient would read what arrives
    // and never fall behind.
    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, f.port());
    QTRY_COMPARE_WITH_TIMEOUT(slow.state(), QAbstractSocket::ConnectedState, 5000);
    slow.write(
        "GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: "
        "Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    // Both clients must be counted before the flood starts; otherwise the loop below would end at
    // once, its condition being a count of 2.
    QTRY_COMPARE_WITH_TIMEOUT(f.hub->events().clientCount(), 2, 10000);
    // With a buffer of one byte Qt stops taking data from the system. The system's own buffers
    // fill next, and from then on the hub has to queue what it cannot send.
    slow.setReadBufferSize(1);  // and it never reads
    // At most 400 * 100 = 40,000 changes, enough to fill the system's buffers as well as the
    // queue. It stops as soon as the slow client is gone.
    for (int round = 0; round < 400 && f.hub->events().clientCount() == 2; ++round) {
      // i % 50 makes each value differ from the one before, 49 being followed by 0, so that every
      // call is a change and causes an event.
      for (int i = 0; i < 100; ++i) f.room1.setValue(MusicVolume, i % 50);
      // Lets the hub write and the fast client read between bursts; without it the fast client
      // would fall behind as well and be dropped for the test's own fault.
      QCoreApplication::processEvents();
    }
    QCOMPARE(f.hub->events().clientCount(), 1);
    // A setting the flood did not touch, so its event can only be one sent after the slow client
    // was dropped. It arrives last, once the fast client has worked through all the volume changes
    // before it.
    f.room1.setValue(MicVolume, 9);
    auto heard = [&] {
      return !fast.messages.isEmpty() &&
             fast.messages.last()[QStringLiteral("setting")].toString() ==
                 QLatin1String("MicVolume");
    };
    QTRY_VERIFY_WITH_TIMEOUT(heard(), 20000);
  }
};

// Makes a main() with a QCoreApplication, so the tests run on a machine without a display. The moc
// file is included below because the class with Q_OBJECT is declared in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestHubApi)
#include "test_hub_api.moc"
