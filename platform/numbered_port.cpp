#include "platform/numbered_port.h"

#include "platform/port_address.h"
#include "platform/port_factory.h"

namespace platform {

void NumberedPort::setPortNumber(int number) {
  if (number == number_) return;
  line_.reset();  // closes the line of the old number
  number_ = number;
}

bool NumberedPort::open() {
  failure_ = OpenFailure::None;
  errorText_.clear();
  if (line_) {
    line_->close();
  } else {
    const QString address = map_.devicePath(number_);
    if (address.isEmpty()) {
      failure_ = OpenFailure::DoesNotExist;
      errorText_ = QStringLiteral("No such device");
      return false;
    }
    line_ = makePort(address, &errorText_);
    if (!line_) {
      failure_ = OpenFailure::Other;
      return false;
    }
  }
  return line_->open();
}

OpenFailure NumberedPort::lastOpenFailure() const {
  return line_ ? line_->lastOpenFailure() : failure_;
}

QString NumberedPort::lastErrorText() const { return line_ ? line_->lastErrorText() : errorText_; }

void NumberedPort::close() {
  if (line_) line_->close();
}

OpenFailure NumberedPort::probe(int number) {
  if (number == number_ && isOpen()) return line_->probe(1);
  const QString address = map_.devicePath(number);
  if (address.isEmpty()) return OpenFailure::DoesNotExist;
  const std::unique_ptr<SerialPort> trial = makePort(address);
  // An address that is none is listed; why it cannot be used is said when it is chosen.
  return trial ? trial->probe(1) : OpenFailure::Other;
}

bool NumberedPort::isNetworkLine() const {
  return line_ ? line_->isNetworkLine() : PortAddress::looksLikeNetwork(map_.devicePath(number_));
}

bool NumberedPort::isHubLine() const {
  if (line_) return line_->isHubLine();
  const auto address = PortAddress::parse(map_.devicePath(number_));
  return address && address->isHub();
}

void NumberedPort::discardInput() {
  if (line_) line_->discardInput();
}

void NumberedPort::discardOutput() {
  if (line_) line_->discardOutput();
}

void NumberedPort::write(const QByteArray& bytes) {
  if (line_) line_->write(bytes);
}

void NumberedPort::flushOutput(int msecs) {
  if (line_) line_->flushOutput(msecs);
}

}  // namespace platform
