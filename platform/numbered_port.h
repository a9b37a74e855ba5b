#pragma once
// COM 1 .. COM 16 as one port whose number can be changed (the panel's MSComm1): each
// number's address in the PortMap is opened on the transport that the port factory
// makes for it, so that a serial device and a network address can share the list.
#include <array>
#include <memory>

#include "platform/port_map.h"
#include "platform/serial_port.h"

namespace platform {

class NumberedPort : public SerialPort {
 public:
  explicit NumberedPort(PortMap map) : map_(std::move(map)) {}

  void setPortNumber(int number) override;
  int portNumber() const override { return number_; }
  QString deviceName(int number) const override { return map_.devicePath(number); }
  QString portLabel(int number) const override { return map_.label(number); }

  bool open() override;
  OpenFailure lastOpenFailure() const override;
  QString lastErrorText() const override;
  void close() override;
  bool isOpen() const override { return line_ && line_->isOpen(); }
  // Asks the transport of that number's address: a serial port is tried, a network
  // port is never connected to.
  OpenFailure probe(int number) override;
  QString probeDetail() const override { return probeDetail_; }
  QString holdersOf(int number) override;

  int inBufferCount() override { return line_ ? line_->inBufferCount() : 0; }
  void receiveWaiting() override {
    if (line_) line_->receiveWaiting();
  }
  void discardInput() override;
  void discardOutput() override;
  QByteArray readAll() override { return line_ ? line_->readAll() : QByteArray(); }
  void write(const QByteArray& bytes) override;
  void flushOutput(int msecs) override;
  bool waitForLine(int msecs) override { return line_ && line_->waitForLine(msecs); }
  bool isNetworkLine() const override;
  bool isHubLine() const override;

 private:
  SerialPort* trialPort(int number);

  PortMap map_;
  int number_ = 1;
  std::unique_ptr<SerialPort> line_;  // the transport of number_, once opened
  // The transports that probe the other numbers, made at their first probe.
  std::array<std::unique_ptr<SerialPort>, PortMap::kPorts> trials_;
  OpenFailure failure_ = OpenFailure::None;  // when no transport could be made
  QString errorText_;
  QString probeDetail_;
};

}  // namespace platform
