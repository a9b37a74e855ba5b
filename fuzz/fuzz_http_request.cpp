// The hub's HTTP request reader, fed whatever a client might send, cut into pieces as
// the network might cut it. Checks that it never crashes; that it takes no more of the
// stream than the request it hands on (head and Content-Length body, after the blank
// lines allowed between requests), and never holds a head or body beyond its limits;
// that each request is either handed to the service or refused with a status, never
// both, and nothing is read or answered after a refusal; and that the requests handed
// on and the bytes written back are the same however the stream is cut.
//
// Input: byte 0 picks the head limit, byte 1 the body limit, byte 2 the cuts and
// whether the service answers at once or only when more bytes have come; the rest is
// the stream.
#include <QCoreApplication>
#include <QIODevice>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "hub/http_connection.h"

using namespace hub;

namespace {

// Names the broken check's line before aborting, for the finding's log.
void failed(int line) {
  std::fprintf(stderr, "fuzz_http_request.cpp:%d: check failed\n", line);
  std::abort();
}
#define check(ok) ((ok) ? void() : failed(__LINE__))

// A client's side of a connection: bytes arrive when the fuzzer says so.
class FeedDevice : public QIODevice {
 public:
  FeedDevice() { open(QIODevice::ReadWrite); }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return pending_.size() + QIODevice::bytesAvailable(); }
  void feed(const QByteArray& bytes) {
    pending_ += bytes;
    fed_ += bytes.size();
    emit readyRead();
  }
  // What the reader has taken out of the stream so far.
  qint64 consumed() const { return fed_ - bytesAvailable(); }
  QByteArray written;

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 n = std::min<qint64>(maxSize, pending_.size());
    std::copy_n(pending_.constData(), n, data);
    pending_.remove(0, n);
    return n;
  }
  qint64 writeData(const char* data, qint64 size) override {
    written.append(data, size);
    return size;
  }

 private:
  QByteArray pending_;
  qint64 fed_ = 0;
};

struct Handled {
  HttpRequest request;
  qint64 consumed = 0;
  bool operator==(const Handled& o) const {
    return request.method == o.request.method && request.target == o.request.target &&
           request.path == o.request.path && request.http10 == o.request.http10 &&
           request.headers == o.request.headers && request.body == o.request.body &&
           consumed == o.consumed;
  }
};

class Service : public HttpService {
 public:
  explicit Service(bool answerLater) : answerLater_(answerLater) {}
  void handle(const HttpRequest& request, Responder respond) override {
    check(!pending_);  // one request at a time
    handled.push_back({request, device->consumed()});
    if (answerLater_)
      pending_ = std::move(respond);
    else
      respond(ok());
  }
  std::optional<HttpResponse> checkUpgrade(const HttpRequest&) override { return ok(); }
  void takeUpgrade(QTcpSocket*, const HttpRequest&) override { check(false); }
  // Answers the request waiting for its answer; false when none waits.
  bool answerPending() {
    if (!pending_) return false;
    Responder respond = std::move(*pending_);
    pending_.reset();
    respond(ok());
    return true;
  }
  static HttpResponse ok() {
    HttpResponse r;
    r.body = "{}";
    return r;
  }
  FeedDevice* device = nullptr;
  std::vector<Handled> handled;

 private:
  bool answerLater_;
  std::optional<Responder> pending_;
};

struct Outcome {
  std::vector<Handled> handled;
  QByteArray written;
  qint64 consumed = 0;
};

// Runs what the connection queued for itself (events posted while posted events are
// sent wait for the next call) and answers what waits, until nothing more happens.
void settle(Service& service, const FeedDevice& device) {
  for (;;) {
    const qint64 consumed = device.consumed();
    const qsizetype written = device.written.size();
    QCoreApplication::sendPostedEvents();
    const bool answered = service.answerPending();
    if (!answered && consumed == device.consumed() && written == device.written.size()) return;
  }
}

Outcome run(const QByteArray& stream, const Limits& limits, const std::vector<qsizetype>& cuts,
            bool answerLater, qint64 bound) {
  Service service(answerLater);
  auto* device = new FeedDevice;
  service.device = device;
  auto* connection = new HttpConnection(device, std::nullopt, limits, service);
  qsizetype at = 0;
  for (qsizetype cut : cuts) {
    device->feed(stream.mid(at, cut));
    at += cut;
    QCoreApplication::sendPostedEvents();
    service.answerPending();
    QCoreApplication::sendPostedEvents();
    check(device->consumed() <= bound);
  }
  if (at < stream.size()) device->feed(stream.mid(at));
  settle(service, *device);
  Outcome out{std::move(service.handled), device->written, device->consumed()};
  delete connection;
  return out;
}

// The statuses of the answers written, in order, and whether the last one closes.
// `heads` says for each request handed on, in order, whether it was a HEAD, whose
// answer (a 200 here) has the Content-Length of its body but not the body.
std::vector<int> statuses(const QByteArray& written, const std::vector<bool>& heads, bool* closed) {
  std::vector<int> out;
  *closed = false;
  std::size_t handed = 0;
  qsizetype i = 0;
  while (i < written.size()) {
    check(written.mid(i, 9) == "HTTP/1.1 ");
    const int status = written.mid(i + 9, 3).toInt();
    const qsizetype end = written.indexOf("\r\n\r\n", i);
    check(end > i);
    const QByteArray head = written.mid(i, end - i);
    qint64 length = 0;
    const qsizetype at = head.indexOf("\r\nContent-Length: ");
    if (at >= 0) length = head.mid(at + 18, head.indexOf("\r\n", at + 2) - at - 18).toLongLong();
    if (status == 200) {
      check(handed < heads.size());
      if (heads[handed++]) length = 0;
    }
    check(!*closed);  // nothing after an answer that closes
    *closed = head.contains("\r\nConnection: close");
    out.push_back(status);
    i = end + 4 + length;
  }
  check(i == written.size());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static int argc = 1;
  static char name[] = "fuzz_http_request";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  if (size < 3) return 0;
  Limits limits;
  limits.headerBytes = bytes[0] & 0x80 ? 8 * 1024 : 16 + (bytes[0] & 0x7f) * 4;
  limits.bodyBytes = bytes[1] & 0x80 ? 64 * 1024 : (bytes[1] & 0x7f) * 4;
  const bool answerLater = bytes[2] & 1;
  unsigned seed = bytes[2] >> 1;
  const QByteArray stream(reinterpret_cast<const char*>(bytes + 3),
                          static_cast<qsizetype>(size - 3));

  std::vector<qsizetype> cuts;
  for (qsizetype at = 0; at < stream.size();) {
    seed = seed * 1103515245u + 12345u;
    const qsizetype cut = 1 + (seed >> 16) % 23;
    cuts.push_back(cut);
    at += cut;
  }
  // However many requests come, the reader may hold no more than one request's worth
  // of the stream beyond those it has handed on: checked precisely below, and here
  // as a bound on every step.
  const qint64 bound = stream.size();
  const Outcome whole = run(stream, limits, {}, answerLater, bound);
  const Outcome pieces = run(stream, limits, cuts, answerLater, bound);
  check(whole.handled == pieces.handled);
  check(whole.written == pieces.written);
  check(whole.consumed == pieces.consumed);

  // Where each handed-on request lies in the stream, found independently.
  qint64 end = 0;
  for (const Handled& h : whole.handled) {
    qint64 start = end;
    while (stream.mid(start, 2) == "\r\n") start += 2;
    const qint64 headEnd = stream.indexOf("\r\n\r\n", start);
    check(headEnd >= start);
    check(headEnd - start <= limits.headerBytes);
    check(h.request.body.size() <= limits.bodyBytes);
    const QByteArray length = h.request.header("content-length");
    check(h.request.body.size() == (length.isEmpty() ? 0 : length.toLongLong()));
    check(!h.request.hasHeader("transfer-encoding"));
    end = headEnd + 4 + h.request.body.size();
    check(h.consumed == end);
  }
  // After the last handed-on request, at most one more head was taken (refused, or
  // waiting for the rest of its body).
  qint64 rest = end;
  while (stream.mid(rest, 2) == "\r\n") rest += 2;
  check(whole.consumed <= rest + limits.headerBytes + 4 + limits.bodyBytes);

  bool closed = false;
  std::vector<bool> heads;
  for (const Handled& h : whole.handled) heads.push_back(h.request.method == "HEAD");
  const std::vector<int> answered = statuses(whole.written, heads, &closed);
  std::size_t oks = 0, refusals = 0;
  for (int status : answered) {
    if (status == 100) continue;
    if (status == 200) {
      check(refusals == 0);
      ++oks;
      continue;
    }
    check(status == 400 || status == 411 || status == 413 || status == 431 || status == 505);
    ++refusals;
  }
  check(oks == whole.handled.size());
  check(refusals <= 1);
  if (refusals == 1) check(closed);
  return 0;
}
