/*
 * Binds the listeners to the API: it opens the TCP and Unix sockets, decides who is let in, and
 * routes requests to the web page, to a few answers made here, or to Api. Under the API prefix,
 * requests pass through admit() before they are served, except preflights from allowed origins. An
 * upgrade takes two steps that share upgrading_: checkUpgrade stores the admitted caller and
 * device there, and takeUpgrade or takeRawUpgrade uses and clears it. The two steps must therefore
 * follow each other with no other upgrade check in between.
 */
#include "hub/hub.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpSocket>

#include "hub/compression.h"
#include "hub/config_files.h"
#include "hub/listeners.h"
#include "hub/web_files.h"

namespace hub {
namespace {
constexpr char kPrefix[] = "/api/v1";

// Devices and processors are paired by position. A processor list shorter than the device list
// leaves the remaining entries with a null processor.
QList<DeviceEntry> entries(const HubConfig& config, const QList<Processor*>& processors) {
  QList<DeviceEntry> list;
  for (qsizetype i = 0; i < config.devices.size(); ++i)
    list.append({config.devices[i], processors.value(i)});
  return list;
}
// A device's line: /api/v1/devices/{id}/line, with the id.
const QRegularExpression& linePath() {
  // Built once, at the first call. The id is a single path segment, so "/api/v1/devices/a/b/line"
  // does not match.
  static const QRegularExpression re(QStringLiteral("^/api/v1/devices/([^/]+)/line$"));
  return re;
}
bool isLinePath(const QString& path) { return linePath().match(path).hasMatch(); }
// The hub's own page: its Origin names the host the request came to (already checked).
bool sameOrigin(const HttpRequest& request) {
  const QByteArray host = request.header("host");
  const QByteArray origin = request.header("origin");
  return !host.isEmpty() && (origin == "http://" + host || origin == "https://" + host);
}
}  // namespace

// api_ is built from presets_, and events_ and lines_ from *api_. Members are initialised in the
// order the class declares them, so that order must keep presets_ before api_, and api_ before the
// other two.
Hub::Hub(const HubConfig& config, QList<Processor*> processors, QObject* parent)
    : QObject(parent),
      config_(config),
      access_(config),
      presets_(config.presetFolder.isEmpty() ? defaultPresetFolder() : config.presetFolder),
      api_(std::make_unique<Api>(entries(config, processors), presets_)),
      events_(std::make_unique<EventStream>(*api_, config.limits)),
      lines_(std::make_unique<LineServer>(*api_, config.limits)),
      refusals_(std::make_unique<RefusalLog>()) {
  clock_.start();
}

Hub::~Hub() {
  // The listeners' connections refer to this service: they go first.
  for (TcpListener* l : tcp_) delete l;
  // Null unless listen() got as far as the Unix socket; deleting null does nothing.
  delete local_;
}

// Stops at the first failure with `error` set. The certificate and key are checked before any
// socket opens, so a bad pair opens none; a later failure leaves the earlier listeners in tcp_,
// for close() or the destructor to deal with.
bool Hub::listen(QString& error) {
  QSslCertificate certificate;
  QSslKey key;
  if (!config_.certificate.isEmpty()) {
    QFile c(config_.certificate), k(config_.privateKey);
    if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly)) {
      error = QStringLiteral("cannot read the certificate or the key");
      return false;
    }
    if (const SecretFault f = secretFileFault(k); !f.private_()) {
      error = QStringLiteral("the TLS key %1 %2").arg(f.path, f.fault);
      return false;
    }
    certificate = QSslCertificate(&c, QSsl::Pem);
    key = QSslKey(&k, QSsl::Rsa, QSsl::Pem);
    if (key.isNull()) {
      // The RSA attempt has already read the file, so it is rewound before the same bytes are
      // tried as an EC key.
      k.seek(0);
      key = QSslKey(&k, QSsl::Ec, QSsl::Pem);
    }
    if (certificate.isNull() || key.isNull()) {
      error = QStringLiteral("the certificate or the key is not PEM");
      return false;
    }
  }
  for (const ListenAddress& l : config_.listen) {
    auto* server = new TcpListener(config_.limits, *this);
    // One certificate serves every TCP listener: with it they all use TLS, without it none does.
    if (!certificate.isNull()) server->useTls(certificate, key);
    // Appended before it listens, so that the destructor also deletes one that failed.
    tcp_.append(server);
    if (!server->listen(l.address, l.port)) {
      error = QStringLiteral("cannot listen on %1:%2: %3")
                  .arg(l.address.toString())
                  .arg(l.port)
                  .arg(server->errorString());
      return false;
    }
  }
  if (!config_.unixSocket.isEmpty()) {
    local_ = new LocalListener(config_.limits, *this);
    if (!local_->listenAt(config_.unixSocket, error)) return false;
  }
  return true;
}

// In the order of config.listen, one port for each listener created.
QList<quint16> Hub::ports() const {
  QList<quint16> list;
  for (const TcpListener* l : tcp_) list << l->serverPort();
  return list;
}

QJsonArray Hub::listenersJson() const {
  QJsonArray list;
  for (const TcpListener* l : tcp_) {
    if (!l->isListening()) continue;
    QJsonObject o{{QStringLiteral("address"), l->serverAddress().toString()},
                  {QStringLiteral("port"), l->serverPort()},
                  {QStringLiteral("tls"), l->tls()}};
    // A client that learnt of the listener through the Unix socket checks the certificate
    // against this rather than against the name it connects to (a loopback address).
    if (l->tls())
      o.insert(QStringLiteral("certificateSha256"),
               QString::fromLatin1(l->certificate().digest(QCryptographicHash::Sha256).toHex()));
    list.append(o);
  }
  return list;
}

// Adds up the event streams and the TCP connections; the device lines and the Unix socket are not
// in the sum.
qint64 Hub::queuedBytes() const {
  qint64 sum = events_->queuedBytes();
  for (const TcpListener* l : tcp_) sum += l->queuedBytes();
  return sum;
}

QString Hub::unixSocketPath() const { return local_ ? local_->fullServerName() : QString(); }

// The listeners close first, so that no new client arrives while the open streams are being ended.
// The listener objects stay until the destructor.
void Hub::close() {
  for (TcpListener* l : tcp_) l->close();
  if (local_) local_->close();
  events_->closeAll();
  lines_->closeAll();
}

// Runs the whole of admit() and drops its answer, so a request that fails here is also reported to
// the refusal log.
bool Hub::admits(const HttpRequest& request) const {
  HttpResponse refusal;
  return admit(request, refusal).has_value();
}

// Checks the host, then the origin, then the credentials. The first that fails fills `refusal`,
// reports it to the log and returns nothing; on success `refusal` is left untouched.
std::optional<Caller> Hub::admit(const HttpRequest& request, HttpResponse& refusal) const {
  const Language language = languageOf(request.header("accept-language"));
  const QByteArray origin = request.header("origin");
  if (!access_.hostAllowed(request.header("host"))) {
    refusal = errorResponse(apiError(QStringLiteral("host_forbidden"), language,
                                     {QString::fromLatin1(request.header("host"))}));
    // The name comes from the client, so at most 100 bytes of it go into the log.
    logRefusal(request, QStringLiteral("addressed to the host name %1, which is not configured")
                            .arg(QString::fromLatin1(request.header("host").left(100))));
    return std::nullopt;
  }
  // sameOrigin compares the origin with the Host header, which means something only because the
  // host was checked just above. It lets the hub's own page in without being listed in
  // allowedOrigins.
  if (!access_.originAllowed(origin) && !sameOrigin(request)) {
    refusal = errorResponse(
        apiError(QStringLiteral("origin_forbidden"), language, {QString::fromUtf8(origin)}));
    logRefusal(request, QStringLiteral("a web page from %1, not among allowedOrigins")
                            .arg(QString::fromUtf8(origin.left(100))));
    return std::nullopt;
  }
  Denial why = Denial::None;
  // A token in the URL only where a browser has no other way (its WebSocket sends no
  // headers): elsewhere it would end up in proxies' logs and the history.
  const QByteArray queryToken =
      request.wantsWebSocket()
          ? request.query.queryItemValue(QStringLiteral("access_token")).toUtf8()
          : QByteArray();
  // `why` is filled in by the call and separates a wrong token from a missing one, for both the
  // answer and the log.
  const auto grant = access_.grant(request.peer, request.header("authorization"), queryToken, why);
  if (!grant) {
    refusal = errorResponse(apiError(
        why == Denial::BadToken ? QStringLiteral("bad_token") : QStringLiteral("unauthorized"),
        language));
    refusal.headers.emplaceBack("WWW-Authenticate", "Bearer realm=\"zq-hub\"");
    logRefusal(request, why == Denial::BadToken ? QStringLiteral("a token that is not valid")
                                                : QStringLiteral("no token"));
    return std::nullopt;
  }
  Caller c;
  c.grant = *grant;
  c.language = language;
  // A request without a peer address came through the Unix socket.
  c.source = request.peer ? request.peer->toString() : QStringLiteral("unix");
  return c;
}

void Hub::logRefusal(const HttpRequest& request, const QString& why) const {
  // The time passed is counted from the construction of the hub, so it is not a time of day.
  refusals_->refused(request.peer ? request.peer->toString() : QStringLiteral("the Unix socket"),
                     why, clock_.elapsed());
}

void Hub::addCors(const HttpRequest& request, HttpResponse& response) const {
  const QByteArray origin = request.header("origin");
  if (origin.isEmpty()) return;  // admit() let only allowed origins through
  response.headers.emplaceBack("Access-Control-Allow-Origin", origin);
  // The answer repeats the caller's own origin, so caches must keep a separate copy for each
  // origin.
  response.headers.emplaceBack("Vary", "Origin");
}

// The order of the tests matters: paths outside the API and preflights are answered before admit()
// because they carry no token, and everything after it can rely on a known caller.
void Hub::handle(const HttpRequest& asked, Responder respond) {
  // HEAD is answered as GET is; the connection leaves the body out.
  HttpRequest request = asked;
  if (request.method == "HEAD") request.method = "GET";
  const QString prefix = QString::fromLatin1(kPrefix);
  // The slash is added to the prefix so that "/api/v10" is not taken for a path under "/api/v1".
  if (request.path != prefix && !request.path.startsWith(prefix + QLatin1Char('/'))) {
    // The control page needs no token (it asks for one); a foreign Host is refused all the
    // same, against pages that rename themselves to reach a loopback service.
    if (access_.hostAllowed(request.header("host")))
      if (auto page = webFile(request)) {
        compressFor(request, *page);
        return respond(*page);
      }
    return respond(errorResponse(
        apiError(QStringLiteral("not_found"), languageOf(request.header("accept-language")))));
  }
  // "/api/v1/devices" leaves "/devices", and the bare prefix leaves an empty path.
  const QString path = request.path.mid(prefix.size());
  HttpResponse refusal;
  // A preflight carries no credentials: it is answered for allowed origins only.
  if (request.method == "OPTIONS" && request.hasHeader("origin")) {
    if (!access_.originAllowed(request.header("origin"))) {
      admit(request, refusal);
      return respond(refusal);
    }
    HttpResponse r;
    r.status = 204;
    addCors(request, r);
    r.headers.emplaceBack("Access-Control-Allow-Methods", "GET, PUT, PATCH, POST, DELETE");
    r.headers.emplaceBack("Access-Control-Allow-Headers",
                          "Authorization, Content-Type, Accept-Language");
    // Lets a browser reuse this answer for up to ten minutes (600 seconds) before it asks again.
    r.headers.emplaceBack("Access-Control-Max-Age", "600");
    return respond(r);
  }
  const auto caller = admit(request, refusal);
  if (!caller) return respond(refusal);
  // True for HEAD as well, since its method was rewritten above.
  const bool get = request.method == "GET";
  // isLinePath gets the whole request path, because its pattern includes the prefix that `path`
  // has lost.
  if ((path == QLatin1String("/openapi.json") || path == QLatin1String("/events") ||
       path == QLatin1String("/hub") || isLinePath(request.path)) &&
      !get)
    return respond(methodNotAllowed(caller->language, kReadOnly));
  if (path == QLatin1String("/openapi.json")) {
    QFile file(QStringLiteral(":/hub/openapi.json"));
    HttpResponse r;
    if (file.open(QIODevice::ReadOnly)) r.body = file.readAll();
    addCors(request, r);
    compressFor(request, r);
    return respond(r);
  }
  // These paths exist only as upgrades, which go through checkUpgrade; a plain GET is told to
  // upgrade.
  if (path == QLatin1String("/events") || isLinePath(request.path))
    return respond(errorResponse(apiError(QStringLiteral("upgrade_required"), caller->language)));
  if (path == QLatin1String("/hub")) {
    HttpResponse r = jsonResponse({{QStringLiteral("listeners"), listenersJson()}});
    addCors(request, r);
    return respond(r);
  }
  Caller c = *caller;
  // Marks the caller as coming over HTTP: "unix" becomes "http unix".
  c.source = QStringLiteral("http ") + c.source;
  // The request and the responder are captured by value, because the answer may come after this
  // method has returned and its local copy is gone.
  api_->handle(request.method, path, request.body, c, [this, request, respond](HttpResponse r) {
    addCors(request, r);
    compressFor(request, r);
    respond(r);
  });
}

std::optional<HttpResponse> Hub::checkUpgrade(const HttpRequest& request) {
  // Cleared first, so that a refusal below cannot leave the caller of an earlier upgrade in place
  // for the next take.
  upgrading_.reset();
  HttpResponse refusal;
  const auto caller = admit(request, refusal);
  if (!caller) return refusal;
  const QRegularExpressionMatch line = linePath().match(request.path);
  const bool raw = request.wantsRawLine();
  // A raw stream can only be a device's line; asked for on any other path, the events included, it
  // is answered as not found.
  if (raw && !line.hasMatch())
    return errorResponse(apiError(QStringLiteral("not_found"), caller->language));
  if (line.hasMatch()) {
    const QString device = line.captured(1);
    // A device that does not exist and one the caller may not use get the same answer, so the
    // caller cannot tell which it was.
    if (!api_->device(device) || !caller->grant.allows(device, false))
      return errorResponse(apiError(QStringLiteral("unknown_device"), caller->language, {device}));
    upgrading_ = Upgrade{*caller, device, true};
    return std::nullopt;
  }
  if (request.path != QLatin1String("/api/v1/events"))
    return errorResponse(apiError(QStringLiteral("not_found"), caller->language));
  // Tested after admission, so a caller without rights gets its refusal and not a busy answer.
  // Reaching the limit is enough: with a limit of 4 and 4 handshakes pending, the next one is told
  // to retry after a second.
  if (events_->pendingHandshakes() >= config_.limits.pendingHandshakes) {
    ApiError busy = apiError(QStringLiteral("hub_busy"), caller->language);
    busy.retryAfterSeconds = 1;
    return errorResponse(busy);
  }
  const QString device = request.query.queryItemValue(QStringLiteral("device"));
  // The device is optional here. Without one there is nothing to check, and the empty name is
  // passed on to the event stream.
  if (!device.isEmpty() && (!api_->device(device) || !caller->grant.allows(device, false)))
    return errorResponse(apiError(QStringLiteral("unknown_device"), caller->language, {device}));
  upgrading_ = Upgrade{*caller, device, false};
  return std::nullopt;
}

// Relies on checkUpgrade having just accepted this request. Without a stored upgrade the socket is
// deleted, since nobody else takes it over, and only once control is back in the event loop, as it
// may still be in use further up the call.
void Hub::takeUpgrade(QTcpSocket* socket, const HttpRequest& request) {
  if (!upgrading_) {
    socket->deleteLater();
    return;
  }
  // The flag set by checkUpgrade picks the server. Only the event stream reads more from the
  // query, `instance` and `since`, which are passed on as sent.
  if (upgrading_->line)
    lines_->accept(socket, upgrading_->caller, upgrading_->device);
  else
    events_->accept(socket, upgrading_->caller, upgrading_->device,
                    request.query.queryItemValue(QStringLiteral("instance")),
                    request.query.queryItemValue(QStringLiteral("since")));
  // One check admits one upgrade: a second take without a new check finds nothing stored.
  upgrading_.reset();
}

void Hub::takeRawUpgrade(QIODevice* stream, const HttpRequest&) {
  // An upgrade stored for the event stream is not accepted here, as only a line can run over a raw
  // stream.
  if (!upgrading_ || !upgrading_->line) {
    stream->deleteLater();
    return;
  }
  lines_->acceptRaw(stream, upgrading_->caller, upgrading_->device);
  upgrading_.reset();
}

}  // namespace hub
