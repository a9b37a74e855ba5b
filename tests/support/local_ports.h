#pragma once
// Loopback ports for tests that start servers of their own: one that is free now, and
// whether something listens on one.
#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>

namespace test {

// A loopback port nothing listens on at the moment of asking.
inline quint16 freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// Whether something listens at 127.0.0.1:port, read from the system's table rather
// than by connecting, which would take a one-client listener's place.
inline bool listening(quint16 port) {
  QFile table(QStringLiteral("/proc/net/tcp"));
  if (!table.open(QIODevice::ReadOnly)) return false;
  const QByteArray local =
      QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
  for (const QByteArray& line : table.readAll().split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() > 3 && fields.at(1) == local && fields.at(3) == "0A") return true;
  }
  return false;
}

}  // namespace test
