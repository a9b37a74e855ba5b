/*
 * Measures how promptly the hub on the loopback address answers one well-behaved client while
 * others load it. A Prober runs a single thread that times a GET and a PUT on a kept connection
 * and a GET on a new one, round after round, and hands its times over once stopped. A Flooder runs
 * one or more threads that send requests as fast as the chosen kind allows, until it is destroyed.
 * Both use blocking sockets through the same small helpers and end by a stop flag that their loops
 * check, followed by a join.
 */
#include "hub_clients.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Gives a connected blocking socket that the caller must close, or -1. A receiveBuffer of 0 keeps
// the system's default size.
int connectTo(quint16 port, int receiveBuffer = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // A small receive buffer: a client that does not read is felt by the hub at once.
  if (receiveBuffer > 0)
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A write may take just part of the bytes, so it repeats from where the last one ended. After
// false, part of the request may already have gone out.
bool writeAll(int fd, const QByteArray& bytes) {
  for (qsizetype done = 0; done < bytes.size();) {
    const ssize_t n =
        ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

// The Content-Length of the answer whose head ends at `end`.
qsizetype contentLength(const QByteArray& answer, qsizetype end) {
  // The name is matched in this exact spelling. A match past the head's end belongs to a body or a
  // later answer, so it counts as no length, 0.
  const qsizetype at = answer.indexOf("Content-Length: ");
  if (at < 0 || at > end) return 0;
  const qsizetype close = answer.indexOf('\r', at);
  return answer.mid(at + 16, close - at - 16).toLong();
}

// One whole answer (head and Content-Length's body) within 10 s; its status, or 0.
int readAnswer(int fd) {
  // Bytes read past the answer are dropped with this buffer, so a caller must have one request at
  // a time outstanding on the connection.
  QByteArray got;
  char buffer[1 << 16];
  qsizetype end = -1;
  qsizetype length = 0;
  const auto until = Clock::now() + std::chrono::seconds(10);
  // The 4 is the blank line's "\r\n\r\n": with the head ending at 120 and a body of 50, the answer
  // is whole at 174 bytes.
  while (end < 0 || got.size() < end + 4 + length) {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return 0;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return 0;
    got.append(buffer, n);
    if (end < 0 && (end = got.indexOf("\r\n\r\n")) >= 0) {
      length = contentLength(got, end);
    }
  }
  // The status follows the nine characters of "HTTP/1.1 ".
  return got.mid(9, 3).toInt();
}

double msecsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const QByteArray kGet = "GET /api/v1/devices/room HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
// One masked WebSocket text frame: 0x93 is the mask bit plus the payload's 19 bytes, so a change
// to the text needs a new length byte. The explicit 6 keeps the zero bytes, at which a plain C
// string would end.
const QByteArray kSnapshot = QByteArray("\x81\x93\0\0\0\0", 6) + R"({"type":"snapshot"})";
const QByteArray kUpgrade =
    "GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
    "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Sec-WebSocket-Version: 13\r\n\r\n";

}  // namespace

Prober::Prober(quint16 port, int spacingMs)
    : port_(port), spacingMs_(spacingMs), thread_([this] { run(); }) {}

Prober::~Prober() { stop(); }

Prober::Times Prober::stop() {
  // The join comes before times_ is read, so the thread no longer writes to it. A later call, such
  // as the destructor's, finds nothing to join.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  return times_;
}

void Prober::run() {
  int kept = connectTo(port_);
  for (int round = 0; !stop_; ++round) {
    if (kept < 0) kept = connectTo(port_);
    const auto timed = [&](int fd, const QByteArray& request, std::vector<double>& into) {
      const auto start = Clock::now();
      // Taken before the request goes out, so a switch of keep_ midway does not change whether
      // this one counts. Failures are counted either way.
      const bool keep = keep_;
      if (fd < 0 || !writeAll(fd, request) || readAnswer(fd) != 200) {
        ++times_.failed;
        return false;
      }
      if (keep) into.push_back(msecsSince(start));
      return true;
    };
    if (!timed(kept, kGet, times_.get)) {
      ::close(kept);
      kept = -1;
      continue;
    }
    // The value alternates between 20 and 21, so that successive rounds ask for different
    // settings.
    const QByteArray body = "{\"value\":" + QByteArray::number(20 + round % 2) + "}";
    timed(kept,
          "PUT /api/v1/devices/room/settings/MusicVolume HTTP/1.1\r\nHost: 127.0.0.1\r\n"
          "Content-Length: " +
              QByteArray::number(body.size()) + "\r\n\r\n" + body,
          times_.put);
    // A new connection, as a phone's browser opens one: accepted in turn with the rest.
    const auto start = Clock::now();
    const bool keep = keep_;
    const int fresh = connectTo(port_);
    if (fresh >= 0 && writeAll(fresh, kGet) && readAnswer(fresh) == 200) {
      if (keep) times_.fresh.push_back(msecsSince(start));
    } else
      ++times_.failed;
    if (fresh >= 0) ::close(fresh);
    std::this_thread::sleep_for(std::chrono::milliseconds(spacingMs_));
  }
  if (kept >= 0) ::close(kept);
}

const char* floodName(Flood kind) {
  switch (kind) {
    case Flood::SnapshotsRead:
      return "snapshot requests, every answer read";
    case Flood::SnapshotsSlow:
      return "snapshot requests, answers read at 1.6 MB/s";
    case Flood::SnapshotsNever:
      return "snapshot requests, nothing read";
    case Flood::PipelinedNever:
      return "pipelined GETs, nothing read";
    case Flood::ManyConnections:
      return "200 connections, a GET in flight on each";
    case Flood::ManySnapshots:
      return "32 WebSocket clients, snapshots read";
  }
  return "";
}

Flooder::Flooder(Flood kind, quint16 port) : port_(port) {
  if (kind == Flood::ManyConnections)
    threads_.emplace_back([this] { floodMany(); });
  else if (kind == Flood::ManySnapshots)
    for (int i = 0; i < 32; ++i) threads_.emplace_back([this] { floodOne(Flood::SnapshotsRead); });
  else
    threads_.emplace_back([this, kind] { floodOne(kind); });
}

Flooder::~Flooder() {
  stop_ = true;
  for (std::thread& t : threads_) t.join();
}

void Flooder::floodOne(Flood kind) {
  const bool webSocket = kind != Flood::PipelinedNever;
  const bool reads = kind == Flood::SnapshotsRead || kind == Flood::SnapshotsSlow;
  const QByteArray batch = (webSocket ? kSnapshot : kGet).repeated(64);
  const long perBatch = 64;
  char buffer[1 << 16];
  while (!stop_) {
    // Kinds that never read get a small receive buffer, so that unread answers soon back up to the
    // hub.
    const int fd = connectTo(port_, reads ? 0 : 4096);
    if (fd < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (webSocket && !writeAll(fd, kUpgrade)) {
      ::close(fd);
      continue;
    }
    // Where the next send resumes in the batch. It starts at 0 for each connection, since a new
    // one must not begin in the middle of a frame or request.
    qsizetype offset = 0;
    while (!stop_) {
      pollfd p{fd, static_cast<short>(POLLOUT | (reads ? POLLIN : 0)), 0};
      // The 20 ms limit lets the loop notice stop_ even when the hub neither reads nor sends.
      if (::poll(&p, 1, 20) <= 0) continue;
      if (p.revents & (POLLERR | POLLHUP)) break;
      if (p.revents & POLLIN) {
        const bool slow = kind == Flood::SnapshotsSlow;
        // 16384 bytes and then a 10 ms pause make about 1.6 MB/s.
        const ssize_t n = ::read(fd, buffer, slow ? 16384 : sizeof buffer);
        if (n <= 0) break;
        bytesRead_ += n;
        if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (p.revents & POLLOUT) {
        // Must not block: a hub that has stopped reading would otherwise hold this thread in the
        // send, and the destructor in its join.
        const ssize_t n = ::send(fd, batch.constData() + offset,
                                 static_cast<size_t>(batch.size() - offset), MSG_DONTWAIT);
        if (n < 0) continue;
        offset += n;
        // Requests are counted by whole batches: of 1600 snapshot bytes, a send of 1000 adds
        // nothing, and the remaining 600 add 64.
        if (offset == batch.size()) {
          offset = 0;
          requests_ += perBatch;
        }
      }
    }
    ::close(fd);
    if (!stop_) ++reconnects_;
  }
}

void Flooder::floodMany() {
  constexpr int kConnections = 200;
  std::vector<pollfd> fds;
  // pending[i] gathers the answer arriving on fds[i]; the two stay in step by index.
  std::vector<QByteArray> pending(kConnections);
  for (int i = 0; i < kConnections; ++i) {
    const int fd = connectTo(port_);
    if (fd >= 0 && writeAll(fd, kGet)) ++requests_;
    // A failed connect is stored as -1, which poll passes over.
    fds.push_back({fd, POLLIN, 0});
  }
  char buffer[1 << 16];
  while (!stop_) {
    if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        // Closed by the hub: open again.
        ::close(fds[i].fd);
        fds[i].fd = connectTo(port_);
        // A partial answer from the closed connection must not be joined to the new one's bytes.
        pending[i].clear();
        ++reconnects_;
        if (fds[i].fd >= 0 && writeAll(fds[i].fd, kGet)) ++requests_;
        continue;
      }
      bytesRead_ += n;
      pending[i].append(buffer, n);
      // JSON bodies hold no blank line: each head's end is one answer, and the next
      // request goes once the body after it is in.
      const qsizetype end = pending[i].indexOf("\r\n\r\n");
      if (end < 0) continue;
      const qsizetype length = contentLength(pending[i], end);
      if (pending[i].size() < end + 4 + length) continue;
      pending[i].remove(0, end + 4 + length);
      if (writeAll(fds[i].fd, kGet)) ++requests_;
    }
  }
  for (const pollfd& p : fds)
    if (p.fd >= 0) ::close(p.fd);
}
