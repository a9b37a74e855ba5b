#include "hub/http_connection.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <QAbstractSocket>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QSslSocket>
#include <QTcpSocket>
#include <algorithm>

namespace hub {

namespace errors = zq::session::errors;

HttpConnection::HttpConnection(QIODevice* socket, std::optional<QHostAddress> peer,
                               const Limits& limits, HttpService& service, QObject* parent)
    : QObject(parent), socket_(socket), peer_(std::move(peer)), limits_(limits), service_(service) {
  socket_->setParent(this);
  // Qt reads from the kernel only while its buffer has room: a head that does not end
  // within the limit is seen as such, and a flood costs no memory.
  if (auto* tcp = qobject_cast<QAbstractSocket*>(socket_))
    tcp->setReadBufferSize(limits_.headerBytes + 4);
  else if (auto* local = qobject_cast<QLocalSocket*>(socket_))
    local->setReadBufferSize(limits_.headerBytes + 4);
  idle_.setSingleShot(true);
  idle_.setInterval(limits_.idleMsecs);
  head_.setSingleShot(true);
  head_.setInterval(limits_.headMsecs);
  stalled_.setSingleShot(true);
  stalled_.setInterval(limits_.stalledMsecs);
  connect(&idle_, &QTimer::timeout, this, &HttpConnection::onIdle);
  for (QTimer* t : {&head_, &stalled_}) connect(t, &QTimer::timeout, this, &HttpConnection::cut);
  idleFromNow();
  connect(socket_, &QIODevice::readyRead, this, &HttpConnection::readSome);
  connect(socket_, &QIODevice::bytesWritten, this, &HttpConnection::onWritten);
  if (auto* tcp = qobject_cast<QAbstractSocket*>(socket_)) {
    tcp->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(tcp, &QAbstractSocket::disconnected, this, &QObject::deleteLater);
  } else if (auto* local = qobject_cast<QLocalSocket*>(socket_)) {
    connect(local, &QLocalSocket::disconnected, this, &QObject::deleteLater);
  }
  if (socket_->bytesAvailable() > 0)
    QMetaObject::invokeMethod(this, &HttpConnection::readSome, Qt::QueuedConnection);
}

HttpConnection::~HttpConnection() = default;

void HttpConnection::cut() {
  phase_ = Phase::Closing;
  if (auto* tcp = qobject_cast<QAbstractSocket*>(socket_)) tcp->abort();
  if (auto* local = qobject_cast<QLocalSocket*>(socket_)) local->abort();
  deleteLater();
}

void HttpConnection::idleFromNow() {
  idleSince_.start();
  idleCounting_ = true;
  if (!idle_.isActive()) idle_.start(limits_.idleMsecs);
}

void HttpConnection::onIdle() {
  if (phase_ != Phase::Closing) {
    if (!idleCounting_) return;
    const qint64 left = limits_.idleMsecs - idleSince_.elapsed();
    if (left > 0) {
      idle_.start(static_cast<int>(left));
      return;
    }
  }
  cut();
}

void HttpConnection::evict() {
  phase_ = Phase::Closing;
  if (auto* tcp = qobject_cast<QAbstractSocket*>(socket_)) tcp->abort();
}

void HttpConnection::onWritten() {
  if (!stalled_.isActive() || queueFull()) return;
  // The client reads again: its next request may come.
  stalled_.stop();
  idleFromNow();
  QMetaObject::invokeMethod(this, &HttpConnection::readSome, Qt::QueuedConnection);
}

void HttpConnection::readSome() {
  if (handedOver_ || phase_ == Phase::Closing || stalled_.isActive()) return;
  if (phase_ == Phase::Head) readHead();
  if (phase_ == Phase::Body) readBody();
}

void HttpConnection::readHead() {
  // Blank lines between requests are allowed.
  while (socket_->bytesAvailable() >= 2 && socket_->peek(2) == "\r\n") socket_->read(2);
  const QByteArray peeked = socket_->peek(limits_.headerBytes + 4);
  const qsizetype end = peeked.indexOf("\r\n\r\n");
  if (end < 0) {
    // Until the limit and the blank line's four bytes have come, the head may still end
    // within the limit: a head cut just before its end is not refused for its size.
    if (peeked.size() >= limits_.headerBytes + 4)
      refuse(errors::kHeadersTooLarge,
             QString::fromUtf8(errors::kHeadersTooLarge.message.english).arg(limits_.headerBytes));
    else if (!peeked.isEmpty() && !head_.isActive())
      head_.start();
    return;
  }
  head_.stop();
  HeadResult head = parseHead(QByteArrayView(peeked).first(end));
  if (!head.request) {
    socket_->read(end + 4);
    // (505 for an HTTP version not served, with the same code.)
    refuse(errors::kBadRequest, QString::fromLatin1(head.reason), head.status);
    return;
  }
  request_ = std::move(*head.request);
  request_.peer = peer_;
  if (!proven_) proven_ = service_.admits(request_);
  auto* tcp = qobject_cast<QTcpSocket*>(socket_);
  if (request_.wantsWebSocket() && tcp) {
    if (auto refusal = service_.checkUpgrade(request_)) {
      socket_->read(end + 4);
      answer(*refusal, true);
      return;
    }
    // The WebSocket server reads the handshake itself.
    handedOver_ = true;
    idle_.stop();
    disconnect(socket_, nullptr, this, nullptr);
    tcp->setReadBufferSize(0);
    tcp->setParent(nullptr);
    socket_ = nullptr;
    service_.takeUpgrade(tcp, request_);
    deleteLater();
    return;
  }
  if (request_.wantsRawLine() && qobject_cast<QLocalSocket*>(socket_)) {
    socket_->read(end + 4);
    if (auto refusal = service_.checkUpgrade(request_)) {
      answer(*refusal, true);
      return;
    }
    handedOver_ = true;
    idle_.stop();
    disconnect(socket_, nullptr, this, nullptr);
    socket_->write(
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: zq-line\r\nConnection: Upgrade\r\n\r\n");
    static_cast<QLocalSocket*>(socket_)->setReadBufferSize(0);
    QIODevice* stream = socket_;
    stream->setParent(nullptr);
    socket_ = nullptr;
    service_.takeRawUpgrade(stream, request_);
    deleteLater();
    return;
  }
  socket_->read(end + 4);
  if (request_.hasHeader("transfer-encoding")) {
    refuse(errors::kLengthRequired, QString::fromUtf8(errors::kLengthRequired.message.english));
    return;
  }
  // One Content-Length of digits only: two of them, or a sign, are read differently by
  // a proxy in front, which then takes part of a body for a request of its own.
  int lengths = 0;
  for (const auto& h : request_.headers) lengths += h.first == "content-length" ? 1 : 0;
  const QByteArray length = request_.header("content-length");
  const bool digits = !length.isEmpty() && std::all_of(length.begin(), length.end(),
                                                       [](char c) { return c >= '0' && c <= '9'; });
  bool ok = true;
  bodyLength_ = digits ? length.toLongLong(&ok) : 0;
  if (lengths > 1 || (lengths == 1 && (!digits || !ok))) {
    refuse(errors::kBadRequest, QStringLiteral("The request needs one Content-Length, a number."));
    return;
  }
  if (bodyLength_ > limits_.bodyBytes) {
    refuse(errors::kBodyTooLarge,
           QStringLiteral("The request's body exceeds %1 bytes.").arg(limits_.bodyBytes));
    return;
  }
  if (bodyLength_ > 0 && request_.header("expect").toLower() == "100-continue")
    socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
  phase_ = Phase::Body;
}

void HttpConnection::readBody() {
  request_.body += socket_->read(bodyLength_ - request_.body.size());
  if (request_.body.size() == bodyLength_) dispatch();
}

void HttpConnection::dispatch() {
  phase_ = Phase::Answering;
  idleCounting_ = false;
  const bool close = !request_.keepAlive();
  const bool head = request_.method == "HEAD";
  QPointer<HttpConnection> self(this);
  service_.handle(request_, [self, close, head](HttpResponse response) {
    if (self && self->phase_ == Phase::Answering) self->answer(response, close, head);
  });
}

void HttpConnection::answer(const HttpResponse& response, bool close, bool head) {
  if (!socket_) return;
  // A HEAD's answer: the GET's headers, its Content-Length included, without the body.
  write(serializeHead(response, close), head ? QByteArray() : response.body);
  request_ = HttpRequest();
  if (close) {
    closeSoon();
    return;
  }
  phase_ = Phase::Head;
  if (queueFull()) {
    // Requests that answer at once count too: nothing more is read until the client
    // has taken its answers.
    idleCounting_ = false;
    stalled_.start();
    return;
  }
  idleFromNow();
  if (socket_->bytesAvailable() > 0)
    QMetaObject::invokeMethod(this, &HttpConnection::readSome, Qt::QueuedConnection);
}

void HttpConnection::write(const QByteArray& head, const QByteArray& body) {
  // With nothing queued before it, an answer on plain TCP goes to the kernel at once,
  // head and body in one call and the body not copied: Qt's socket would queue it,
  // watch the socket for room and write it at the loop's next turn, three more system
  // calls and a wake-up for every request. What the kernel does not take now is queued
  // behind, and Qt writes it as the client reads.
  qint64 sent = 0;
  auto* tcp = qobject_cast<QTcpSocket*>(socket_);
  // Pipelined requests still to read: their answers go out together, queued.
  if (tcp && !qobject_cast<QSslSocket*>(tcp) && tcp->bytesToWrite() == 0 &&
      tcp->bytesAvailable() == 0 && tcp->state() == QAbstractSocket::ConnectedState) {
    iovec parts[2] = {{const_cast<char*>(head.constData()), static_cast<size_t>(head.size())},
                      {const_cast<char*>(body.constData()), static_cast<size_t>(body.size())}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = body.isEmpty() ? 1 : 2;
    const ssize_t n =
        ::sendmsg(static_cast<int>(tcp->socketDescriptor()), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    // A refusal (full, or the connection gone) is Qt's to meet, as any other write's.
    if (n > 0) sent = n;
  }
  if (sent < head.size()) socket_->write(head.constData() + sent, head.size() - sent);
  const qint64 fromBody = std::max<qint64>(0, sent - head.size());
  if (fromBody < body.size()) socket_->write(body.constData() + fromBody, body.size() - fromBody);
}

void HttpConnection::refuse(const zq::session::ErrorCode& error, const QString& message,
                            int status) {
  HttpResponse r;
  r.status = status ? status : error.httpStatus;
  const QLatin1String code(error.code);
  r.body = QJsonDocument(QJsonObject{{QStringLiteral("error"),
                                      QJsonObject{{QStringLiteral("code"), code},
                                                  {QStringLiteral("message"), message}}}})
               .toJson(QJsonDocument::Compact);
  answer(r, true);
}

void HttpConnection::closeSoon() {
  phase_ = Phase::Closing;
  head_.stop();
  stalled_.stop();
  // A client that never reads its answer is not waited for long.
  idle_.setInterval(std::min(limits_.idleMsecs, kLingerMsecs));
  idle_.start();
  auto* tcp = qobject_cast<QAbstractSocket*>(socket_);
  if (!tcp) {
    if (auto* local = qobject_cast<QLocalSocket*>(socket_)) local->disconnectFromServer();
    return;
  }
  // Closing a socket with unread bytes in it resets the connection, and the client may
  // lose the answer (a 413 while it still sends its body): the hub stops writing once
  // the answer is out and throws away what still comes, up to a bound.
  disconnect(tcp, &QIODevice::readyRead, this, nullptr);
  connect(tcp, &QIODevice::readyRead, this, [this, tcp] {
    discarded_ += tcp->readAll().size();
    if (discarded_ > kLingerBytes) tcp->abort();
  });
  auto shutWrite = [tcp] {
    if (tcp->bytesToWrite() == 0 && tcp->state() == QAbstractSocket::ConnectedState)
      ::shutdown(static_cast<int>(tcp->socketDescriptor()), SHUT_WR);
  };
  connect(tcp, &QIODevice::bytesWritten, this, shutWrite);
  tcp->flush();
  shutWrite();
}

}  // namespace hub
