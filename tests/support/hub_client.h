#pragma once
// Clients of a hub for its tests: a real HTTP client (QNetworkAccessManager), a raw TCP
// connection for what a well-behaved client never sends, and a WebSocket.
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <functional>

struct HttpResult {
  int status = 0;
  QByteArray body;
  QList<QNetworkReply::RawHeaderPair> headers;
  QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
  QString code() const {
    return json()[QStringLiteral("error")][QStringLiteral("code")].toString();
  }
  QByteArray header(const QByteArray& name) const {
    for (const auto& [n, v] : headers)
      if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
  }
};

class HubClient {
 public:
  explicit HubClient(quint16 port)
      : base_(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(port)) {}
  QString base() const { return base_; }

  HttpResult call(const QByteArray& method, const QString& path, const QByteArray& body = {},
                  const QList<std::pair<QByteArray, QByteArray>>& headers = {}) {
    QNetworkRequest request(QUrl(base_ + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    for (const auto& [n, v] : headers) request.setRawHeader(n, v);
    QNetworkReply* reply = nam_.sendCustomRequest(request, method, body);
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!reply->isFinished()) done.wait(15000);
    HttpResult r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    r.headers = reply->rawHeaderPairs();
    reply->deleteLater();
    return r;
  }
  HttpResult get(const QString& path) { return call("GET", path); }
  HttpResult put(const QString& path, const QJsonObject& o) {
    return call("PUT", path, QJsonDocument(o).toJson(QJsonDocument::Compact));
  }

 private:
  QString base_;
  QNetworkAccessManager nam_;
};

// A WebSocket client that keeps every message it got.
struct EventClient {
  QWebSocket socket;
  QList<QJsonObject> messages;
  EventClient() {
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
      messages << QJsonDocument::fromJson(text.toUtf8()).object();
    });
  }
  bool open(const QUrl& url, const QList<std::pair<QByteArray, QByteArray>>& headers = {}) {
    QNetworkRequest request(url);
    for (const auto& [n, v] : headers) request.setRawHeader(n, v);
    socket.open(request);
    QSignalSpy connected(&socket, &QWebSocket::connected);
    QSignalSpy failed(&socket, &QWebSocket::disconnected);
    for (int i = 0; i < 150 && connected.isEmpty() && failed.isEmpty(); ++i) QTest::qWait(100);
    return !connected.isEmpty();
  }
  // The first message from index `from` on for which `match` holds, waiting for it up
  // to `msecs`; an empty object when none came.
  QJsonObject until(const std::function<bool(const QJsonObject&)>& match, qsizetype& from,
                    int msecs = 15000) {
    QElapsedTimer t;
    t.start();
    for (;;) {
      for (; from < messages.size(); ++from)
        if (match(messages[from])) return messages[from++];
      if (t.elapsed() > msecs) return {};
      QTest::qWait(20);
    }
  }
  // The first message of `type` from index `from` on, waiting for it.
  QJsonObject next(const QString& type, qsizetype& from) {
    for (int i = 0; i < 150; ++i) {
      for (; from < messages.size(); ++from)
        if (messages[from][QStringLiteral("type")].toString() == type) return messages[from++];
      QTest::qWait(50);
    }
    return {};
  }
};
