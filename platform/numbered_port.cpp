#include "platform/numbered_port.h"

#include "platform/port_address.h"
#include "platform/port_factory.h"

namespace platform {

void NumberedPort::setPortNumber(int number) {
  // Choosing the same number again leaves an open line open.
  if (number == number_) return;
  line_.reset();  // closes the line of the old number
  number_ = number;
}

bool NumberedPort::open() {
  failure_ = OpenFailure::None;
  errorText_.clear();
  if (line_) {
    // The transport of an earlier open() is used again, closed first so that opening starts
    // afresh.
    line_->close();
  } else {
    const QString address = map_.devicePath(number_);
    if (address.isEmpty()) {
      failure_ = OpenFailure::DoesNotExist;
      errorText_ = QStringLiteral("No such device");
      return false;
    }
    // The factory is handed errorText_, which lastErrorText() returns for as long as there is no
    // transport.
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
  probeDetail_.clear();
  if (number == number_ && isOpen()) {
    const OpenFailure failure = line_->probe(1);
    probeDetail_ = line_->probeDetail();
    return failure;
  }
  if (map_.devicePath(number).isEmpty()) return OpenFailure::DoesNotExist;
  SerialPort* trial = trialPort(number);
  // An address that is none is listed; why it cannot be used is said when it is chosen.
  if (!trial) return OpenFailure::Other;
  const OpenFailure failure = trial->probe(1);
  probeDetail_ = trial->probeDetail();
  return failure;
}

QString NumberedPort::holdersOf(int number) {
  if (number == number_ && line_) return line_->holdersOf(1);
  SerialPort* trial = trialPort(number);
  return trial ? trial->holdersOf(1) : QString();
}

// Made once for each number and kept (it holds nothing open): a scan of the list
// probes all sixteen each time, and making a transport costs more than its probe.
SerialPort* NumberedPort::trialPort(int number) {
  if (number < 1 || number > PortMap::kPorts) return nullptr;
  std::unique_ptr<SerialPort>& trial = trials_[static_cast<size_t>(number - 1)];
  if (!trial) trial = makePort(map_.devicePath(number));
  return trial.get();
}

bool NumberedPort::isNetworkLine() const {
  // Before a transport exists, the form of the address alone decides.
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
