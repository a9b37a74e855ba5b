#pragma once
// The processor's line served to desktop panels, per device: a WebSocket at
// /api/v1/devices/{id}/line whose binary messages carry the line's bytes both ways,
// and the same over the hub's Unix socket after an upgrade to "zq-line" (the raw
// bytes follow the 101 answer). Each connection is a panel of its own (LinePeer): a
// peer of every other client, never a lock on the line. Each connection is bounded:
// small messages, a queue toward a panel that does not read, and a keep-alive that
// ends a connection whose far side has gone.
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWebSocketServer>
#include <memory>

#include "hub/api.h"
#include "hub/line_peer.h"

class QTcpSocket;
class QIODevice;

namespace hub {

class LineServer : public QObject {
  Q_OBJECT
 public:
  LineServer(Api& api, const Limits& limits, QObject* parent = nullptr);
  ~LineServer() override;

  // A socket whose WebSocket handshake is still unread, for a caller let in to `device`.
  void accept(QTcpSocket* socket, const Caller& caller, const QString& device);
  // A stream that carries the line's bytes as they are (the Unix socket after its
  // upgrade), for a caller let in to `device`.
  void acceptRaw(QIODevice* stream, const Caller& caller, const QString& device);
  int clientCount() const { return static_cast<int>(clients_.size()); }
  void closeAll();

  static constexpr int kMaxMessageBytes = 256;
  static constexpr qint64 kMaxQueuedBytes = 64 * 1024;
  static constexpr int kKeepAliveMsecs = 10000;

 signals:
  // A desktop panel's session on a device's line began, or ended (`who`: its address).
  void panelOpened(const QString& device, const QString& who);
  void panelClosed(const QString& device, const QString& who);

 private:
  struct Client;
  void onNewConnection();
  Client* add(const Caller& caller, const QString& device, const QString& peer);
  void fromPanel(Client* client, const QByteArray& bytes);
  void schedule(Client* client);
  void drop(Client* client);

  Api& api_;
  Limits limits_;
  QWebSocketServer server_;
  QHash<QString, std::pair<Caller, QString>> pending_;  // by the peer's address and port
  QList<Client*> clients_;
  QElapsedTimer clock_;
};

}  // namespace hub
