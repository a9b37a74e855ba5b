/*
 * Hands each call on to the port given at construction, with arguments and result unchanged. It
 * keeps no state but that reference, so the number, the open line and the last failure are the
 * target's own.
 */
#pragma once
// A serial port that passes everything to another one. A port that watches or traces
// the line derives from it and overrides only the calls it looks at.
#include "platform/serial_port.h"

namespace platform {

class ForwardingPort : public SerialPort {
 public:
  // The target is neither copied nor owned: it must outlive this object, and destroying this
  // object does not close it.
  explicit ForwardingPort(SerialPort& port) : port_(port) {}

  void setPortNumber(int number) override { port_.setPortNumber(number); }
  int portNumber() const override { return port_.portNumber(); }
  QString deviceName(int number) const override { return port_.deviceName(number); }
  QString portLabel(int number) const override { return port_.portLabel(number); }
  // The reason for a failure is fetched by separate calls, so an override that answers open() or
  // probe() itself must answer those that explain it too.
  bool open() override { return port_.open(); }
  OpenFailure lastOpenFailure() const override { return port_.lastOpenFailure(); }
  QString lastErrorText() const override { return port_.lastErrorText(); }
  QString lastFailureDetail() const override { return port_.lastFailureDetail(); }
  void close() override { port_.close(); }
  bool isOpen() const override { return port_.isOpen(); }
  OpenFailure probe(int number) override { return port_.probe(number); }
  QString probeDetail() const override { return port_.probeDetail(); }
  QString holdersOf(int number) override { return port_.holdersOf(number); }
  int inBufferCount() override { return port_.inBufferCount(); }
  void receiveWaiting() override { port_.receiveWaiting(); }
  void discardInput() override { port_.discardInput(); }
  void discardOutput() override { port_.discardOutput(); }
  QByteArray readAll() override { return port_.readAll(); }
  void write(const QByteArray& bytes) override { port_.write(bytes); }
  void flushOutput(int msecs) override { port_.flushOutput(msecs); }
  bool isNetworkLine() const override { return port_.isNetworkLine(); }
  bool isHubLine() const override { return port_.isHubLine(); }
  bool waitForLine(int msecs) override { return port_.waitForLine(msecs); }

 protected:
  // Within reach of derived classes, whose overrides must call it themselves: a call they do not
  // pass on stops there.
  SerialPort& port_;
};

}  // namespace platform
