#include "hub/listeners.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QSslCipher>
#include <QSslSocket>
#include <QTimer>

namespace hub {

TcpListener::TcpListener(const Limits& limits, HttpService& service, QObject* parent)
    : QTcpServer(parent), limits_(limits), service_(service) {
  // The kernel holds a burst of connections until the hub takes them (kAcceptsPerTurn
  // at each turn of the loop), as many as may wait for their WebSocket handshake: past
  // Qt's 50, the rest of a burst of phones would be dropped and try again a second later.
  setListenBacklogSize(limits_.pendingHandshakes);
}

void TcpListener::useTls(const QSslCertificate& certificate, const QSslKey& key) {
  certificate_ = certificate;
  key_ = key;
  // TLS 1.2 and later, and of 1.2 only the ciphers whose keys are agreed afresh (ECDHE,
  // DHE): a key stolen later decrypts no recorded session. TLS 1.3 has no others.
  tls_ = QSslConfiguration::defaultConfiguration();
  tls_.setProtocol(QSsl::TlsV1_2OrLater);
  QList<QSslCipher> ciphers;
  for (const QSslCipher& c : QSslConfiguration::supportedCiphers())
    if (c.protocol() == QSsl::TlsV1_3 || c.name().startsWith(QLatin1String("ECDHE-")) ||
        c.name().startsWith(QLatin1String("DHE-")))
      ciphers << c;
  tls_.setCiphers(ciphers);
  tls_.setLocalCertificate(certificate);
  tls_.setPrivateKey(key);
}

QString addressSlot(const QHostAddress& address) {
  bool v4 = false;
  const quint32 ip = address.toIPv4Address(&v4);
  if (v4) return QHostAddress(ip).toString();
  Q_IPV6ADDR network = address.toIPv6Address();
  for (int i = 8; i < 16; ++i) network[i] = 0;
  return QHostAddress(network).toString() + QStringLiteral("/64");
}

bool TcpListener::evictUnproven(const QString& slot) {
  // Children are in the order they came: the first found has waited longest.
  for (HttpConnection* c : findChildren<HttpConnection*>(Qt::FindDirectChildrenOnly)) {
    if (c->proven() || (!slot.isEmpty() && slots_.value(c) != slot)) continue;
    c->evict();
    delete c;  // its socket with it, which gives back the place at once
    return true;
  }
  return false;
}

qint64 TcpListener::queuedBytes() const {
  qint64 sum = 0;
  for (const HttpConnection* c : findChildren<HttpConnection*>(Qt::FindDirectChildrenOnly))
    sum += c->queuedBytes();
  return sum;
}

TcpListener::~TcpListener() {
  // Before Qt's server closes the descriptor it watches.
  delete accepting_;
}

bool TcpListener::listen(const QHostAddress& address, quint16 port) {
  if (!QTcpServer::listen(address, port)) return false;
  // Qt's server takes every connection waiting in one go: a burst of hundreds would be
  // set up in one turn of the loop while every other client waited. The hub takes a
  // few at each turn instead; the rest wait in the kernel's queue.
  pauseAccepting();
  accepting_ = new QSocketNotifier(socketDescriptor(), QSocketNotifier::Read, this);
  connect(accepting_, &QSocketNotifier::activated, this, &TcpListener::acceptSome);
  return true;
}

void TcpListener::acceptSome() {
  for (int i = 0; i < kAcceptsPerTurn; ++i) {
    const int descriptor = ::accept4(static_cast<int>(socketDescriptor()), nullptr, nullptr,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (descriptor >= 0) {
      incomingConnection(descriptor);
      continue;
    }
    // Out of descriptors or memory: the connections waiting would be reported again at
    // once, so the hub looks again a little later.
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      accepting_->setEnabled(false);
      QTimer::singleShot(100, accepting_, [this] { accepting_->setEnabled(true); });
    }
    return;
  }
}

void TcpListener::incomingConnection(qintptr descriptor) {
  QTcpSocket* socket = nullptr;
  if (!certificate_.isNull()) {
    auto* ssl = new QSslSocket;
    ssl->setSslConfiguration(tls_);
    socket = ssl;
  } else {
    socket = new QTcpSocket;
  }
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    return;
  }
  const QHostAddress peer = socket->peerAddress();
  const QString k = addressSlot(peer);
  // Connections that have not shown credentials (idle, a head sent a byte at a time)
  // give way to a newcomer, the longest waiting first: they never keep clients out.
  if (open_.value(k) >= limits_.connectionsPerAddress) evictUnproven(k);
  if (total_ >= limits_.connections && open_.value(k) < limits_.connectionsPerAddress)
    evictUnproven({});
  // Many addresses (an IPv6 network has plenty) must not use up the hub's files either.
  if (open_.value(k) >= limits_.connectionsPerAddress || total_ >= limits_.connections) {
    // Refused at once and cheaply: no buffer, no timer, no answer to wait for.
    socket->write(
        "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nRetry-After: 1\r\n"
        "Connection: close\r\n\r\n");
    socket->flush();
    socket->abort();
    delete socket;
    return;
  }
  ++open_[k];
  ++total_;
  // Counted off when the socket goes, through a child of its own: the WebSocket server
  // cuts every connection of a socket it upgrades.
  connect(new QObject(socket), &QObject::destroyed, this, [this, k] {
    --total_;
    if (--open_[k] <= 0) open_.remove(k);
  });
  if (auto* ssl = qobject_cast<QSslSocket*>(socket)) ssl->startServerEncryption();
  auto* connection = new HttpConnection(socket, peer, limits_, service_, this);
  slots_.insert(connection, k);
  connect(connection, &QObject::destroyed, this, [this, connection] { slots_.remove(connection); });
}

LocalListener::LocalListener(const Limits& limits, HttpService& service, QObject* parent)
    : QLocalServer(parent), limits_(limits), service_(service) {}

bool LocalListener::listenAt(const QString& path, QString& error) {
  const QString folder = QFileInfo(path).absolutePath();
  struct stat st {};
  if (lstat(QFile::encodeName(folder).constData(), &st) != 0) {
    if (!QDir().mkpath(folder) || chmod(QFile::encodeName(folder).constData(), 0750) != 0) {
      error = QStringLiteral("cannot make the folder %1").arg(folder);
      return false;
    }
  } else if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
    error = QStringLiteral("%1 is not a folder of this user's own (a link, or another user's)")
                .arg(folder);
    return false;
  }
  if (lstat(QFile::encodeName(path).constData(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode) || st.st_uid != getuid()) {
      error = QStringLiteral("%1 exists and is not a socket of this user's").arg(path);
      return false;
    }
    // A socket that still answers belongs to a hub that runs.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(200)) {
      error = QStringLiteral("another hub already answers on %1").arg(path);
      return false;
    }
    QLocalServer::removeServer(path);
  }
  setSocketOptions(QLocalServer::UserAccessOption | QLocalServer::GroupAccessOption);
  if (!listen(path)) {
    error = QStringLiteral("cannot listen on %1: %2").arg(path, errorString());
    return false;
  }
  // Qt makes it 0770; the execute bits mean nothing on a socket.
  chmod(QFile::encodeName(path).constData(), 0660);
  return true;
}

void LocalListener::incomingConnection(quintptr descriptor) {
  auto* socket = new QLocalSocket;
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    return;
  }
  new HttpConnection(socket, std::nullopt, limits_, service_, this);
}

}  // namespace hub
