#pragma once
// One client connection: reads requests one at a time within the limits (head size,
// body size, the time to deliver a head and a whole request), hands each to the service
// and writes its answer; a WebSocket upgrade leaves the handshake unread in the socket
// and hands the socket over. Answers the client has not read yet are bounded: past the
// limit, the next request (pipelined or not) waits in the kernel, which stops the
// client sending, and a client that does not read for too long is closed. Qt 6.4's own HTTP server
// has none of these limits, and cannot refuse an upgrade, which is why the hub reads HTTP itself.
#include <QElapsedTimer>
#include <QIODevice>
#include <QPointer>
#include <QTimer>
#include <functional>

#include "hub/config.h"
#include "hub/http_message.h"
#include "session/error_codes.h"

class QTcpSocket;

namespace hub {

using Responder = std::function<void(HttpResponse)>;

class HttpService {
 public:
  virtual ~HttpService() = default;
  // Answers a request now or later, by calling `respond` once.
  virtual void handle(const HttpRequest& request, Responder respond) = 0;
  // A WebSocket upgrade: the answer that refuses it, or nothing, and then takeUpgrade.
  virtual std::optional<HttpResponse> checkUpgrade(const HttpRequest& request) = 0;
  // The socket with the handshake still unread in it.
  virtual void takeUpgrade(QTcpSocket* socket, const HttpRequest& request) = 0;
  // The hub's own upgrade to a raw stream ("Upgrade: zq-line"), taken on the Unix
  // socket: the 101 answer is written, and the stream carries what follows.
  virtual void takeRawUpgrade(QIODevice* stream, const HttpRequest& request) {
    (void)request;
    stream->deleteLater();
  }
  // Whether the request's credentials (a token, or a network that needs none) let it in:
  // a connection that has sent none such keeps its place only while no other needs it.
  virtual bool admits(const HttpRequest&) const { return true; }
};

class HttpConnection : public QObject {
  Q_OBJECT
 public:
  // Takes `socket` (a QTcpSocket, QSslSocket or QLocalSocket), which must be open.
  HttpConnection(QIODevice* socket, std::optional<QHostAddress> peer, const Limits& limits,
                 HttpService& service, QObject* parent = nullptr);
  ~HttpConnection() override;

  // The answers written and not yet taken by the client.
  qint64 queuedBytes() const { return socket_ ? socket_->bytesToWrite() : 0; }
  // Whether a whole request of it came with credentials that let it in.
  bool proven() const { return proven_; }
  // Cuts the connection now (to give its place to another); delete it next.
  void evict();

 private:
  enum class Phase { Head, Body, Answering, Closing };
  void readSome();
  void readHead();
  void readBody();
  void dispatch();
  void answer(const HttpResponse& response, bool close, bool head = false);
  void write(const QByteArray& head, const QByteArray& body);
  // The answer that refuses the request (`status`, when given, in place of the code's).
  void refuse(const zq::session::ErrorCode& error, const QString& message, int status = 0);
  void closeSoon();
  void cut();
  bool queueFull() const { return socket_ && socket_->bytesToWrite() > limits_.answerQueueBytes; }
  void onWritten();

  QIODevice* socket_;
  std::optional<QHostAddress> peer_;
  Limits limits_;
  HttpService& service_;
  // The idle limit counts from the end of the last answer; its timer is left running
  // across requests and looks at the time when it fires: moved at every request, it
  // would cost a system call each.
  void idleFromNow();
  void onIdle();
  QTimer idle_;
  QElapsedTimer idleSince_;
  bool idleCounting_ = false;
  QTimer head_;     // from the first byte of a head to its end
  QTimer stalled_;  // runs while the answers queued pass the limit
  Phase phase_ = Phase::Head;
  HttpRequest request_;
  qint64 bodyLength_ = 0;
  bool handedOver_ = false;
  bool proven_ = false;
  qint64 discarded_ = 0;
  static constexpr int kLingerMsecs = 2000;
  static constexpr qint64 kLingerBytes = 4 << 20;
};

}  // namespace hub
