#pragma once
// The real parts of a network line for tests: a program of the test's own (ended when
// the test is done), and the virtual processor on a pseudo-terminal behind Debian's
// ser2net, offering that line at one port as raw TCP and at another with RFC 2217.
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

#include "support/local_ports.h"
#include "support/wait_for.h"

namespace test {

constexpr int kProcessMsecs = 10000;

// A program of the test's own, ended when the test is done.
class Program {
 public:
  Program(const QString& path, const QStringList& arguments,
          const QString& errorFile = QProcess::nullDevice()) {
    process_.setStandardErrorFile(errorFile);
    process_.start(path, arguments);
    process_.waitForStarted(kProcessMsecs);
  }
  ~Program() { stop(); }
  // Its first line of output.
  QString firstLine() {
    if (!process_.canReadLine()) process_.waitForReadyRead(kProcessMsecs);
    return QString::fromLocal8Bit(process_.readLine().trimmed());
  }
  void stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(1000);
  }
  // Output until `text` appears in it (at most kProcessMsecs), and all of it then.
  QByteArray outputUntil(const QByteArray& text) {
    QByteArray out;
    waitInEventLoop(
        [&] {
          out += process_.readAllStandardOutput();
          return out.contains(text);
        },
        kProcessMsecs);
    return out;
  }
  void type(const QByteArray& line) {
    process_.write(line + "\n");
    process_.waitForBytesWritten(kProcessMsecs);
  }

 private:
  QProcess process_;
};

// The virtual processor on a pseudo-terminal, and ser2net offering that line at one
// port as raw TCP and at another with RFC 2217.
class DeviceServer {
 public:
  DeviceServer() : rawPort(freePort()), telnetPort(freePort()) {
    tty_ = dir_.filePath(QStringLiteral("ttyZQ"));
    processor_ = std::make_unique<Program>(QStringLiteral(ZQ_VPROC_PATH),
                                           QStringList{QStringLiteral("--link"), tty_});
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
    server_ =
        std::make_unique<Program>(ser2net(), QStringList{QStringLiteral("-n"), QStringLiteral("-u"),
                                                         QStringLiteral("-c"), config.fileName()});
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
