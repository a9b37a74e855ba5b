#pragma once
// A TCP bridge that holds every byte for a time each way, as a long network would: it
// listens on a free loopback port, and joins its one client to a server (a device
// server, zq-vproc --listen); a side that hangs up is hung up on at the other side as
// late as its bytes arrive. A new client gets a new connection to the server. The
// test may change the delay with bytes on their way; as on TCP nothing overtakes what
// came before it. It also keeps what the clients sent, and what of it has reached the
// server, so that a test can count the frames.
#include <QByteArray>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <memory>
#include <set>
#include <vector>

class DelayingBridge : public QObject {
 public:
  DelayingBridge(quint16 serverPort, int delayMs) : serverPort_(serverPort), delayMs_(delayMs) {
    server_.listen(QHostAddress::LocalHost, 0);
    clock_.start();
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { release(); });
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { join(); });
  }
  // Sockets hang up as they go: nothing of theirs may reach the bridge then.
  ~DelayingBridge() override {
    for (const auto& socket : sockets_) QObject::disconnect(socket.get(), nullptr, this, nullptr);
  }
  quint16 port() const { return server_.serverPort(); }
  // Everything the client sent (whether it has reached the server yet or not).
  QByteArray sent;
  // What of it has been handed on to the server.
  QByteArray delivered;
  // How often `frame` occurs in what the client sent.
  int count(const QByteArray& frame) const { return static_cast<int>(sent.count(frame)); }
  // From now on bytes are held this long.
  void setDelay(int delayMs) { delayMs_ = delayMs; }

 private:
  struct Chunk {
    qint64 dueMs;
    QByteArray bytes;
    QTcpSocket* to;
    bool hangUp = false;
  };
  void join() {
    // Sockets live as long as the bridge: bytes on their way may still be for them.
    QTcpSocket* client = server_.nextPendingConnection();
    client->setParent(nullptr);
    sockets_.emplace_back(client);
    sockets_.push_back(std::make_unique<QTcpSocket>());
    QTcpSocket* upstream = sockets_.back().get();
    upstreams_.insert(upstream);
    client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QObject::connect(client, &QTcpSocket::readyRead, this, [this, client, upstream] {
      const QByteArray bytes = client->readAll();
      sent += bytes;
      hold(bytes, upstream);
    });
    QObject::connect(upstream, &QTcpSocket::readyRead, this,
                     [this, client, upstream] { hold(upstream->readAll(), client); });
    QObject::connect(client, &QTcpSocket::disconnected, this,
                     [this, upstream] { hold({}, upstream, true); });
    // Without TCP_NODELAY (set once connected) a reply byte would wait for a delayed ACK.
    QObject::connect(upstream, &QTcpSocket::connected, this,
                     [upstream] { upstream->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    QObject::connect(upstream, &QTcpSocket::disconnected, this,
                     [this, client] { hold({}, client, true); });
    upstream->connectToHost(QHostAddress::LocalHost, serverPort_);
  }
  void hold(const QByteArray& bytes, QTcpSocket* to, bool hangUp = false) {
    // Chunks fall due in the order they came, whatever the delay did meanwhile.
    const qint64 due =
        std::max(clock_.elapsed() + delayMs_, chunks_.empty() ? 0 : chunks_.back().dueMs);
    chunks_.push_back({due, bytes, to, hangUp});
    if (!timer_.isActive()) release();
  }
  void release() {
    while (!chunks_.empty() && chunks_.front().dueMs <= clock_.elapsed()) {
      const Chunk c = chunks_.front();
      chunks_.pop_front();
      if (c.hangUp)
        c.to->disconnectFromHost();
      else if (c.to->write(c.bytes) > 0 && upstreams_.count(c.to))
        delivered += c.bytes;
    }
    if (!chunks_.empty())
      timer_.start(static_cast<int>(std::max<qint64>(0, chunks_.front().dueMs - clock_.elapsed())));
  }

  QTcpServer server_;
  std::vector<std::unique_ptr<QTcpSocket>> sockets_;
  std::set<const QTcpSocket*> upstreams_;
  quint16 serverPort_;
  int delayMs_;
  QElapsedTimer clock_;
  QTimer timer_;
  std::deque<Chunk> chunks_;
};
