#pragma once
// The far end of a network line for tests, on plain sockets so that a test decides
// exactly when a connection is accepted and what reaches the other side first: a
// listener on a free loopback port, the one accepted connection, and reads that keep
// the test's event loop running while they wait. Every wait is bounded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

namespace test {

// Runs the event loop until `done` or the time is up.
inline bool waitFor(const std::function<bool()>& done, int msecs = 5000) {
  QTimer wake;  // the loop never waits longer than this for an event
  wake.start(5);
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    if (done()) return true;  // (asked once per pass: `done` may take something)
    if (clock.elapsed() >= msecs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

class RawPeer {
 public:
  // backlog 0 and two connections made by the peer itself fill the queue: a
  // connection to it is then never answered, as with a host that is not there.
  explicit RawPeer(int backlog = 4) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, backlog);
    socklen_t size = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size);
    port_ = ntohs(a.sin_port);
  }
  ~RawPeer() {
    closeClient();
    for (const int fd : fillers_) ::close(fd);
    ::close(listener_);
  }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  quint16 port() const { return port_; }
  QString address(const char* scheme = "tcp") const {
    return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(port_);
  }

  // Makes the listener's queue full, so that the next connection is not answered.
  void fillQueue() {
    for (int i = 0; i < 3; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(port_);
      ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers_.push_back(fd);
    }
  }

  // Takes the connection waiting in the queue (the client's connect has reached the
  // system already) without running the event loop.
  bool accept(int msecs = 5000) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, msecs) != 1) return false;
    client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return client_ >= 0;
  }
  bool acceptWhileRunning(int msecs = 5000) {
    return waitFor([this] { return accept(0); }, msecs);
  }

  void send(const QByteArray& bytes) {
    if (client_ >= 0) ::send(client_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
  }
  void closeClient() {
    if (client_ >= 0) ::close(client_);
    client_ = -1;
  }

  // Reads while the event loop runs, until `enough` says so or the time is up;
  // everything read so far stays in received().
  bool readUntil(const std::function<bool(const QByteArray&)>& enough, int msecs = 5000) {
    return waitFor(
        [&] {
          char buffer[4096];
          for (;;) {
            const ssize_t n = ::recv(client_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) break;
            received_.append(buffer, n);
          }
          return enough(received_);
        },
        msecs);
  }
  bool readAtLeast(qsizetype count, int msecs = 5000) {
    return readUntil([count](const QByteArray& r) { return r.size() >= count; }, msecs);
  }
  QByteArray& received() { return received_; }

 private:
  int listener_ = -1;
  int client_ = -1;
  quint16 port_ = 0;
  std::vector<int> fillers_;
  QByteArray received_;
};

}  // namespace test
