/*
 * Carries the bytes of one hub device over a WebSocket or a Unix socket, as the address kind says.
 * open() only starts the connection; becomeUp() marks the line usable and sends what write() kept
 * until then, while failures go through onGone(), which notes the reason and closes. open_ is
 * already true while connecting, lineUp_ only once bytes may flow. lineSettled tells waitForLine()
 * that the connecting has ended, well or badly.
 */
#include "netline/hub_port.h"

#include <sys/ioctl.h>
#include <sys/stat.h>

#include <QEventLoop>
#include <QFile>
#include <QNetworkRequest>
#include <QUrl>

#include "netline/wait_for_signal.h"

namespace platform {

bool readHubToken(QByteArray* token, QString* error) {
  token->clear();
  const QString path = qEnvironmentVariable("ZQ_HUB_TOKEN_FILE");
  if (path.isEmpty()) return true;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot read the hub's token file %1").arg(path);
    return false;
  }
  // A token others may read is no secret: refused before it is sent anywhere.
  struct stat st {};
  // The mode is taken from the opened file, not from the path, so it belongs to the file that is
  // read. Only the read bit for others counts: 0644 is refused, 0640 passes.
  if (fstat(f.handle(), &st) == 0 && (st.st_mode & S_IROTH)) {
    *error =
        QStringLiteral("the hub's token file %1 can be read by every user: chmod o-r it").arg(path);
    return false;
  }
  *token = f.readLine(4096).trimmed();
  return true;
}

HubPort::HubPort(PortAddress address, QObject* parent)
    : QObject(parent), address_(std::move(address)) {
  bound_.setSingleShot(true);
  connect(&bound_, &QTimer::timeout, this, [this] {
    onGone(QStringLiteral("no answer from %1 within %2 s")
               .arg(address_.text())
               .arg(kConnectBoundMs / 1000));
  });
  connect(&socket_, &QWebSocket::connected, this, &HubPort::becomeUp);
  connect(&socket_, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& bytes) {
    if (lineUp_) received_ += bytes;
  });
  connect(&socket_, &QWebSocket::disconnected, this, [this] {
    onGone(socket_.closeReason().isEmpty() ? QStringLiteral("the hub closed the line")
                                           : socket_.closeReason());
  });
  connect(&socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
          [this](QAbstractSocket::SocketError) { onGone(socket_.errorString()); });
  connect(&local_, &QLocalSocket::connected, this, [this] {
    // Being connected does not bring this line up: the upgrade is requested here, and readLocal()
    // calls becomeUp() once the hub has answered 101.
    local_.write(QStringLiteral("GET /api/v1/devices/%1/line HTTP/1.1\r\nHost: localhost\r\n"
                                "Upgrade: zq-line\r\nConnection: Upgrade\r\n\r\n")
                     .arg(address_.device)
                     .toUtf8());
  });
  connect(&local_, &QLocalSocket::readyRead, this, &HubPort::readLocal);
  connect(&local_, &QLocalSocket::disconnected, this,
          [this] { onGone(QStringLiteral("the hub closed the line")); });
  connect(&local_, &QLocalSocket::errorOccurred, this,
          [this](QLocalSocket::LocalSocketError error) {
            // A wait that ran out (a flush to a hub busy elsewhere) is no fault of the connection.
            if (error == QLocalSocket::SocketTimeoutError) return;
            onGone(local_.errorString());
          });
}

HubPort::~HubPort() {
  // close() aborts the sockets, and their signals must not reach a port that is being destroyed.
  socket_.disconnect(this);
  local_.disconnect(this);
  close();
}

QString HubPort::deviceName(int number) const { return number == 1 ? address_.text() : QString(); }

bool HubPort::open() {
  close();
  failure_ = OpenFailure::None;
  errorText_.clear();
  QByteArray token;
  if (!readHubToken(&token, &errorText_)) {
    failure_ = OpenFailure::PermissionDenied;
    return false;
  }
  // Set before connecting, because onGone() ignores a port that is not open. A failure reported
  // during the connect call clears it again, and open() then returns false.
  open_ = true;
  bound_.start(kConnectBoundMs);
  if (address_.kind == PortAddress::Kind::HubUnix) {
    local_.connectToServer(address_.path);
    return open_;
  }
  QUrl url;
  url.setScheme(address_.kind == PortAddress::Kind::HubTls ? QStringLiteral("wss")
                                                           : QStringLiteral("ws"));
  url.setHost(address_.host);
  url.setPort(address_.port);
  url.setPath(QStringLiteral("/api/v1/devices/%1/line").arg(address_.device));
  QNetworkRequest request(url);
  if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token);
  socket_.open(request);
  return open_;
}

void HubPort::close() {
  bound_.stop();
  // Read before the flags are cleared: lineSettled is due only if the line was still being
  // awaited.
  const bool wasWaited = open_ && !lineUp_;
  open_ = false;
  lineUp_ = false;
  received_.clear();
  pending_.clear();
  head_.clear();
  // abort() can emit disconnected; with open_ already false, onGone() returns at once and the
  // reason noted earlier stays.
  if (socket_.state() != QAbstractSocket::UnconnectedState) socket_.abort();
  if (local_.state() != QLocalSocket::UnconnectedState) local_.abort();
  if (wasWaited) emit lineSettled();
}

void HubPort::onGone(const QString& why) {
  // The first reason wins: an error followed by a disconnect keeps the error's text.
  if (!open_) return;
  failure_ = OpenFailure::Other;
  errorText_ = why;
  close();
}

void HubPort::becomeUp() {
  if (!open_ || lineUp_) return;
  bound_.stop();
  received_.clear();
  lineUp_ = true;
  // Emptied before sending, so the kept bytes go out once, ahead of any later write.
  const QByteArray waiting = std::exchange(pending_, {});
  if (!waiting.isEmpty()) send(waiting);
  emit lineSettled();
}

// The Unix socket answers the upgrade with an HTTP head; the line's bytes follow it.
void HubPort::readLocal() {
  if (!open_) return;
  const QByteArray bytes = local_.readAll();
  if (lineUp_) {
    received_ += bytes;
    return;
  }
  head_ += bytes;
  // The head may come in pieces, so it is gathered in head_ until its blank line, or given up once
  // it has passed kMaxHead.
  const qsizetype end = head_.indexOf("\r\n\r\n");
  if (end < 0) {
    if (head_.size() > kMaxHead) onGone(QStringLiteral("the hub's answer is no upgrade"));
    return;
  }
  const QByteArray status = head_.left(head_.indexOf("\r\n"));
  if (!status.startsWith("HTTP/1.1 101")) {
    const qsizetype body = end + 4;
    // mid(9) skips "HTTP/1.1 ", so "HTTP/1.1 404 Not Found" is reported as "404 Not Found",
    // followed by up to 300 bytes of the body received so far.
    onGone(QStringLiteral("the hub refused the line: %1 %2")
               .arg(QString::fromLatin1(status.mid(9)), QString::fromUtf8(head_.mid(body, 300))));
    return;
  }
  const QByteArray rest = head_.mid(end + 4);
  head_.clear();
  becomeUp();
  // Added after becomeUp(), which clears received_: line bytes that came together with the head
  // would be lost the other way round.
  received_ += rest;
}

int HubPort::inBufferCount() {
  // The count stops at 32767, but readAll() still hands over everything received.
  return open_ ? static_cast<int>(qMin<qsizetype>(received_.size(), 32767)) : 0;
}

void HubPort::receiveWaiting() {
  // What the system holds comes in through the event loop; a held-up program takes it now.
  if (!open_ || address_.kind != PortAddress::Kind::HubUnix) return;
  // Bytes that Qt has already buffered no longer show in the system's count, so they are taken
  // first.
  if (local_.bytesAvailable() > 0) return readLocal();
  // Only a socket with bytes waiting is asked: a wait that times out is an error to Qt.
  const int fd = static_cast<int>(local_.socketDescriptor());
  int waiting = 0;
  if (fd < 0 || ::ioctl(fd, FIONREAD, &waiting) != 0 || waiting <= 0) return;
  if (local_.waitForReadyRead(0)) readLocal();
}

void HubPort::discardInput() { received_.clear(); }

QByteArray HubPort::readAll() { return std::exchange(received_, {}); }

void HubPort::send(const QByteArray& bytes) {
  if (address_.kind == PortAddress::Kind::HubUnix) {
    local_.write(bytes);
    local_.flush();
  } else {
    socket_.sendBinaryMessage(bytes);
    socket_.flush();
  }
}

void HubPort::write(const QByteArray& bytes) {
  if (!open_) return;
  if (!lineUp_) {
    // A write that does not fit is dropped whole, never cut: with 4000 bytes kept, 96 more are
    // accepted and 97 are not.
    if (pending_.size() + bytes.size() <= kMaxPending) pending_ += bytes;
    return;
  }
  send(bytes);
}

void HubPort::flushOutput(int msecs) {
  if (!open_ || !lineUp_) return;
  if (address_.kind == PortAddress::Kind::HubUnix) {
    local_.waitForBytesWritten(msecs);
    return;
  }
  socket_.flush();
  if (socket_.bytesToWrite() == 0) return;
  // What is left goes out from the event loop: a short one of the caller's.
  QEventLoop loop;
  QTimer::singleShot(msecs, &loop, &QEventLoop::quit);
  // The loop is the connection's context object, so the lambda is disconnected when the loop is
  // destroyed and cannot use it afterwards.
  connect(&socket_, &QWebSocket::bytesWritten, &loop, [this, &loop] {
    if (socket_.bytesToWrite() == 0) loop.quit();
  });
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

bool HubPort::waitForLine(int msecs) {
  if (open_ && !lineUp_) {
    // Returns early when lineSettled comes; the flags, not the wait, then decide the result. A
    // line still not up is closed, so with msecs at 500 the port ends closed with "within 0.5 s"
    // in its error text.
    waitForSignal(this, &HubPort::lineSettled, qMin(msecs, kConnectBoundMs));
  }
  if (open_ && !lineUp_)
    onGone(QStringLiteral("no answer from %1 within %2 s")
               .arg(address_.text())
               .arg(qMin(msecs, kConnectBoundMs) / 1000.0));
  return open_ && lineUp_;
}

OpenFailure HubPort::probe(int number) {
  if (number != 1) return OpenFailure::DoesNotExist;
  if (!open_) return OpenFailure::None;  // listed as configured, never connected to
  return OpenFailure::None;
}

}  // namespace platform
