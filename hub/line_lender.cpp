/*
 * Passes raw bytes between one TCP panel and a lent serial line. A connection from an allowed
 * network makes line_ lend itself; from then on readyRead carries the panel's bytes to the port,
 * and a 1 ms poll carries the port's bytes back. commands_ sees both directions, so that detach()
 * can tell line_ which mode the panel left.
 */
#include "hub/line_lender.h"

#include <QTcpSocket>

#include "platform/serial_port.h"

namespace hub {

LineLender::LineLender(LendableLine& line, QList<Subnet> allowed, QObject* parent)
    : QObject(parent), line_(line), allowed_(std::move(allowed)) {
  poll_.setInterval(1);
  poll_.setTimerType(Qt::PreciseTimer);
  connect(&poll_, &QTimer::timeout, this, &LineLender::pump);
  connect(&server_, &QTcpServer::newConnection, this, &LineLender::onConnection);
}

LineLender::~LineLender() {
  // Cut before the server and its sockets go, so that the panel's closing cannot reach detach()
  // and take the line back.
  if (panel_) panel_->disconnect(this);
}

bool LineLender::listen(const QHostAddress& address, quint16 port, QString& error) {
  if (!server_.listen(address, port)) {
    error = QStringLiteral("cannot lend on %1:%2: %3")
                .arg(address.toString())
                .arg(port)
                .arg(server_.errorString());
    return false;
  }
  return true;
}

void LineLender::onConnection() {
  while (QTcpSocket* s = server_.nextPendingConnection()) {
    const QHostAddress peer = s->peerAddress();
    bool v4 = false;
    // An IPv4 client of an IPv6 listener can show as a mapped address; its plain form lets it
    // match an IPv4 subnet.
    const QHostAddress plain(peer.toIPv4Address(&v4));
    bool allowed = false;
    for (const Subnet& n : allowed_)
      allowed = allowed || peer.isInSubnet(n.address, n.prefix) ||
                (v4 && plain.isInSubnet(n.address, n.prefix));
    if (!allowed || panel_) {
      s->abort();
      s->deleteLater();
      continue;
    }
    panel_ = s;
    s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    line_.lendTo(QStringLiteral("%1:%2").arg((v4 ? plain : peer).toString()).arg(s->peerPort()));
    // Whatever the hub left unread is not the panel's.
    line_.linePort().discardInput();
    commands_ = {};
    connect(s, &QTcpSocket::readyRead, this, [this] {
      if (!panel_) return;
      const QByteArray bytes = panel_->readAll();
      commands_.fromPanel(bytes);
      line_.linePort().write(bytes);
    });
    connect(s, &QTcpSocket::disconnected, this, &LineLender::detach);
    poll_.start();
  }
}

void LineLender::pump() {
  if (!panel_) return;
  platform::SerialPort& port = line_.linePort();
  if (port.inBufferCount() == 0) return;
  const QByteArray bytes = port.readAll();
  commands_.fromProcessor(bytes);
  panel_->write(bytes);
}

void LineLender::detach() {
  poll_.stop();
  if (panel_) panel_->deleteLater();
  // Cleared before takeBack(), so that attached() is already false when the line returns to the
  // hub.
  panel_.clear();
  line_.takeBack(commands_.effectMode());
}

}  // namespace hub
