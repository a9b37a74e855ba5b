// The link on a network line, against a processor at the far end of a line whose delay
// the script changes while commands are in flight. The processor acknowledges every
// command frame with 0xAA; it sends its heartbeat after 200 ticks of its own silence
// and the changes made on its front panel, one frame at a time, each waiting for the
// link's reply byte. Bytes keep their order each way whatever the delay does, so a
// delay that falls delivers later bytes together with earlier ones (a reply byte
// stuck to a frame).
//
// Checked at every acknowledgement: the processor had the command by then. Checked at
// the end, once everything on its way has arrived: no frame was written twice (the
// round trip stays below the link's floor, and TCP loses nothing), every frame of the
// processor's was answered 0xAA exactly once and taken, every reply byte answered a
// frame of the link's own, and the commands acknowledged are the commands sent.
//
// The script, one step after another until the bytes run out (a missing byte reads 0):
//   0 d          the delay toward the processor becomes (d % 128) * 5 ticks
//   1 d          the delay toward the link becomes (d % 128) * 5 ticks
//   2 v          a command, if none is in flight: a mute toggle (v even) or MusicVolume v % 63
//   3 n          n + 1 ticks
//   4 n          50 * (n % 16 + 1) ticks
//   5 c v        a change on the front panel: wire code c % 34 + 1, a value in its range
// Any broken check prints what broke and aborts, which libFuzzer keeps as a finding.
#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "link/catalogue.h"
#include "link/frame.h"
#include "link/link.h"
#include "link/parameters.h"
#include "support/fake_serial_port.h"

using zq::link::Link;

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "\nNETWORK LINK FINDING: %s\n", what);
  std::abort();
}

struct Chunk {
  int64_t due;
  QByteArray bytes;
};

// One way of the line: in order, each chunk no earlier than the one before it.
struct Way {
  std::deque<Chunk> chunks;
  int delay = 20;
  void put(int64_t now, const QByteArray& bytes) {
    const int64_t due = std::max(now + delay, chunks.empty() ? now : chunks.back().due);
    chunks.push_back({due, bytes});
  }
};

struct Processor {
  int commands = 0;        // command frames received
  int framesSent = 0;      // its own frames
  int repliesTaken = 0;    // 0xAA for one of them
  int repliesRefused = 0;  // 0x55 for one of them
  int strayReplies = 0;    // a reply byte while no frame of its awaited one
  bool awaiting = false;
  int64_t lastSent = 0;
  std::deque<QByteArray> queue;  // front-panel frames to send

  // What the link wrote, as it arrives: a frame or a reply byte (the link writes each
  // whole, and the line keeps the writes apart here).
  void receive(const QByteArray& bytes, Way& back, int64_t now) {
    if (bytes.size() == 4) {
      ++commands;
      back.put(now, QByteArray(1, '\xAA'));
      lastSent = now;
      return;
    }
    if (!awaiting) {
      ++strayReplies;
      return;
    }
    awaiting = false;
    if (static_cast<uint8_t>(bytes[0]) == wire::kReplyTaken)
      ++repliesTaken;
    else
      ++repliesRefused;
  }
  void poll(Way& back, int64_t now, bool heartbeat) {
    if (awaiting) return;
    QByteArray frame;
    if (!queue.empty()) {
      frame = queue.front();
      queue.pop_front();
    } else if (heartbeat && now - lastSent >= 200) {
      frame = QByteArray::fromHex("AA000253");
    } else {
      return;
    }
    back.put(now, frame);
    ++framesSent;
    awaiting = true;
    lastSent = now;
  }
};

struct Panel : zq::link::PanelSide {
  const Processor* processor = nullptr;
  int sent = 0;  // commands the script sent
  int acknowledged = 0;
  int reportsTaken = 0;
  void reportTaken(uint8_t, uint8_t) override { ++reportsTaken; }
  void reportEnded() override {}
  int downloadValue(int) override { return 0; }
  void downloadFinished() override {}
  void linkLost() override { finding("the link lost with the line alive"); }
  void commandFailed(int) override { finding("a command failed on a line that loses nothing"); }
  void storeInitialValuesConfirmed() override {}
  void commandAcknowledged(int, int) override {
    ++acknowledged;
    if (processor->commands < sent) finding("a command acknowledged before the processor had it");
  }
};

class Run {
 public:
  Run(const uint8_t* data, size_t size) : data_(data), size_(size) {
    port_.network = true;
    port_.open();
    port_.onWrite = [this](const QByteArray& w) { toProcessor_.put(now_, w); };
    panel_.processor = &processor_;
  }
  void play() {
    while (at_ < size_) {
      switch (next() % 6) {
        case 0:
          toProcessor_.delay = (next() % 128) * 5;
          break;
        case 1:
          toLink_.delay = (next() % 128) * 5;
          break;
        case 2: {
          const int v = next();
          if (link_.CommandInFlight()) break;
          ++panel_.sent;
          if (v % 2 == 0)
            link_.SendCommand(wire::param::SystemCommand, wire::command::MuteToggle);
          else
            link_.SendCommand(wire::param::MusicVolume, v % 63);
          break;
        }
        case 3:
          ticks(next() + 1, true);
          break;
        case 4:
          ticks(50 * (next() % 16 + 1), true);
          break;
        case 5: {
          const int code = next() % 34 + 1;
          const wire::Parameter* p = wire::byWireCode(static_cast<uint8_t>(code));
          const int top = p->reportAny ? 255 : p->reportMax;
          processor_.queue.push_back(wire::frameBytes(code + 1, next() % (top + 1)));
          break;
        }
      }
    }
    // Everything on its way arrives; the heartbeat stops.
    ticks(2 * 640 + 2 * Link::kPartialFrameTicks + 100, false);
    while (!processor_.queue.empty() || processor_.awaiting) ticks(700, false);
    ticks(2 * 640 + 100, false);
    check();
  }

 private:
  int next() { return at_ < size_ ? data_[at_++] : 0; }
  void ticks(int n, bool heartbeat) {
    for (int i = 0; i < n; ++i) {
      ++now_;
      while (!toProcessor_.chunks.empty() && toProcessor_.chunks.front().due <= now_) {
        processor_.receive(toProcessor_.chunks.front().bytes, toLink_, now_);
        toProcessor_.chunks.pop_front();
      }
      processor_.poll(toLink_, now_, heartbeat);
      while (!toLink_.chunks.empty() && toLink_.chunks.front().due <= now_) {
        port_.receive(toLink_.chunks.front().bytes);
        toLink_.chunks.pop_front();
      }
      link_.Tick();
    }
  }
  void check() {
    const zq::link::LineCounts& c = link_.counts();
    if (c.retransmissions != 0) finding("a frame written twice on a line that loses nothing");
    if (link_.CommandInFlight()) finding("a command still in flight after everything arrived");
    if (panel_.acknowledged != panel_.sent) finding("commands sent and acknowledged differ");
    if (processor_.commands != panel_.sent) finding("commands sent and received differ");
    if (processor_.repliesRefused != 0 || c.framesRefused != 0)
      finding("a frame of the processor's refused");
    if (processor_.repliesTaken != processor_.framesSent)
      finding("a frame of the processor's not answered once");
    if (processor_.strayReplies != 0) finding("a reply byte the processor did not wait for");
    if (c.lateReplies != 0 || c.strayReplies != 0)
      finding("a reply byte taken for another frame than its own");
  }

  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  int64_t now_ = 0;
  Way toProcessor_, toLink_;
  Processor processor_;
  Panel panel_;
  platform::FakeSerialPort port_;
  Link link_{port_, panel_};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run run(data, size);
  run.play();
  return 0;
}
