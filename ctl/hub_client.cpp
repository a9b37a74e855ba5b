/*
 * Speaks to a hub's JSON API over its Unix socket or over HTTP, and turns the answers into exit
 * statuses and setting values. The constructor picks the way from the hub's address; send() hides
 * the difference from its callers, and call() adds the JSON body. readToken() has to run before
 * the first request that needs the token, since requests carry whatever token_ holds at that
 * moment. Requests block until an answer or a time limit, and callers hand an unwanted answer to
 * failure(), which prints it and gives the status.
 */
#include "ctl/hub_client.h"

#include <sys/stat.h>

#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QUrl>
#include <optional>

#include "ctl/local_http.h"
#include "link/catalogue.h"

namespace ctl {
namespace {

// A hub answers once the processor has acknowledged, which a download of a whole preset
// on a slow network line takes longest for; this only bounds a hub that never answers.
constexpr int kAnswerMsecs = 60000;

}  // namespace

// "unix:/tmp/h.sock" gives "/tmp/h.sock", since 5 is the length of "unix:"; an absolute path is
// returned unchanged. Anything else gives an empty string, which the constructor takes to mean a
// URL.
QString hubSocketPath(const QString& hub) {
  if (hub.startsWith(QLatin1String("unix:"))) return hub.mid(5);
  if (hub.startsWith(QLatin1Char('/'))) return hub;
  return {};
}

HubClient::HubClient(const Options& o, Console& console)
    : o_(o), console_(console), socket_(hubSocketPath(o.hub)) {
  if (socket_.isEmpty()) {
    base_ = QUrl(o.hub);
    // Paths are appended with a leading slash, so a base path of "/x/" would otherwise lead to
    // "/x//api/v1".
    if (base_.path().endsWith(QLatin1Char('/'))) base_.setPath(base_.path().chopped(1));
  }
  // Covers the HTTP way only; over the socket, send() passes the same limit with each request.
  manager_.setTransferTimeout(kAnswerMsecs);
}

// No token file is no failure: requests then go out without an Authorization header. On false the
// message has been given and *status set.
bool HubClient::readToken(int* status) {
  if (o_.hubTokenFile.isEmpty()) return true;
  QFile f(o_.hubTokenFile);
  if (!f.open(QIODevice::ReadOnly)) {
    console_.error(errors::kPortDenied.code,
                   console_.text(texts::kHubTokenFile).arg(o_.hubTokenFile));
    *status = kPortProblem;
    return false;
  }
  // A token others may read is no secret: refused before it is sent anywhere.
  struct stat st {};
  // Asks about the open handle, not the path, so the file that is checked is the one that is read.
  if (fstat(f.handle(), &st) == 0 && (st.st_mode & S_IROTH)) {
    console_.error(errors::kTokenFileReadable.code,
                   console_.text(texts::kHubTokenReadable).arg(o_.hubTokenFile));
    *status = kPortProblem;
    return false;
  }
  // trimmed() removes the line end, which must not get into the header.
  token_ = f.readLine().trimmed();
  return true;
}

namespace {

// The address a client on this machine reaches a listener on: a loopback one as it is,
// one on every address through loopback; none for any other.
std::optional<QHostAddress> loopbackTo(const QHostAddress& listening) {
  // Text that is no address makes a null QHostAddress, which matches none of these cases, so the
  // caller skips that listener.
  if (listening.isLoopback()) return listening;
  if (listening == QHostAddress::AnyIPv4) return QHostAddress(QHostAddress::LocalHost);
  if (listening == QHostAddress::AnyIPv6 || listening == QHostAddress::Any)
    return QHostAddress(QHostAddress::LocalHostIPv6);
  return std::nullopt;
}

}  // namespace

// Builds the web socket request for one device's events. On false, *failed holds either the hub's
// own answer or, when no listener can be used, a 200 without a body.
bool HubClient::eventsRequest(const QString& id, QNetworkRequest* request, HubAnswer* failed) {
  QUrl url = base_;
  // Cleared first, so the certificate hash of an earlier request does not carry over to this one.
  pinned_.clear();
  if (overSocket()) {
    const HubAnswer a = call("GET", QStringLiteral("/hub"));
    // A hub that does not know the question has no way either.
    if (a.status != 200 && a.status != 404) {
      *failed = a;
      return false;
    }
    url.clear();
    // The first usable listener wins, in the hub's order. A 404 answer without a list leaves the
    // URL empty, which the test after the loop catches.
    for (const QJsonValue& v : a.body.value(QStringLiteral("listeners")).toArray()) {
      const QJsonObject l = v.toObject();
      const auto host = loopbackTo(QHostAddress(l.value(QStringLiteral("address")).toString()));
      const int port = l.value(QStringLiteral("port")).toInt();
      // toInt() gives 0 for a missing port, so an incomplete entry is skipped like one out of
      // range.
      if (!host || port <= 0 || port > 65535) continue;
      const bool tls = l.value(QStringLiteral("tls")).toBool();
      url.setScheme(tls ? QStringLiteral("https") : QStringLiteral("http"));
      url.setHost(host->toString());
      url.setPort(port);
      // Stays empty for a listener without TLS.
      if (tls) pinned_ = l.value(QStringLiteral("certificateSha256")).toString().toLatin1();
      break;
    }
    if (!url.isValid() || url.host().isEmpty()) {
      *failed = HubAnswer{200, {}, {}};
      return false;
    }
  }
  url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss")
                                                       : QStringLiteral("ws"));
  // A path in the hub's own URL is kept in front; for a listener found over the socket it is
  // empty.
  url.setPath(url.path() + QStringLiteral("/api/v1/events"));
  // Encoded, so that "&" or "#" in an id does not end the parameter.
  url.setQuery(QStringLiteral("device=") + QString::fromUtf8(QUrl::toPercentEncoding(id)));
  *request = QNetworkRequest(url);
  if (!token_.isEmpty()) request->setRawHeader("Authorization", "Bearer " + token_);
  return true;
}

// A GET goes out without a body, whatever was passed for it.
HubAnswer HubClient::call(const QByteArray& method, const QString& path, const QJsonObject& body) {
  return send(method, path,
              method == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact),
              "application/json");
}

// Both ways fill the same HubAnswer; a status of 0 is what failure() takes as no answer from the
// hub.
HubAnswer HubClient::send(const QByteArray& method, const QString& path, const QByteArray& body,
                          const QByteArray& contentType) {
  // failure() prints the hub's messages as they come, so they are asked for in the console's
  // language.
  const QByteArray language = console_.chinese() ? "zh" : "en";
  HubAnswer a;
  QByteArray answer;
  if (overSocket()) {
    QList<std::pair<QByteArray, QByteArray>> headers{{"Content-Type", contentType},
                                                     {"Accept-Language", language}};
    if (!token_.isEmpty()) headers.append({"Authorization", "Bearer " + token_});
    const LocalHttpReply r = localHttpRequest(
        socket_, method, (QStringLiteral("/api/v1") + path).toUtf8(), headers, body, kAnswerMsecs);
    a.status = r.status;
    a.networkError = r.error;
    answer = r.body;
  } else {
    QUrl url = base_;
    url.setPath(base_.path() + QStringLiteral("/api/v1") + path);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.setRawHeader("Accept-Language", language);
    if (!token_.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token_);
    QNetworkReply* reply = manager_.sendCustomRequest(request, method, body);
    // Makes the call blocking while Qt goes on delivering events, so other slots and timers may
    // run before it returns.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A quit() that came before exec() would have no effect and the loop would wait on, hence the
    // test.
    if (!reply->isFinished()) loop.exec();
    // Without an HTTP response the attribute is unset and toInt() gives 0.
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer = reply->readAll();
    // Qt also sets an error text for a status such as 404, but there the hub's own body explains
    // the failure.
    if (a.status == 0) a.networkError = reply->errorString();
    reply->deleteLater();
  }
  // Anything but a JSON object becomes an empty object, so later lookups find defaults.
  a.body = QJsonDocument::fromJson(answer).object();
  return a;
}

// The exit status comes from the hub's error code when it is a known one, otherwise from the HTTP
// status: 422 gives kRefused, 403 kPortProblem and 500 kNoAnswer.
int HubClient::failure(const HubAnswer& a) {
  if (a.status == 0) {
    console_.error(errors::kPortError.code,
                   console_.text(texts::kHubUnreachable).arg(o_.hub, a.networkError));
    return kPortProblem;
  }
  const QJsonObject e = a.body.value(QStringLiteral("error")).toObject();
  const QString code = e.value(QStringLiteral("code")).toString();
  // The bytes from toUtf8() last only for this call. Without a message in the answer, the HTTP
  // status number is shown in its place.
  console_.error(code.isEmpty() ? errors::kHubError.code : code.toUtf8().constData(),
                 e.value(QStringLiteral("message")).toString(QString::number(a.status)));
  if (const zq::session::ErrorCode* known = zq::session::errorCode(code)) return known->exitStatus;
  // A code of a later hub: as its kind of status says.
  if (a.status == 400 || a.status == 422) return kRefused;
  if (a.status == 401 || a.status == 403 || a.status == 404) return kPortProblem;
  return kNoAnswer;
}

// Indexed by parameter number; -1 marks a setting the hub did not give.
HubValues hubValues(const QJsonObject& settings) {
  HubValues v;
  v.fill(-1);
  for (const wire::Parameter& p : wire::catalogue()) {
    if (!wire::isSetting(p)) continue;
    const QJsonValue b =
        settings.value(wire::settingName(p)).toObject().value(QStringLiteral("byte"));
    // A missing setting or byte yields an undefined value, which is no number and leaves the -1.
    if (b.isDouble()) v[p.number] = b.toInt();
  }
  return v;
}

// Settles the device, fetches its details and takes over its model. Returns 0 on success,
// otherwise an exit status with the message already given.
int findHubDevice(Options& o, HubClient& hub, Console& console, HubDevice* out) {
  QString id = o.device;
  if (id.isEmpty()) {
    const HubAnswer list = hub.call("GET", QStringLiteral("/devices"));
    if (list.status != 200) return hub.failure(list);
    const QJsonArray devices = list.body.value(QStringLiteral("devices")).toArray();
    // With none or several there is no default to take, so the message gives their number and ids
    // to choose from.
    if (devices.size() != 1) {
      QStringList ids;
      for (const QJsonValue& d : devices)
        ids << d.toObject().value(QStringLiteral("id")).toString();
      console.error(errors::kUsage.code, console.text(texts::kHubChooseDevice)
                                             .arg(devices.size())
                                             .arg(ids.join(QStringLiteral(", "))));
      return kUsage;
    }
    id = devices.first().toObject().value(QStringLiteral("id")).toString();
  }
  out->id = id;
  const HubAnswer detail =
      hub.call("GET", QStringLiteral("/devices/") + QString::fromUtf8(QUrl::toPercentEncoding(id)));
  if (detail.status != 200) return hub.failure(detail);
  out->detail = detail.body;
  // A model name that is not recognised leaves the model of the options in force.
  if (const auto m = wire::modelFromName(detail.body.value(QStringLiteral("model")).toString()))
    o.model = *m;
  return 0;
}

}  // namespace ctl
