#pragma once
// A serial port that passes everything to another and shows every write and every read
// to the test, and the rules every write of the panel keeps: one reply byte, or one well-formed
// frame whose value the parameter can take; while offline only reply bytes, connect
// and go-offline.
#include <QByteArray>
#include <QString>
#include <functional>

#include "link/catalogue.h"
#include "link/frame.h"
#include "link/parameters.h"
#include "platform/forwarding_port.h"

// Why a write breaks the rules, or an empty string when it keeps them.
inline QString writeFault(const QByteArray& bytes, bool offline) {
  const QString hex = QString::fromLatin1(bytes.left(16).toHex(' '));
  if (bytes.size() == 1) {
    const auto reply = static_cast<uint8_t>(bytes[0]);
    if (reply == wire::kReplyTaken || reply == wire::kReplyRefused) return {};
    return QStringLiteral("a single byte that is no reply: %1").arg(hex);
  }
  if (bytes.size() != 4 || !wire::isWellFormed(bytes))
    return QStringLiteral("neither a reply byte nor a frame (%1 bytes): %2")
        .arg(bytes.size())
        .arg(hex);
  const wire::Parameter* p = wire::byWireCode(static_cast<uint8_t>(bytes[1]));
  const auto value = static_cast<uint8_t>(bytes[2]);
  if (!p) return QStringLiteral("a frame for no parameter: %1").arg(hex);
  if (value < p->minByte || value > p->maxByte)
    return QStringLiteral("%1 out of range for %2: %3").arg(value).arg(QLatin1String(p->name), hex);
  if (offline && p->number == wire::param::SystemCommand &&
      (value == wire::command::GoOffline || value == wire::command::ConnectStereo ||
       value == wire::command::ConnectFiveChannel))
    return {};
  if (offline) return QStringLiteral("written while offline: %1").arg(hex);
  return {};
}

class WatchedPort : public platform::ForwardingPort {
 public:
  explicit WatchedPort(platform::SerialPort& port) : ForwardingPort(port) {}

  // Runs before every write reaches the port.
  std::function<void(const QByteArray&)> onWrite;
  // Runs with what every read took from the port.
  std::function<void(const QByteArray&)> onRead;

  void write(const QByteArray& bytes) override {
    if (onWrite) onWrite(bytes);
    port_.write(bytes);
  }
  QByteArray readAll() override {
    const QByteArray bytes = port_.readAll();
    if (onRead) onRead(bytes);
    return bytes;
  }
};
