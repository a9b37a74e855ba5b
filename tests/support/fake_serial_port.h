#pragma once
// A serial port for tests and benchmarks: records every write, lets the test queue
// received bytes, and plays ports that are missing, held elsewhere or failing.
#include <QByteArray>
#include <QList>
#include <QSet>
#include <functional>

#include "platform/serial_port.h"

namespace platform {

class FakeSerialPort : public SerialPort {
 public:
  FakeSerialPort() {
    for (int n = 1; n <= 16; ++n) present.insert(n);
  }

  // --- what the test arranges ---
  QSet<int> present;        // port numbers with a device (all 16 by default)
  QSet<int> heldElsewhere;  // opened by another program
  QSet<int> deniedPorts;    // no permission
  QSet<int> failing;        // open fails for another reason
  bool network = false;     // a line through a network (isNetworkLine)
  bool hub = false;         // a device of a zq-hub (isHubLine)
  // Called after each write with the bytes written; a scripted peer answers here.
  std::function<void(const QByteArray&)> onWrite;

  void receive(const QByteArray& bytes) {
    if (open_) incoming.append(bytes);
  }
  // Bytes that reach the line while the program cannot read them (it is held up):
  // counted only once the program reads the line again (receiveWaiting).
  void arrive(const QByteArray& bytes) {
    if (open_) unread.append(bytes);
  }
  // The device vanishes: the port closes, as the real layer does on a read error
  // (a network line tells why).
  // `failure`: what the port then tells of the failure (a network line's kind of it).
  void vanish(const QString& why = {}, OpenFailure failure = OpenFailure::None) {
    open_ = false;
    if (!why.isEmpty()) errorText_ = why;
    if (failure != OpenFailure::None) failure_ = failure;
    incoming.clear();
    unread.clear();
  }

  // --- what the test inspects ---
  QByteArray incoming;  // received, not yet read
  QByteArray unread;    // on the line, not yet in the receive buffer
  int receiveWaitingCalls = 0;
  // The transmit buffer: what was written and the line's driver has not taken. A
  // test may put stale bytes here; emptying the transmit buffer drops them.
  QByteArray unsent;
  QList<QByteArray> writes;  // every write, in order
  QList<int> opened;         // port numbers of successful opens, a probe's included
  int openCalls = 0;
  int probeCalls = 0;
  int closeCalls = 0;
  int countCalls = 0;  // inBufferCount() calls
  int readCalls = 0;
  int flushCalls = 0;
  int discardInputCalls = 0;
  int discardOutputCalls = 0;

  QByteArray written() const {
    QByteArray all;
    for (const QByteArray& w : writes) all += w;
    return all;
  }
  void clearLog() {
    writes.clear();
    opened.clear();
    openCalls = probeCalls = closeCalls = countCalls = readCalls = flushCalls = 0;
    discardInputCalls = discardOutputCalls = 0;
  }

  // --- SerialPort ---
  void setPortNumber(int number) override { number_ = number; }
  int portNumber() const override { return number_; }
  QString deviceName(int number) const override {
    return QStringLiteral("/dev/fake%1").arg(number);
  }
  bool open() override {
    ++openCalls;
    errorText_.clear();
    failure_ = open_ ? OpenFailure::InUse : failureOf(number_);
    if (failure_ != OpenFailure::None) {
      errorText_ = QStringLiteral("fake open failure");
      return false;
    }
    open_ = true;
    opened << number_;
    incoming.clear();
    unread.clear();
    return true;
  }
  OpenFailure lastOpenFailure() const override { return failure_; }
  QString lastErrorText() const override { return errorText_; }
  void close() override {
    ++closeCalls;
    open_ = false;
    incoming.clear();
    unread.clear();
  }
  bool isOpen() const override { return open_; }
  OpenFailure probe(int number) override {
    ++probeCalls;
    if (open_ && number == number_) {
      return present.contains(number) ? OpenFailure::None : OpenFailure::DoesNotExist;
    }
    const OpenFailure why = failureOf(number);
    if (why == OpenFailure::None) opened << number;  // opened and closed on its own handle
    return why;
  }
  int inBufferCount() override {
    ++countCalls;
    return open_ ? static_cast<int>(incoming.size()) : 0;
  }
  void receiveWaiting() override {
    ++receiveWaitingCalls;
    incoming += unread;
    unread.clear();
  }
  void discardInput() override {
    ++discardInputCalls;
    incoming.clear();
    unread.clear();
  }
  void discardOutput() override {
    ++discardOutputCalls;
    unsent.clear();
  }
  QByteArray readAll() override {
    ++readCalls;
    QByteArray all = incoming;
    incoming.clear();
    return all;
  }
  void write(const QByteArray& bytes) override {
    if (!open_) return;
    writes << bytes;
    unsent += bytes;
    if (onWrite) onWrite(bytes);
  }
  void flushOutput(int) override { ++flushCalls; }
  bool isNetworkLine() const override { return network; }
  bool isHubLine() const override { return hub; }

 private:
  OpenFailure failureOf(int number) const {
    if (!present.contains(number)) return OpenFailure::DoesNotExist;
    if (heldElsewhere.contains(number)) return OpenFailure::InUse;
    if (deniedPorts.contains(number)) return OpenFailure::PermissionDenied;
    if (failing.contains(number)) return OpenFailure::Other;
    return OpenFailure::None;
  }

  int number_ = 1;
  bool open_ = false;
  OpenFailure failure_ = OpenFailure::None;
  QString errorText_;
};

}  // namespace platform
