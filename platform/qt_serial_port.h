#pragma once
// The serial port on QSerialPort, opened by device path through the PortMap.
#include <QObject>
#include <QSerialPort>

#include "platform/port_map.h"
#include "platform/serial_port.h"

namespace platform {

class QtSerialPort : public QObject, public SerialPort {
  Q_OBJECT
 public:
  explicit QtSerialPort(PortMap map, QObject* parent = nullptr);
  ~QtSerialPort() override;

  void setPortNumber(int number) override;
  int portNumber() const override { return number_; }
  QString deviceName(int number) const override { return map_.devicePath(number); }

  bool open() override;
  OpenFailure lastOpenFailure() const override { return failure_; }
  QString lastErrorText() const override { return errorText_; }
  QString lastFailureDetail() const override { return failureDetail_; }
  void close() override;
  bool isOpen() const override { return port_.isOpen(); }
  OpenFailure probe(int number) override;
  QString probeDetail() const override { return probeDetail_; }
  QString holdersOf(int number) override;

  int inBufferCount() override;
  void receiveWaiting() override;
  void discardInput() override;
  void discardOutput() override;
  QByteArray readAll() override;
  void write(const QByteArray& bytes) override;
  void flushOutput(int msecs) override;

  // Maps a failed QSerialPort::open to the reason the panel acts on.
  static OpenFailure classify(QSerialPort::SerialPortError error, const QString& text);

 private:
  void onError(QSerialPort::SerialPortError error);
  bool openIsStillThere() const;
  void removeAlias();

  PortMap map_;
  QSerialPort port_;
  int number_ = 1;
  static constexpr int kEmptyReadsBeforeClosing = 100;
  int emptyReadsInARow_ = 0;
  OpenFailure failure_ = OpenFailure::None;
  QString errorText_;
  QString failureDetail_;
  QString probeDetail_;
  // The link in the runtime folder that the device was opened through, past a stale
  // lock file that could not be removed; empty when there is none.
  QString alias_;
};

}  // namespace platform
