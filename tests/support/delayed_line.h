#pragma once
// A network line to the virtual processor, with a delay each way, on a clock of its
// own that the test moves one millisecond at a time (advance(), before each of the
// link's ticks): what the panel writes reaches the processor `delay` later, and what
// the processor sends reaches the panel `delay` later. The test may change the delays
// at any moment, with bytes on their way: as on TCP, nothing overtakes what was sent
// before it, so a delay that falls holds later bytes behind earlier ones. Discarding
// input drops only what has arrived, not what is still on its way.
#include <QByteArray>
#include <QList>
#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>

#include "platform/serial_port.h"
#include "vproc/processor.h"

class DelayedLine : public platform::SerialPort {
 public:
  explicit DelayedLine(std::chrono::milliseconds delay, bool network = true)
      : toProcessorDelay_(delay), toPanelDelay_(delay), network_(network) {}

  vproc::Processor processor;
  QList<QByteArray> writes;      // every write of the panel, in order
  QList<vproc::Time> writtenAt;  // and when each was made
  bool refuseOpen = false;
  // Sees (and may spoil) what the processor sends, before it goes on its way.
  std::function<void(QByteArray&)> onProcessorOutput;

  void setDelay(std::chrono::milliseconds toProcessor, std::chrono::milliseconds toPanel) {
    toProcessorDelay_ = toProcessor;
    toPanelDelay_ = toPanel;
  }
  void setDelay(std::chrono::milliseconds each) { setDelay(each, each); }
  vproc::Time now() const { return now_; }
  // While refusing: why, and what the failure adds (the holder, the group).
  platform::OpenFailure refusal = platform::OpenFailure::Other;
  QString refusalDetail;

  // One millisecond passes on the line.
  void advance() {
    now_ += std::chrono::milliseconds(1);
    while (!toProcessor_.empty() && toProcessor_.front().due <= now_) {
      processor.receive(toProcessor_.front().bytes, now_);
      toProcessor_.pop_front();
    }
    processor.poll(now_);
    QByteArray out = processor.takeOutput();
    if (!out.isEmpty() && onProcessorOutput) onProcessorOutput(out);
    if (!out.isEmpty()) hold(toPanel_, toPanelDelay_, out);
    while (!toPanel_.empty() && toPanel_.front().due <= now_) {
      if (open_) incoming_ += toPanel_.front().bytes;
      toPanel_.pop_front();
    }
  }
  // The connection drops: nothing more arrives, the port is closed.
  void hangUp() {
    open_ = false;
    incoming_.clear();
    toPanel_.clear();
    toProcessor_.clear();
  }
  int writesOf(const QByteArray& frame) const { return static_cast<int>(writes.count(frame)); }

  // --- SerialPort ---
  void setPortNumber(int) override {}
  int portNumber() const override { return 1; }
  QString deviceName(int) const override { return QStringLiteral("tcp://delayed"); }
  bool open() override {
    if (refuseOpen) return false;
    open_ = true;
    return true;
  }
  platform::OpenFailure lastOpenFailure() const override {
    return refuseOpen ? refusal : platform::OpenFailure::None;
  }
  QString lastErrorText() const override { return {}; }
  QString lastFailureDetail() const override { return refuseOpen ? refusalDetail : QString(); }
  void close() override { hangUp(); }
  bool isOpen() const override { return open_; }
  platform::OpenFailure probe(int) override { return platform::OpenFailure::None; }
  int inBufferCount() override { return open_ ? static_cast<int>(incoming_.size()) : 0; }
  void discardInput() override { incoming_.clear(); }
  void discardOutput() override {}
  QByteArray readAll() override { return std::exchange(incoming_, {}); }
  void write(const QByteArray& bytes) override {
    if (!open_) return;
    writes << bytes;
    writtenAt << now_;
    hold(toProcessor_, toProcessorDelay_, bytes);
  }
  void flushOutput(int) override {}
  bool isNetworkLine() const override { return network_; }

 private:
  struct InFlight {
    vproc::Time due;
    QByteArray bytes;
  };
  void hold(std::deque<InFlight>& way, std::chrono::milliseconds delay, const QByteArray& bytes) {
    const vproc::Time due =
        std::max<vproc::Time>(now_ + delay, way.empty() ? now_ : way.back().due);
    way.push_back({due, bytes});
  }

  std::chrono::milliseconds toProcessorDelay_, toPanelDelay_;
  bool network_;
  bool open_ = false;
  vproc::Time now_{0};
  QByteArray incoming_;
  std::deque<InFlight> toProcessor_, toPanel_;
};
