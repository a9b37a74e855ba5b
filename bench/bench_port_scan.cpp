// The port list's scan with one device that another program holds (its exclusive
// flock, as a hub or another panel holds its line), against a plain open and close of
// the same sixteen paths, in the same run: the scan is what the window does at start-up
// and at every opening of the list. Also what finding the holders costs, which only a
// message naming them does: it looks through every process's open files.
// Run: build/default/bench/bench_port_scan
#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <QStringList>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "platform/port_factory.h"
#include "platform/port_holders.h"
#include "platform/port_map.h"

namespace {

constexpr int kPorts = 16;

// Sixteen pseudo-terminals, the fifth one held by a flock on a handle of its own.
struct Devices {
  std::vector<int> masters, slaves;
  QStringList paths;
  int holder = -1;
  Devices() {
    for (int i = 0; i < kPorts; ++i) {
      int master = -1, slave = -1;
      char name[64] = {};
      if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) std::abort();
      masters.push_back(master);
      slaves.push_back(slave);
      paths << QString::fromLatin1(name);
    }
    holder = ::open(QFile::encodeName(paths[4]).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (holder < 0 || ::flock(holder, LOCK_EX | LOCK_NB) != 0) std::abort();
  }
  ~Devices() {
    ::close(holder);
    for (int fd : masters) ::close(fd);
    for (int fd : slaves) ::close(fd);
  }
};

Devices& devices() {
  static Devices d;
  return d;
}

void RawOpen(benchmark::State& state) {
  std::vector<QByteArray> paths;
  for (const QString& p : devices().paths) paths.push_back(QFile::encodeName(p));
  for (auto _ : state) {
    for (const QByteArray& p : paths) {
      const int fd = ::open(p.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  }
}
BENCHMARK(RawOpen)->Unit(benchmark::kMicrosecond);

// What the window's scan asks of its port: COM 1 to COM 16, each probed.
void ScanWithABusyDevice(benchmark::State& state) {
  const std::unique_ptr<platform::SerialPort> port =
      platform::makeNumberedPort(platform::PortMap::fromList(devices().paths.join(',')));
  int inUse = 0;
  for (auto _ : state) {
    inUse = 0;
    for (int n = 1; n <= kPorts; ++n) inUse += port->probe(n) == platform::OpenFailure::InUse;
  }
  if (inUse != 1) state.SkipWithError("the held device was not found in use");
}
BENCHMARK(ScanWithABusyDevice)->Unit(benchmark::kMicrosecond);

// Naming who holds it: what the scan did for every busy device before.
void HoldersOfTheBusyDevice(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(platform::holdersOf(devices().paths[4]));
}
BENCHMARK(HoldersOfTheBusyDevice)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv, "RawOpen"); }
