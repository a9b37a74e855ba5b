/*
 * Sends one HTTP request over a local socket and blocks in a nested event loop until there is a
 * reply. Socket signals add bytes to one buffer, which is parsed anew each time until the answer
 * is complete, malformed, too large or cut short. The first outcome stands, be it an answer, a
 * socket error or the timeout, and failures come back as status 0 with a text.
 */
#include "ctl/local_http.h"

#include <QEventLoop>
#include <QLocalSocket>
#include <QTimer>
#include <optional>

namespace ctl {
namespace {

// More than any answer of the hub; a peer that sends more is no hub.
constexpr qsizetype kLargestAnswer = 16 * 1024 * 1024;

// The answer once `data` holds all of it: its status and body; nothing while it is
// still incomplete; status 0 with the reason when it cannot be an HTTP answer.
std::optional<LocalHttpReply> parse(const QByteArray& data, bool ended) {
  const qsizetype end = data.indexOf("\r\n\r\n");
  if (end < 0) {
    if (!ended) return std::nullopt;
    return LocalHttpReply{0, {}, QStringLiteral("the answer ended before its headers")};
  }
  const QList<QByteArray> lines = data.left(end).split('\n');
  const QList<QByteArray> status = lines.first().trimmed().split(' ');
  bool ok = false;
  // "HTTP/1.1 200 OK" splits into three parts and gives 200; value(1) is empty when there is no
  // second part, which then fails as a number.
  const int code = status.value(1).toInt(&ok);
  if (!status.first().startsWith("HTTP/1.") || !ok || code < 100 || code > 599)
    return LocalHttpReply{0, {}, QStringLiteral("not an HTTP answer")};
  qsizetype length = -1;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines[i].indexOf(':');
    if (colon > 0 && lines[i].left(colon).trimmed().toLower() == "content-length")
      length = lines[i].mid(colon + 1).trimmed().toLongLong(&ok);
    // A failed conversion yields 0 and clears ok, so a malformed length is caught here; without
    // the header, length stays -1 and ok keeps its true from the status line.
    if (length >= 0 && !ok) return LocalHttpReply{0, {}, QStringLiteral("not an HTTP answer")};
  }
  const QByteArray body = data.mid(end + 4);
  // Without a length the answer is what comes before the connection closes.
  if (length < 0 ? !ended : body.size() < length) {
    if (!ended) return std::nullopt;
    return LocalHttpReply{0, {}, QStringLiteral("the answer ended early")};
  }
  // Bytes beyond the stated length are dropped.
  return LocalHttpReply{code, length < 0 ? body : body.left(length), {}};
}

}  // namespace

LocalHttpReply localHttpRequest(const QString& socketPath, const QByteArray& method,
                                const QByteArray& path,
                                const QList<std::pair<QByteArray, QByteArray>>& headers,
                                const QByteArray& body, int timeoutMsecs) {
  QLocalSocket socket;
  QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: localhost\r\n";
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  // Asking the peer to close lets an answer without a length end with the connection.
  request += "Connection: close\r\n\r\n" + body;

  QEventLoop loop;
  QByteArray data;
  std::optional<LocalHttpReply> reply;
  auto read = [&](bool ended) {
    // Later signals must not replace a reply already settled.
    if (reply) return;
    data += socket.readAll();
    if (data.size() > kLargestAnswer)
      reply = LocalHttpReply{0, {}, QStringLiteral("the answer is too large")};
    else
      reply = parse(data, ended);
    if (reply) loop.quit();
  };
  QObject::connect(&socket, &QLocalSocket::connected, [&] { socket.write(request); });
  QObject::connect(&socket, &QLocalSocket::readyRead, [&] { read(false); });
  QObject::connect(&socket, &QLocalSocket::disconnected, [&] { read(true); });
  QObject::connect(&socket, &QLocalSocket::errorOccurred, [&](QLocalSocket::LocalSocketError e) {
    // The peer closing is a normal end of the answer, so what has arrived is parsed as final.
    if (e == QLocalSocket::PeerClosedError) return read(true);
    if (!reply) reply = LocalHttpReply{0, {}, socket.errorString()};
    loop.quit();
  });
  QTimer timeout;
  timeout.setSingleShot(true);
  QObject::connect(&timeout, &QTimer::timeout, [&] {
    if (!reply) reply = LocalHttpReply{0, {}, QStringLiteral("no answer")};
    loop.quit();
  });
  timeout.start(timeoutMsecs);
  socket.connectToServer(socketPath);
  // Connecting can fail at once, inside connectToServer(); a quit() before exec() has no effect,
  // so the loop would then wait for the timeout.
  if (!reply) loop.exec();
  // abort() can emit signals again, and the handlers use this function's locals.
  QObject::disconnect(&socket, nullptr, nullptr, nullptr);
  socket.abort();
  // Each handler that quits the loop has set reply first, so it holds a value here.
  return *reply;
}

}  // namespace ctl
