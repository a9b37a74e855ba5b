#pragma once
// Clients of a hub on threads of their own, on plain sockets, so that neither what they
// send nor what they time waits for the benchmark's event loop or for each other: a
// prober timing another client's requests, and the floods it is timed during.
#include <QByteArray>
#include <atomic>
#include <thread>
#include <vector>

// Another client: on a kept-alive connection, a GET of the room's device and a PUT of
// its music volume (answered once the processor acknowledged it), then a GET on a
// connection of its own, and again after `spacingMs`. Each time is from the request's
// first byte written to its answer's last byte read, in ms.
class Prober {
 public:
  explicit Prober(quint16 port, int spacingMs = 5);
  ~Prober();
  struct Times {
    std::vector<double> get, put, fresh;
    int failed = 0;  // no answer within 10 s, or not a 200
  };
  // Stops, and tells the times.
  Times stop();
  // Whether to keep the times of the requests that begin from now on (true at first).
  void keep(bool on) { keep_ = on; }

 private:
  void run();
  quint16 port_;
  int spacingMs_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> keep_{true};
  Times times_;
  std::thread thread_;
};

enum class Flood {
  SnapshotsRead,    // {"type":"snapshot"} on a WebSocket as fast as it goes, every answer read
  SnapshotsSlow,    // the same, 16 KiB of the answers read every 10 ms
  SnapshotsNever,   // the same, nothing read
  PipelinedNever,   // pipelined GETs of the room, nothing read
  ManyConnections,  // 200 connections, each a GET in flight, every answer read
  ManySnapshots,    // 32 WebSocket clients at once, each as SnapshotsRead
};
const char* floodName(Flood kind);

// A flood on a thread of its own until it goes; a connection the hub closes is opened
// again, as an attacker would.
class Flooder {
 public:
  Flooder(Flood kind, quint16 port);
  ~Flooder();
  long requests() const { return requests_; }
  long long bytesRead() const { return bytesRead_; }
  int reconnects() const { return reconnects_; }

 private:
  void floodOne(Flood kind);
  void floodMany();
  quint16 port_;
  std::atomic<bool> stop_{false};
  std::atomic<long> requests_{0};
  std::atomic<long long> bytesRead_{0};
  std::atomic<int> reconnects_{0};
  std::vector<std::thread> threads_;
};
