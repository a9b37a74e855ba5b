/*
 * Turns the bytes of a request head into an HttpRequest, and an answer's status and headers into
 * the bytes sent before its body. Parsing checks the request line first and then the headers in
 * turn, ending at the first fault with a status and a reason. Header names are stored in lower
 * case, and lookups compare them exactly, so callers must ask for them in lower case. The upgrade
 * and keep-alive questions rest on those lookups.
 */
#include "hub/http_message.h"

#include <QUrl>

namespace hub {
namespace {

// Used for the method and for header names. Control characters, spaces, separators and bytes from
// 127 up are refused, so "Host " with a space before its colon is no valid name.
bool isToken(QByteArrayView text) {
  if (text.isEmpty()) return false;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 32 || u >= 127 || QByteArrayView("()<>@,;:\\\"/[]?={}").contains(c)) return false;
  }
  return true;
}

HeadResult refused(int status, const char* reason) {
  HeadResult r;
  r.status = status;
  r.reason = reason;
  return r;
}

}  // namespace

// When a name is repeated the first one wins. An absent header and one with an empty value look
// alike here; hasHeader tells them apart.
QByteArray HttpRequest::header(QByteArrayView name) const {
  for (const auto& [n, v] : headers)
    if (n == name) return v;
  return {};
}

bool HttpRequest::hasHeader(QByteArrayView name) const {
  for (const auto& h : headers)
    if (h.first == name) return true;
  return false;
}

bool HttpRequest::wantsWebSocket() const {
  return method == "GET" && header("upgrade").toLower() == "websocket";
}

bool HttpRequest::wantsRawLine() const {
  return method == "GET" && header("upgrade").toLower() == "zq-line";
}

bool HttpRequest::keepAlive() const {
  const QByteArray connection = header("connection").toLower();
  // HTTP/1.0 closes unless the client asks to keep the connection, HTTP/1.1 keeps it unless the
  // client says close.
  if (http10) return connection.contains("keep-alive");
  return !connection.contains("close");
}

HeadResult parseHead(QByteArrayView head) {
  const QList<QByteArray> lines = head.toByteArray().split('\n');
  QByteArray requestLine = lines.value(0);
  if (requestLine.endsWith('\r')) requestLine.chop(1);
  const QList<QByteArray> parts = requestLine.split(' ');
  // Two spaces in a row give an empty fourth part, so they are refused too.
  if (parts.size() != 3 || !isToken(parts[0]) || !parts[1].startsWith('/'))
    return refused(400, "the request line is not METHOD /path HTTP/1.1");
  HttpRequest r;
  r.method = parts[0];
  r.target = parts[1];
  if (parts[2] == "HTTP/1.0")
    r.http10 = true;
  else if (parts[2] != "HTTP/1.1")
    return refused(505, "only HTTP/1.1 and HTTP/1.0 are served");
  const QUrl url(QString::fromLatin1(r.target), QUrl::StrictMode);
  if (!url.isValid()) return refused(400, "the path is not a valid URL path");
  // For "/a%20b?x=1" the path becomes "/a b", while target keeps the text as sent.
  r.path = url.path(QUrl::FullyDecoded);
  r.query = QUrlQuery(url);
  for (qsizetype i = 1; i < lines.size(); ++i) {
    QByteArray line = lines[i];
    if (line.endsWith('\r')) line.chop(1);
    if (line.isEmpty()) continue;
    if (line.startsWith(' ') || line.startsWith('\t'))
      return refused(400, "folded header lines are not accepted");
    const qsizetype colon = line.indexOf(':');
    // The first test covers both a missing colon (-1) and an empty name (0), and must come first
    // because first() needs a valid length.
    if (colon <= 0 || !isToken(QByteArrayView(line).first(colon)))
      return refused(400, "a header line is not Name: value");
    // Only the first colon splits: "Host: hub:80" becomes "host" and "hub:80".
    r.headers.emplaceBack(line.left(colon).toLower(), line.mid(colon + 1).trimmed());
  }
  HeadResult ok;
  ok.request = std::move(r);
  // HeadResult starts out with status 400, so success has to clear it.
  ok.status = 0;
  return ok;
}

QByteArray reasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 411:
      return "Length Required";
    case 413:
      return "Content Too Large";
    case 415:
      return "Unsupported Media Type";
    case 422:
      return "Unprocessable Content";
    case 426:
      return "Upgrade Required";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Status";
  }
}

QByteArray serializeHead(const HttpResponse& response, bool close) {
  QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                   reasonPhrase(response.status) + "\r\n";
  if (!response.body.isEmpty() || response.status != 204)
    out += "Content-Type: " + response.contentType + "\r\n";
  // The length is taken from the body as it is now, so any compression must be done before this
  // call.
  out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
  out += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  if (close) out += "Connection: close\r\n";
  out += "\r\n";
  return out;
}

}  // namespace hub
