/*
 * Carries desktop panels' line bytes between their connections and one LinePeer each, over a
 * WebSocket or a raw stream. Both ways in meet in add(), which builds the client; from then on
 * fromPanel() feeds the peer, and the peer's write callback sends its frames back. A single-shot
 * timer per client, set by schedule() from the peer's nextPollAt(), drives what is due between
 * arrivals. Clients end through drop(), except in the destructor.
 */
#include "hub/line_server.h"

#include <QLocalSocket>
#include <QTcpSocket>
#include <QWebSocket>

namespace hub {
namespace {
// The key is built alike from the TCP socket before the handshake and from the WebSocket after it,
// which is how a caller is found again.
QString peerKey(const QHostAddress& address, quint16 port) {
  return address.toString() + QLatin1Char('|') + QString::number(port);
}
}  // namespace

struct LineServer::Client {
  QWebSocket* socket = nullptr;  // a WebSocket, or
  QPointer<QIODevice> raw;       // a raw stream
  QPointer<QTcpSocket> tcp;      // what the WebSocket was upgraded from
  std::unique_ptr<LinePeer> peer;
  QTimer poll;
  QTimer keepAlive;
  bool answered = true;  // the far side answered the last keep-alive
  QString device, who;   // for the log

  // The QPointer turns null when the stream is destroyed, and the count is then 0.
  qint64 queued() const { return socket ? socket->bytesToWrite() : raw ? raw->bytesToWrite() : 0; }
};

LineServer::LineServer(Api& api, const Limits& limits, QObject* parent)
    : QObject(parent),
      api_(api),
      limits_(limits),
      server_(QStringLiteral("zq-hub"), QWebSocketServer::NonSecureMode) {
  // The peers' due times and the waits in schedule() are read from this one clock, so they can be
  // subtracted.
  clock_.start();
  server_.setHandshakeTimeout(limits_.idleMsecs);
  connect(&server_, &QWebSocketServer::newConnection, this, &LineServer::onNewConnection);
}

// Signals are cut first, since a socket closing here would call drop() and change the list under
// the loop. Raw streams are children of this object and go with it; no panelClosed is emitted.
LineServer::~LineServer() {
  for (Client* c : clients_) {
    if (c->socket) {
      c->socket->disconnect(this);
      delete c->socket;
    }
    if (c->raw) c->raw->disconnect(this);
    delete c;
  }
}

// The caller is noted before the handshake starts, because onNewConnection() refuses a socket
// without an entry. The server as parent lets that method find the TCP socket among its children.
void LineServer::accept(QTcpSocket* socket, const Caller& caller, const QString& device) {
  pending_.insert(peerKey(socket->peerAddress(), socket->peerPort()), {caller, device});
  socket->setParent(&server_);
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  server_.handleConnection(socket);
}

// Returns null for an unknown device or one without a processor. The caller must then set socket
// or raw; until it does, bytes the peer writes go nowhere.
LineServer::Client* LineServer::add(const Caller& caller, const QString& device,
                                    const QString& peer) {
  const DeviceEntry* d = api_.device(device);
  if (!d || !d->processor) return nullptr;
  auto* c = new Client;
  LinePeer::Options o;
  o.model = d->config.model;
  o.source = QStringLiteral("panel ") + peer;
  // A caller without this grant still gets a session with reports, but the peer refuses its
  // requests.
  o.readOnly = !caller.grant.allows(device, true);
  c->peer = std::make_unique<LinePeer>(
      *d->processor, o, [this] { return clock_.elapsed(); },
      [this, c](const QByteArray& bytes) {
        // The callback runs inside the peer's own poll() or receive(), so dropping at once would
        // delete the peer under its running method.
        if (c->queued() > kMaxQueuedBytes) {
          // A panel that does not read is gone; it is dropped on the next turn.
          QMetaObject::invokeMethod(
              this, [this, c] { drop(c); }, Qt::QueuedConnection);
          return;
        }
        if (c->socket)
          c->socket->sendBinaryMessage(bytes);
        else if (c->raw)
          c->raw->write(bytes);
      });
  c->poll.setSingleShot(true);
  c->poll.setTimerType(Qt::PreciseTimer);
  connect(&c->poll, &QTimer::timeout, this, [this, c] {
    c->peer->poll();
    schedule(c);
  });
  connect(c->peer.get(), &LinePeer::wake, this, [this, c] { schedule(c); });
  c->keepAlive.setInterval(kKeepAliveMsecs);
  connect(&c->keepAlive, &QTimer::timeout, this, [this, c] {
    // A ping has one whole interval to be answered, by a pong or by any bytes. Raw streams are not
    // pinged, so answered stays true for them.
    if (!c->answered) return drop(c);
    if (c->socket) {
      c->answered = false;
      c->socket->ping();
    }
  });
  c->keepAlive.start();
  c->device = device;
  c->who = peer;
  clients_.append(c);
  emit panelOpened(device, peer);
  return c;
}

void LineServer::onNewConnection() {
  while (QWebSocket* socket = server_.nextPendingConnection()) {
    const auto found = pending_.take(peerKey(socket->peerAddress(), socket->peerPort()));
    QTcpSocket* tcp = nullptr;
    for (QTcpSocket* t : server_.findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly))
      if (t->peerPort() == socket->peerPort() && t->peerAddress() == socket->peerAddress()) tcp = t;
    bool v4 = false;
    const QHostAddress plain(socket->peerAddress().toIPv4Address(&v4));
    const QString peer = QStringLiteral("%1:%2")
                             .arg((v4 ? plain : socket->peerAddress()).toString())
                             .arg(socket->peerPort());
    // take() gives an empty caller when no entry matches, and the empty source marks that case.
    Client* c = found.first.source.isEmpty() ? nullptr : add(found.first, found.second, peer);
    if (!c) {
      socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
      socket->deleteLater();
      continue;
    }
    c->socket = socket;
    c->tcp = tcp;
    socket->setParent(this);
    socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, c](const QByteArray& bytes) { fromPanel(c, bytes); });
    // The line carries bytes only.
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, c] { c->socket->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported); });
    connect(socket, &QWebSocket::pong, this, [c] { c->answered = true; });
    connect(socket, &QWebSocket::disconnected, this, [this, c] { drop(c); });
  }
  if (pending_.size() > 256) pending_.clear();
}

void LineServer::acceptRaw(QIODevice* stream, const Caller& caller, const QString& device) {
  Client* c = add(caller, device, QStringLiteral("unix"));
  if (!c) {
    stream->close();
    stream->deleteLater();
    return;
  }
  c->raw = stream;
  stream->setParent(this);
  // One byte above the limit tested below: with a buffer of exactly that limit, the test for more
  // could not come true.
  if (auto* local = qobject_cast<QLocalSocket*>(stream))
    local->setReadBufferSize(4 * kMaxMessageBytes + 1);
  connect(stream, &QIODevice::readyRead, this, [this, c] {
    if (!c->raw) return;
    // Far more than a panel ever sends at once: a stream of anything else is dropped.
    if (c->raw->bytesAvailable() > 4 * kMaxMessageBytes) return drop(c);
    fromPanel(c, c->raw->readAll());
  });
  if (auto* local = qobject_cast<QLocalSocket*>(stream))
    connect(local, &QLocalSocket::disconnected, this, [this, c] { drop(c); });
  // Bytes that came before readyRead was connected raise no signal of their own here, so they are
  // read now.
  if (stream->bytesAvailable() > 0) fromPanel(c, stream->readAll());
}

void LineServer::fromPanel(Client* c, const QByteArray& bytes) {
  c->answered = true;
  c->peer->receive(bytes);
  schedule(c);
}

void LineServer::schedule(Client* c) {
  const std::optional<qint64> at = c->peer->nextPollAt();
  if (!at) {
    c->poll.stop();
    return;
  }
  const qint64 wait = std::max<qint64>(0, *at - clock_.elapsed());
  // The timer is only moved earlier. With 20 ms left and a new wait of 150, it fires at 20, poll()
  // finds nothing due yet, and the next schedule() sets the remaining 130.
  if (!c->poll.isActive() || c->poll.remainingTime() > wait) c->poll.start(static_cast<int>(wait));
}

// Several paths can ask to drop the same client; the list decides, and a second call returns
// before touching the pointer. Signals are cut before abort() and close(), so neither comes back
// in here.
void LineServer::drop(Client* c) {
  if (!clients_.removeOne(c)) return;
  emit panelClosed(c->device, c->who);
  if (c->socket) {
    c->socket->disconnect(this);
    c->socket->abort();
    c->socket->deleteLater();
  }
  if (c->tcp) c->tcp->deleteLater();
  if (c->raw) {
    c->raw->disconnect(this);
    c->raw->close();
    c->raw->deleteLater();
  }
  delete c;
}

void LineServer::closeAll() {
  // A copy, since drop() removes from clients_ during the loop.
  const QList<Client*> now = clients_;
  for (Client* c : now) {
    if (c->socket) {
      c->socket->disconnect(this);
      c->socket->close(QWebSocketProtocol::CloseCodeGoingAway);
      // Cleared so that drop() does not abort the WebSocket that was just asked to close with a
      // code.
      c->socket = nullptr;
    }
    drop(c);
  }
}

}  // namespace hub
