#include "netline/tcp_port.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "netline/wait_for_signal.h"

namespace platform {

TcpPort::TcpPort(PortAddress address, QObject* parent)
    : QObject(parent), address_(std::move(address)) {
  bound_.setSingleShot(true);
  connect(&bound_, &QTimer::timeout, this, [this] {
    if (socket_.state() != QAbstractSocket::ConnectedState) {
      onGone(QStringLiteral("no answer from %1 within %2 s")
                 .arg(address_.text())
                 .arg(kConnectBoundMs / 1000),
             OpenFailure::Unreachable);
    } else {
      // The far side never answered the serial-port option: its own settings.
      drainSystem();
      becomeUp();
    }
  });
  settle_.setSingleShot(true);
  connect(&settle_, &QTimer::timeout, this, [this] {
    drainSystem();
    becomeUp();
  });
  connect(&socket_, &QTcpSocket::connected, this, &TcpPort::onConnected);
  connect(&socket_, &QTcpSocket::readyRead, this, &TcpPort::takeIn);
  connect(&socket_, &QTcpSocket::disconnected, this,
          [this] { onGone(QStringLiteral("the connection was closed")); });
  connect(&socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
    // (a wait of waitForLine that ran out is no fault of the connection)
    if (error == QAbstractSocket::SocketTimeoutError) return;
    const bool made = socket_.state() == QAbstractSocket::ConnectedState;
    OpenFailure failure = OpenFailure::Other;
    if (error == QAbstractSocket::ConnectionRefusedError)
      failure = OpenFailure::Refused;
    else if (!made && (error == QAbstractSocket::HostNotFoundError ||
                       error == QAbstractSocket::NetworkError))
      failure = OpenFailure::Unreachable;
    onGone(socket_.errorString(), failure);
  });
}

TcpPort::~TcpPort() {
  // The socket, destroyed after the timer, would report its end to this half-gone port.
  socket_.disconnect(this);
  close();
}

QString TcpPort::deviceName(int number) const { return number == 1 ? address_.text() : QString(); }

bool TcpPort::open() {
  close();
  failure_ = OpenFailure::None;
  errorText_.clear();
  if (address_.kind == PortAddress::Kind::Rfc2217) telnet_.emplace();
  open_ = true;
  connecting_.start();
  bound_.start(kConnectBoundMs);
  // The name is looked up and the connection made in the background; Qt reports the
  // end of both through signals.
  socket_.connectToHost(address_.host, address_.port);
  return open_;  // (a connection refused at once has closed the port already)
}

void TcpPort::close() {
  bound_.stop();
  settle_.stop();
  const bool wasWaited = open_ && !lineUp_;
  open_ = false;
  lineUp_ = false;
  received_.clear();
  pending_.clear();
  if (socket_.state() != QAbstractSocket::UnconnectedState) socket_.abort();
  if (wasWaited) emit lineSettled();
}

void TcpPort::onGone(const QString& why, OpenFailure failure) {
  if (!open_) return;
  failure_ = failure;
  errorText_ = why;
  close();
}

// Short keep-alive times: a connection whose far end vanished without a word (a
// device server unplugged) is noticed within seconds, and so is one that stops
// taking bytes.
void TcpPort::tuneSocket() {
  socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);  // TCP_NODELAY
  socket_.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
  const int fd = static_cast<int>(socket_.socketDescriptor());
  if (fd < 0) return;
  const int idleS = 2, intervalS = 1, probes = 3, unacknowledgedMs = 5000;
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleS, sizeof idleS);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalS, sizeof intervalS);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledgedMs, sizeof unacknowledgedMs);
}

void TcpPort::onConnected() {
  if (!open_) return;
  tuneSocket();
  // The client speaks first, so that what the far side says is read as answers.
  if (telnet_) {
    socket_.write(telnet_->opening());
    socket_.flush();
  }
  // What the device server kept from before this connection (the processor's
  // earlier output) belongs to no frame of this one.
  drainSystem();
  received_.clear();
  // A Telnet line is negotiated once the far side has answered the serial-port
  // option (or at the bound, with the far side's own settings).
  if (!telnet_) startSettling();
}

void TcpPort::startSettling() {
  if (!open_ || lineUp_ || settle_.isActive()) return;
  // About one round trip on top of the quiet time: what the far side sends at once
  // on the connection takes that long to arrive.
  quietMs_ =
      static_cast<int>(qBound<qint64>(kQuietMs, connecting_.elapsed(), qint64(kMaxSettleMs / 2)));
  settling_.start();
  settle_.start(quietMs_);
}

void TcpPort::becomeUp() {
  if (!open_ || lineUp_) return;
  bound_.stop();
  settle_.stop();
  received_.clear();
  lineUp_ = true;
  const QByteArray waiting = std::exchange(pending_, {});
  if (!waiting.isEmpty()) send(waiting);
  emit lineSettled();
}

void TcpPort::takeIn() {
  if (!open_ || socket_.bytesAvailable() == 0) return;
  const QByteArray raw = socket_.readAll();
  if (!telnet_) {
    received_ += raw;
  } else {
    QByteArray replies;
    telnet_->take(raw, &received_, &replies);
    if (!replies.isEmpty()) {
      socket_.write(replies);
      socket_.flush();
    }
    if (telnet_->settled()) startSettling();
  }
  if (lineUp_) return;
  // Before the line is up whatever comes is stale, and never counted (the link would
  // read it as the processor's): while settling, the quiet time starts again (within
  // the settling's own bound).
  const bool arrived = !received_.isEmpty();
  received_.clear();
  if (arrived && settle_.isActive()) {
    const qint64 left = kMaxSettleMs - settling_.elapsed();
    settle_.start(
        static_cast<int>(qBound<qint64>(0, qMin<qint64>(quietMs_, left), qint64(kMaxSettleMs))));
  }
}

// Reads what the socket holds in the system as well (the tick would otherwise count
// it as new bytes after a discard), through the Telnet decoding, so that negotiation
// in it is still answered.
void TcpPort::drainSystem() {
  takeIn();
  const int fd = static_cast<int>(socket_.socketDescriptor());
  if (fd < 0 || !open_) return;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) break;  // nothing more (a closed connection is Qt's to report)
    const QByteArray raw(buffer, n);
    if (!telnet_) continue;
    QByteArray data, replies;
    telnet_->take(raw, &data, &replies);
    if (!replies.isEmpty()) socket_.write(replies);
  }
}

int TcpPort::inBufferCount() {
  takeIn();
  return open_ ? static_cast<int>(qMin<qsizetype>(received_.size(), 32767)) : 0;
}

void TcpPort::receiveWaiting() {
  const int fd = static_cast<int>(socket_.socketDescriptor());
  int waiting = 0;
  // Only a socket with bytes waiting is asked: a wait that times out is an error to Qt.
  if (!open_ || fd < 0 || ::ioctl(fd, FIONREAD, &waiting) != 0 || waiting <= 0) return;
  socket_.waitForReadyRead(0);
  takeIn();
}

void TcpPort::discardInput() {
  if (!open_) return;
  drainSystem();
  received_.clear();
}

void TcpPort::discardOutput() {
  // Only what waits for the connection can be taken back; what the socket took is
  // on its way (write() hands every byte over at once).
  pending_.clear();
}

QByteArray TcpPort::readAll() {
  takeIn();
  return std::exchange(received_, {});
}

void TcpPort::send(const QByteArray& bytes) {
  socket_.write(telnet_ ? telnet_->wrap(bytes) : bytes);
  socket_.flush();
}

void TcpPort::write(const QByteArray& bytes) {
  if (!open_) return;
  if (!lineUp_) {
    if (pending_.size() + bytes.size() <= kMaxPending) pending_ += bytes;
    return;
  }
  send(bytes);
}

void TcpPort::flushOutput(int msecs) {
  if (!open_ || !lineUp_) return;
  socket_.flush();
  QElapsedTimer waited;
  waited.start();
  while (open_ && socket_.bytesToWrite() > 0 && waited.elapsed() < msecs) {
    if (!socket_.waitForBytesWritten(static_cast<int>(msecs - waited.elapsed()))) break;
  }
}

bool TcpPort::waitForLine(int msecs) {
  if (open_ && !lineUp_) {
    // The connection's own steps run on the event loop: a short one of the caller's.
    waitForSignal(this, &TcpPort::lineSettled, qMin(msecs, kConnectBoundMs));
  }
  if (open_ && !lineUp_)
    onGone(QStringLiteral("no answer from %1 within %2 s")
               .arg(address_.text())
               .arg(qMin(msecs, kConnectBoundMs) / 1000.0));
  return open_ && lineUp_;
}

OpenFailure TcpPort::probe(int number) {
  if (number != 1) return OpenFailure::DoesNotExist;
  if (!open_) return OpenFailure::None;  // listed as configured, never connected to
  return socket_.state() == QAbstractSocket::UnconnectedState ? OpenFailure::DoesNotExist
                                                              : OpenFailure::None;
}

}  // namespace platform
