#pragma once
// An HTTP/1.1 request as the hub reads it and the answer it writes. The reader takes
// the request line and the headers only (the body follows by Content-Length), so that
// the limits can be checked before anything large is held.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrlQuery>
#include <optional>
#include <utility>

namespace hub {

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

struct HttpRequest {
  QByteArray method;
  QByteArray target;  // as sent: "/api/v1/devices?x=1"
  QString path;       // decoded, without the query
  QUrlQuery query;
  bool http10 = false;
  HeaderList headers;  // names in lower case, values trimmed
  QByteArray body;
  std::optional<QHostAddress> peer;  // nothing for the Unix socket

  QByteArray header(QByteArrayView name) const;  // the first of that name, or empty
  bool hasHeader(QByteArrayView name) const;
  // Whether the client asked for a WebSocket (Upgrade: websocket, GET).
  bool wantsWebSocket() const;
  bool wantsRawLine() const;  // "Upgrade: zq-line"
  bool keepAlive() const;
};

struct HttpResponse {
  int status = 200;
  QByteArray contentType = "application/json";
  HeaderList headers;
  QByteArray body;
};

// The outcome of reading a head: the request, or the status that refuses it.
struct HeadResult {
  std::optional<HttpRequest> request;
  int status = 400;
  QByteArray reason;
};
// `head` is the request line and the header lines, without the blank line that ends them.
HeadResult parseHead(QByteArrayView head);

QByteArray reasonPhrase(int status);
// The answer's head on the wire, its blank line included, for the body to follow as it
// is; `close` adds Connection: close.
QByteArray serializeHead(const HttpResponse& response, bool close);

}  // namespace hub
