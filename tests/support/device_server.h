#pragma once
// The real parts of a network line for tests: the virtual processor on a pseudo-terminal
// behind Debian's ser2net, offering that line at one port as raw TCP and at another with
// RFC 2217.
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

#include "support/local_ports.h"
#include "support/program.h"

namespace test {

constexpr int kProcessMsecs = 10000;

// The virtual processor on a pseudo-terminal, and ser2net offering that line at one
// port as raw TCP and at another with RFC 2217.
class DeviceServer {
 public:
  DeviceServer() : rawPort(freePort()), telnetPort(freePort()) {
    tty_ = dir_.filePath(QStringLiteral("ttyZQ"));
    // Its log of every frame goes unread.
    processor_ = std::make_unique<Program>(QStringLiteral(ZQ_VPROC_PATH),
                                           QStringList{QStringLiteral("--link"), tty_},
                                           Program::Options{.errorFile = QProcess::nullDevice()});
    ok_ = processor_->firstLine() == tty_ && start();
  }
  bool ok() const { return ok_; }
  static QString ser2net() {
    return QStandardPaths::findExecutable(
        QStringLiteral("ser2net"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
  }
  QString raw() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(rawPort); }
  QString telnet() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(telnetPort); }

  // ser2net starts (again), on the same ports.
  bool start() {
    QFile config(dir_.filePath(QStringLiteral("ser2net.yaml")));
    if (!config.open(QIODevice::WriteOnly)) return false;
    const QString connector =
        QStringLiteral("  connector: serialdev,%1,115200n81,local\n").arg(tty_);
    config.write(QStringLiteral("connection: &raw\n  accepter: tcp,127.0.0.1,%1\n%2"
                                "connection: &rfc2217\n  accepter: telnet(rfc2217),tcp,"
                                "127.0.0.1,%3\n%2")
                     .arg(rawPort)
                     .arg(connector)
                     .arg(telnetPort)
                     .toUtf8());
    config.close();
    server_ = std::make_unique<Program>(ser2net(),
                                        QStringList{QStringLiteral("-n"), QStringLiteral("-u"),
                                                    QStringLiteral("-c"), config.fileName()},
                                        Program::Options{.errorFile = QProcess::nullDevice()});
    return waitInEventLoop([this] { return listening(rawPort) && listening(telnetPort); },
                           kProcessMsecs);
  }
  void stopServer() { server_.reset(); }
  Program& processor() { return *processor_; }

  const quint16 rawPort, telnetPort;

 private:
  QTemporaryDir dir_;
  QString tty_;
  std::unique_ptr<Program> processor_;
  std::unique_ptr<Program> server_;
  bool ok_ = false;
};

}  // namespace test
