// Two real windows and a WebSocket client on one virtual processor through one zq-hub:
// each window reaches the processor through the hub's line (hub://), as a peer of every
// other client. What one window changes shows in the other and in the events; a recall
// from the API holds both windows still until its report; a mute lifted elsewhere shows
// as the sound on in every window; one window's Disconnect leaves the other connected.
// At the end the processor's own state is that of the hub, of every window and of the
// states the hub keeps on an MQTT broker. The hub, the virtual processor and the broker
// (Debian's mosquitto) are the real programs; every wait is bounded by what they do.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QtTest>

#include "link/catalogue.h"
#include "link/parameters.h"
#include "link/setting_text.h"
#include "netline/hub_devices.h"
#include "panel/form1.h"
#include "platform/port_factory.h"
#include "support/broker.h"
#include "support/controls.h"
#include "support/fake_dialogs.h"
#include "support/program.h"
#include "support/raw_peer.h"
#include "widgets/port_combo_box.h"

using test::Broker;
using test::Program;
using test::waitFor;

namespace {

// Starts the processor first and the hub second, because each step needs what the one before it
// printed: the tty path goes into the hub's --device, and the hub's output gives the HTTP port and
// the lending address. The form then runs inside the test process on the lent address. The hub's
// HTTP interface is the outside witness: it reports who has the line and the stored setting before
// and after the slider moves. The constant bounds each wait, in milliseconds.
constexpr int kWait = 15000;

QJsonObject call(QNetworkAccessManager& nam, const QByteArray& method, const QString& url,
                 const QByteArray& body = {}) {
  QNetworkRequest request{QUrl(url)};
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  std::unique_ptr<QNetworkReply> reply(nam.sendCustomRequest(request, method, body));
  waitFor([&] { return reply->isFinished(); }, kWait);
  return QJsonDocument::fromJson(reply->readAll()).object();
}

// One window on its own port, connected through the hub; counts the times it was
// disabled as a whole.
struct Window : QObject {
  std::unique_ptr<platform::SerialPort> port;
  platform::FakeDialogs dialogs;
  Form1 form;
  int disabled = 0;
  explicit Window(const platform::PortMap& ports)
      : port(platform::makeNumberedPort(ports)), form(*port, dialogs) {
    form.setQuitProgram([] {});
    form.installEventFilter(this);
    form.startRunTimer();
    form.FormLoad();
    form.MenuConnectClick();
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::EnabledChange && !form.isEnabled()) ++disabled;
    return false;
  }
  bool muteRed() const {
    return button(form, QStringLiteral("Mute"))->backColor() == platform::kSelectionRed;
  }
};

// Every slider of the window against the hub's settings.
bool slidersAsTheHub(const Window& w, const QJsonObject& settings) {
  for (const wire::Parameter& p : wire::catalogue()) {
    if (p.control != wire::Control::Slider || !wire::availableOn(p, wire::Model::Stereo)) continue;
    if (w.form.SliderValue(p.number) !=
        settings[wire::settingName(p)][QStringLiteral("byte")].toInt())
      return false;
  }
  return true;
}

// The states the hub keeps on the broker for the device (mosquitto_sub -v lines,
// "zq/hall/NAME payload") against the API's settings: the ones that differ.
QStringList brokerDifferences(const QByteArray& lines, const QJsonObject& settings) {
  QHash<QString, QString> retained;
  for (const QByteArray& l : lines.split('\n')) {
    if (!l.startsWith("zq/hall/")) continue;
    const qsizetype space = l.indexOf(' ');
    if (space > 0)
      retained[QString::fromUtf8(l.mid(8, space - 8))] = QString::fromUtf8(l.mid(space + 1));
  }
  QStringList differ;
  for (auto it = settings.begin(); it != settings.end(); ++it) {
    const QJsonValue api = it->isObject() ? it->toObject()[QStringLiteral("value")] : *it;
    const QString broker = retained.value(it.key(), QStringLiteral("(nothing)"));
    bool number = false;
    const bool same = api.isDouble() ? broker.toDouble(&number) == api.toDouble() && number
                      : api.isBool() ? broker == (api.toBool() ? u"true" : u"false")
                                     : broker == api.toString();
    if (!same)
      differ << QStringLiteral("%1: %2 on the broker, %3 in the API")
                    .arg(it.key(), broker,
                         QString::fromUtf8(
                             QJsonDocument(QJsonArray{api}).toJson(QJsonDocument::Compact)));
  }
  return differ;
}

}  // namespace

class TestPanelThroughHub : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // A machine without the broker fails here, loudly: the test is never skipped.
    for (const char* p : {"mosquitto", "mosquitto_sub", "mosquitto_passwd"})
      if (test::program(p).isEmpty())
        QFAIL(qPrintable(QStringLiteral("%1 is missing: run tools/deps.sh test").arg(p)));
  }

  void windowsArePeersThroughTheHub() {
    QTemporaryDir dir;
    Broker broker;
    const QString credentials = dir.filePath(QStringLiteral("mqtt-login"));
    test::writeFile(credentials, "hub\nsecret\n");
    const QString tty = dir.filePath(QStringLiteral("ttyZQ"));
    Program processor(QStringLiteral(ZQ_VPROC_PATH), {QStringLiteral("--link"), tty});
    QCOMPARE(processor.line(QRegularExpression(QStringLiteral("^(.+)\\n"))), tty);
    Program hub(QStringLiteral(ZQ_HUB_PATH),
                {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                 QStringLiteral("--no-unix-socket"), QStringLiteral("--device"),
                 QStringLiteral("hall=%1,name=Hall,name-zh=大厅").arg(tty),
                 QStringLiteral("--mqtt"), QStringLiteral("127.0.0.1:%1").arg(broker.port),
                 QStringLiteral("--mqtt-credentials"), credentials});
    const QString port =
        hub.line(QRegularExpression(QStringLiteral("127\\.0\\.0\\.1:(\\d+)/api/v1")));
    const QString api = QStringLiteral("http://127.0.0.1:%1/api/v1/devices/hall").arg(port);
    QNetworkAccessManager nam;
    auto device = [&] { return call(nam, "GET", api); };
    QVERIFY(waitFor([&] { return device()[QStringLiteral("line")] == QLatin1String("online"); },
                    kWait));
    QWebSocket events;
    QList<QJsonObject> seen;
    QObject::connect(&events, &QWebSocket::textMessageReceived, [&](const QString& text) {
      seen << QJsonDocument::fromJson(text.toUtf8()).object();
    });
    events.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/v1/events").arg(port)));
    QVERIFY(waitFor([&] { return !seen.isEmpty(); }, kWait));
    // The states retained on the broker (a subscriber of its own is given them at once)
    // as the API's `settings`; else `differ` says which are not.
    QStringList differ;
    auto brokerAsTheApi = [&](const QJsonObject& settings) {
      const auto states = broker.subscribe();
      return waitFor(
          [&] {
            differ = brokerDifferences(states->out, settings);
            return differ.isEmpty();
          },
          kWait);
    };

    // The port list of a window given the hub (zq-panel --hub URL) holds its rooms by name.
    QString error;
    const auto rooms = platform::hubDeviceMap(QStringLiteral("http://127.0.0.1:%1").arg(port), true,
                                              kWait, &error);
    QVERIFY2(rooms, qPrintable(error));
    QCOMPARE(rooms->devicePath(1), QStringLiteral("hub://127.0.0.1:%1/hall").arg(port));
    QCOMPARE(rooms->devicePath(2), QString());
    Window a(*rooms);
    Window b(platform::PortMap::fromList(rooms->devicePath(1)));
    const auto* list = control<platform::PortComboBox>(a.form, QStringLiteral("ComSelect"));
    QCOMPARE(list->currentText(), QStringLiteral("COM 1"));
    QCOMPARE(list->currentData(platform::PortComboBox::kLabelRole).toString(),
             QStringLiteral("大厅"));
    QCOMPARE(control<platform::PortComboBox>(b.form, QStringLiteral("ComSelect"))
                 ->currentData(platform::PortComboBox::kLabelRole)
                 .toString(),
             QStringLiteral("hall"));
    QVERIFY(waitFor([&] { return a.form.Connected() && b.form.Connected(); }, kWait));

    // A slider moved in one window shows in the other and in the events.
    QTest::keyClick(slider(a.form, wire::param::MusicEQ100Hz), Qt::Key_Home);
    QVERIFY(waitFor([&] { return b.form.SliderValue(wire::param::MusicEQ100Hz) == 20; }, kWait));
    QCOMPARE(display(b.form, wire::param::MusicEQ100Hz)->text(), QStringLiteral("+10dB"));
    QVERIFY(waitFor(
        [&] {
          for (const QJsonObject& m : seen)
            if (m[QStringLiteral("setting")] == QLatin1String("MusicEQ100Hz") &&
                m[QStringLiteral("byte")].toInt() == 20 &&
                m[QStringLiteral("source")].toString().startsWith(QStringLiteral("panel ")))
              return true;
          return false;
        },
        kWait));

    // A recall from the API holds both windows still until its report, which brings
    // them the recalled values.
    a.disabled = b.disabled = 0;
    const QJsonObject recalled = call(nam, "POST", api + QStringLiteral("/effect-modes/3/recall"));
    QVERIFY2(!recalled.contains(QStringLiteral("error")),
             QJsonDocument(recalled).toJson().constData());
    const QJsonObject settings = device()[QStringLiteral("settings")].toObject();
    QVERIFY(waitFor(
        [&] {
          return a.form.isEnabled() && b.form.isEnabled() && slidersAsTheHub(a, settings) &&
                 slidersAsTheHub(b, settings);
        },
        kWait));
    QVERIFY(a.disabled >= 1);
    QVERIFY(b.disabled >= 1);

    // A recall from a window: acknowledged as the processor acknowledged it (not at the
    // end of the report, which a watchdog would not wait for), its report, and the other
    // window's.
    a.disabled = b.disabled = 0;
    b.form.RunModeClick(1);
    QVERIFY(waitFor([&] { return device()[QStringLiteral("effectMode")].toInt() == 2; }, kWait));
    const QJsonObject second = device()[QStringLiteral("settings")].toObject();
    QVERIFY(waitFor(
        [&] {
          return a.form.isEnabled() && b.form.isEnabled() && slidersAsTheHub(a, second) &&
                 slidersAsTheHub(b, second);
        },
        kWait));
    QVERIFY(a.disabled >= 1);
    QVERIFY(b.dialogs.messages.isEmpty());

    // Muted from one window, the sound on again from the API: every window shows it.
    a.form.MuteClick();
    QVERIFY(
        waitFor([&] { return b.muteRed() && device()[QStringLiteral("mute")].toBool(); }, kWait));
    call(nam, "PUT", api + QStringLiteral("/mute"), R"({"on":false})");
    QVERIFY(waitFor([&] { return !a.muteRed() && !b.muteRed(); }, kWait));

    // Disconnect in one window leaves the other connected, and the hub online.
    a.form.MenuOfflineClick();
    QVERIFY(!a.form.Connected());
    QTest::keyClick(slider(b.form, wire::param::MicEQ8kHz), Qt::Key_End);
    QVERIFY(waitFor(
        [&] {
          return device()[QStringLiteral("settings")][QStringLiteral("MicEQ8kHz")]
                         [QStringLiteral("byte")]
                             .toInt() == 0;
        },
        kWait));
    QVERIFY(b.form.Connected());
    QCOMPARE(device()[QStringLiteral("line")].toString(), QStringLiteral("online"));
    QVERIFY(a.dialogs.messages.isEmpty());
    QVERIFY(b.dialogs.messages.isEmpty());
    // What the windows changed reached the broker too, each as it was made (a lost line
    // brings it all again later).
    QVERIFY2(brokerAsTheApi(device()[QStringLiteral("settings")].toObject()),
             qPrintable(differ.join(QLatin1Char('\n'))));

    // The hub's line lost and back: the window sees the processor offline as on a
    // serial line, and both connect again as they would there.
    processor.type("fault vanish=now,back=1s");
    QVERIFY(waitFor([&] { return !b.form.Connected(); }, kWait));
    QCOMPARE(b.dialogs.messages.size(), 1);  // the offline message
    QVERIFY(waitFor([&] { return device()[QStringLiteral("line")] == QLatin1String("online"); },
                    kWait));
    a.form.MenuConnectClick();
    b.form.MenuConnectClick();
    QVERIFY(waitFor([&] { return a.form.Connected() && b.form.Connected(); }, kWait));

    // At the end the processor's own state is that of the hub and of every window.
    const QJsonObject now = device()[QStringLiteral("settings")].toObject();
    QVERIFY(slidersAsTheHub(a, now));
    QVERIFY(slidersAsTheHub(b, now));
    processor.out.clear();
    processor.type("status");
    QVERIFY(waitFor([&] { return processor.out.contains("MicEQ8kHz"); }, kWait));
    int compared = 0;
    for (const QString& l : QString::fromUtf8(processor.out).split(QLatin1Char('\n'))) {
      const QStringList w = l.simplified().split(QLatin1Char(' '));
      if (w.size() < 4 || w[2] != QLatin1String("=")) continue;
      QVERIFY2(now[w[1]][QStringLiteral("byte")].toInt() == w[3].toInt(), qPrintable(l));
      ++compared;
    }
    QCOMPARE(compared, 31);  // every setting of the stereo model
    // Mute as well, where the hub knows it.
    const bool soundOn = processor.out.contains("sound: on");
    QVERIFY(soundOn || processor.out.contains("sound: off"));
    QCOMPARE(a.muteRed(), !soundOn);
    QCOMPARE(b.muteRed(), !soundOn);
    if (now[QStringLiteral("Mute")].isBool())
      QCOMPARE(now[QStringLiteral("Mute")].toBool(), !soundOn);
    // And the states on the broker, which Home Assistant reads: each the API's.
    QVERIFY2(brokerAsTheApi(now), qPrintable(differ.join(QLatin1Char('\n'))));
    b.form.MenuExitClick();
    a.form.MenuExitClick();
  }
};

QTEST_MAIN(TestPanelThroughHub)
#include "test_panel_through_hub.moc"
