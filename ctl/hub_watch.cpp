#include "ctl/hub_watch.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <optional>

#include "ctl/hub_client.h"
#include "ctl/setting_lines.h"
#include "ctl/watch_lines.h"
#include "link/catalogue.h"
#include "link/parameters.h"

namespace ctl {
namespace {

// The waits before the stream is opened again: doubled after each failure, up to the
// longest, back to the first once it is open.
constexpr int kFirstRetryMsecs = 1000;
constexpr int kLongestRetryMsecs = 8000;

QEventLoop* running = nullptr;
bool stopped = false;

// What the watch last knew of the device, to tell only what changed.
struct Known {
  HubValues values;
  std::optional<bool> mute;
};

Known knownFrom(const QJsonObject& detail) {
  const QJsonObject settings = detail.value(QStringLiteral("settings")).toObject();
  Known k{hubValues(settings), std::nullopt};
  const QJsonValue mute = settings.value(kMuteName);
  if (mute.isBool()) k.mute = mute.toBool();
  return k;
}

// Whether the hub holds a link to the processor in this line state (a report or a
// download is no loss of the link).
bool lineUp(const QString& line) {
  return line == QLatin1String("online") || line == QLatin1String("reporting") ||
         line == QLatin1String("downloading");
}

void pause(int msecs) {
  QEventLoop loop;
  running = &loop;
  QTimer::singleShot(msecs, &loop, &QEventLoop::quit);
  if (!stopped) loop.exec();
  running = nullptr;
}

}  // namespace

void stopHubWatch() {
  stopped = true;
  if (running) running->quit();
}

int watchThroughHub(Options& o, Console& console) {
  HubClient hub(o, console);
  if (int status = kDone; !hub.readToken(&status)) return status;
  HubDevice d;
  if (const int failed = findHubDevice(o, hub, console, &d)) return failed;
  WatchLines print(o, console);
  bool deviceUp = lineUp(d.detail.value(QStringLiteral("line")).toString());
  // What the watch knows of the device. A value first heard of is the processor's
  // report, which a watch on a port does not print either; one the same as before (the
  // hub's report after it lost the line) is no change.
  Known known;
  known.values.fill(-1);
  const auto learn = [&](int parameter, int value, const QString& source) {
    if (value < 0 || value == known.values[parameter]) return;
    if (known.values[parameter] >= 0) print.setting(source, parameter, value);
    known.values[parameter] = value;
  };
  const auto learnMute = [&](bool muted, const QString& source) {
    if (known.mute == muted) return;
    if (known.mute) print.mute(source, muted);
    known.mute = muted;
  };
  bool retrying = false;  // a failure while opening the stream again is told once
  int retryMsecs = kFirstRetryMsecs;
  int status = kDone;
  for (;;) {
    console.setSilent(retrying);
    bool refused = false;  // the hub refused a token or origin it does not let in
    QNetworkRequest request;
    HubAnswer failed;
    if (!hub.eventsRequest(d.id, &request, &failed)) {
      if (failed.status == 200) {
        console.setSilent(false);
        console.error(errors::kUsage.code, console.text(texts::kHubNoEvents));
        return kUsage;
      }
      // The hub's socket is gone, or it refuses: as a stream lost or refused.
      refused = failed.status == 401 || failed.status == 403;
      if (failed.status == 0) {
        console.error(errors::kLinkLost.code,
                      console.text(texts::kHubUnreachable).arg(o.hub, failed.networkError));
        status = kNoAnswer;
      } else {
        status = hub.failure(failed);
      }
    } else {
      QWebSocket socket;
      QEventLoop loop;
      QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& text) {
        const QJsonObject e = QJsonDocument::fromJson(text.toUtf8()).object();
        const QString type = e.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("snapshot")) {
          // The first, or one after the stream or the device's line came back: what
          // changed meanwhile is told as a watch on a port tells it after reconnecting.
          for (const QJsonValue& v : e.value(QStringLiteral("devices")).toArray()) {
            const QJsonObject detail = v.toObject();
            if (detail.value(QStringLiteral("id")).toString() != d.id) continue;
            if (retrying) {
              console.setSilent(false);
              console.note(console.text(texts::kReconnected).arg(o.hub));
              print.link(true, nullptr);
              retrying = false;
              retryMsecs = kFirstRetryMsecs;
            }
            const Known now = knownFrom(detail);
            for (const wire::Parameter& p : wire::catalogue())
              if (wire::isSetting(p))
                learn(p.number, now.values[p.number], QStringLiteral("reconnect"));
            if (now.mute) learnMute(*now.mute, QStringLiteral("reconnect"));
          }
          return;
        }
        const QString source = e.value(QStringLiteral("source")).toString();
        if (type == QLatin1String("change")) {
          const QString name = e.value(QStringLiteral("setting")).toString();
          if (name == kMuteName)
            return learnMute(e.value(QStringLiteral("value")).toBool(), source);
          const wire::Parameter* p = wire::bySettingName(name);
          if (p) learn(p->number, e.value(QStringLiteral("byte")).toInt(-1), source);
        } else if (type == QLatin1String("line")) {
          // The hub reconnects to the processor itself; the JSON form tells of it.
          const bool up = lineUp(e.value(QStringLiteral("line")).toString());
          if (up != deviceUp) print.link(up, nullptr);
          deviceUp = up;
        }
      });
      QObject::connect(&socket, &QWebSocket::disconnected, [&] {
        if (!stopped) {
          refused = socket.closeCode() == QWebSocketProtocol::CloseCodePolicyViolated;
          console.error(errors::kLinkLost.code,
                        console.text(texts::kHubUnreachable)
                            .arg(o.hub, socket.closeReason().isEmpty() ? socket.errorString()
                                                                       : socket.closeReason()));
          status = refused ? kPortProblem : kNoAnswer;
        }
        loop.quit();
      });
      // A listener the hub named over its socket shows the certificate it named there.
      QObject::connect(&socket, &QWebSocket::sslErrors, [&](const QList<QSslError>&) {
        const QByteArray pinned = hub.pinnedCertificate();
        if (!pinned.isEmpty() && socket.sslConfiguration()
                                         .peerCertificate()
                                         .digest(QCryptographicHash::Sha256)
                                         .toHex() == pinned)
          socket.ignoreSslErrors();
      });
      socket.open(request);
      running = &loop;
      if (!stopped) loop.exec();
      running = nullptr;
      // Closing the socket would call the handlers above, whose loop is gone by then.
      QObject::disconnect(&socket, nullptr, nullptr, nullptr);
      socket.close();
    }
    // A token the hub refuses is refused again: no use trying.
    if (stopped || !o.reconnect || refused) break;
    if (!retrying) {
      print.link(false, console.firstFailure());
      console.forgetFailure();
      console.note(console.text(texts::kReconnecting).arg(retryMsecs / 1000));
    }
    retrying = true;
    status = kDone;
    pause(retryMsecs);
    retryMsecs = std::min(2 * retryMsecs, kLongestRetryMsecs);
    if (stopped) break;
  }
  console.setSilent(false);
  return stopped ? kDone : status;
}

}  // namespace ctl
