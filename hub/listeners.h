#pragma once
// Where clients come in: TCP listeners that hold each address to a number of open
// connections, take a burst of them a few at each turn of the loop (and speak TLS when a
// certificate is configured), and the Unix socket, mode 0660, in a folder of the hub's own.
#include <QHash>
#include <QLocalServer>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpServer>

#include "hub/config.h"
#include "hub/http_connection.h"

namespace hub {

// The connections of one client count together: an IPv4 address, or an IPv6 /64 (a
// single machine or home network gets a whole /64 to pick addresses from).
QString addressSlot(const QHostAddress& address);

class TcpListener : public QTcpServer {
  Q_OBJECT
 public:
  TcpListener(const Limits& limits, HttpService& service, QObject* parent = nullptr);
  ~TcpListener() override;
  // QTcpServer::listen, with the connections taken a few at a time (acceptSome).
  bool listen(const QHostAddress& address, quint16 port);
  // TLS for every connection from now on.
  void useTls(const QSslCertificate& certificate, const QSslKey& key);
  bool tls() const { return !certificate_.isNull(); }
  const QSslCertificate& certificate() const { return certificate_; }
  qint64 queuedBytes() const;

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  // The oldest connection without credentials that let it in, from `slot` (or from
  // any, when empty), cut to make room; false when there is none.
  bool evictUnproven(const QString& slot);
  void acceptSome();
  static constexpr int kAcceptsPerTurn = 16;
  QSocketNotifier* accepting_ = nullptr;
  Limits limits_;
  HttpService& service_;
  QHash<QString, int> open_;              // connections by addressSlot()
  QHash<const QObject*, QString> slots_;  // each HTTP connection's addressSlot()
  int total_ = 0;
  QSslCertificate certificate_;
  QSslKey key_;
  QSslConfiguration tls_;
};

class LocalListener : public QLocalServer {
  Q_OBJECT
 public:
  LocalListener(const Limits& limits, HttpService& service, QObject* parent = nullptr);
  // Makes the folder when it is missing (0750), refuses one that is a link or another
  // user's, replaces a stale socket of the hub's own, listens with mode 0660.
  bool listenAt(const QString& path, QString& error);

 protected:
  void incomingConnection(quintptr descriptor) override;

 private:
  Limits limits_;
  HttpService& service_;
};

}  // namespace hub
