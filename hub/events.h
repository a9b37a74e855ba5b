#pragma once
// Live changes over WebSocket (/api/v1/events, optionally ?device=ID): a snapshot of
// every device first, then each change with its device, setting, value, source and
// the device's sequence number, the current effect mode, line states and the end of
// reports and downloads; a device whose line comes back is sent whole again (a
// snapshot of that device). A client may send API calls ({"id", "method", "path", "body"}) and gets
// a result with that id. A client that falls behind by more than the queue limit is dropped: it
// reconnects and takes a new snapshot.
//
// Every event and snapshot also carries the hub's instance (new at each start) and the
// stream's own number ("streamSequence", one more for each event the hub sends, across
// all devices). A client that lost its connection asks for ?since=N&instance=ID: if that
// instance still runs and holds every event after N (the last kHistoryEvents, at most
// kHistoryBytes), it gets {"type": "resumed"} and those events; otherwise a snapshot, as
// any new client. Sequence numbers of another instance mean nothing to this one.
// A client that does not read the answers to its own requests is not read from either:
// its socket is left alone until its queue is back under the limit, and one that stays
// behind too long is dropped.
//
// Clients take turns: a client's requests and the snapshot it is owed wait in its
// backlog (its socket not read meanwhile), and each turn of the event loop serves one
// slice of one client's backlog (at most kSliceBytes of answers), then lets the loop see
// to every other socket before the next slice, of the next client. However many clients
// flood it with requests, another client's request waits for a slice, not for them all.
#include <QDeadlineTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocketServer>

#include "hub/api.h"

class QWebSocket;

namespace hub {

class EventStream : public QObject {
  Q_OBJECT
 public:
  EventStream(Api& api, const Limits& limits, QObject* parent = nullptr);
  ~EventStream() override;

  // A socket whose handshake is still unread, for a caller already let in; `instance`
  // and `since` as the client asked (empty when it did not).
  void accept(QTcpSocket* socket, const Caller& caller, const QString& device,
              const QString& instance = {}, const QString& since = {});
  const QString& instance() const { return instance_; }
  int clientCount() const { return static_cast<int>(clients_.size()); }
  // What its clients have not read yet, and the requests it has not read for them.
  qint64 queuedBytes() const;
  // Requests read from clients and waiting for their turn.
  int waitingRequests() const;
  // Upgrades let in whose WebSocket handshake is still to be answered.
  int pendingHandshakes() const { return static_cast<int>(pending_.size()); }
  // Closes every client (going away), for the hub's end.
  void closeAll();

  static constexpr int kMaxCommandsInFlight = 32;
  // What one slice may answer: a few snapshots of ten devices, one of a hundred.
  static constexpr qint64 kSliceBytes = 64 * 1024;
  static constexpr int kHistoryEvents = 4096;
  static constexpr qint64 kHistoryBytes = 2 * 1024 * 1024;

 private:
  struct Client {
    QWebSocket* socket = nullptr;
    // The connection it was upgraded from, which the WebSocket does not own: it goes
    // with the client, or its place among the listener's connections stays taken.
    QPointer<QTcpSocket> tcp;
    Caller caller;
    QString device;  // empty: every device
    int inFlight = 0;
    // Requests read while its answers wait (the rest of what its socket had), in order.
    QStringList backlog;
    qint64 backlogBytes = 0;
    bool owesSnapshot = false;  // the first, or the one a resume could not replace
    bool queued = false;        // in the round of clients with work
    bool paused = false;        // its socket not read
    bool waiting = false;       // behind: waits for the client to read
    QDeadlineTimer stalled;     // while waiting: when it is dropped
  };
  struct Pending {
    QPointer<QTcpSocket> tcp;
    Caller caller;
    QString device;
    std::optional<quint64> since;  // only for this instance
  };
  struct Sent {
    quint64 number;
    QString device;
    QString text;
    QString textZh;  // for clients in Chinese (the same text where nothing differs)
  };
  bool behind(const Client* client) const;
  bool hasWork(const Client* client) const {
    return client->owesSnapshot || !client->backlog.isEmpty();
  }
  void pause(Client* client);
  void unpause(Client* client);
  // Puts a client with work at the end of the round, and asks for a turn.
  void schedule(Client* client);
  // One slice of the first client in the round.
  void serveNext();
  // Answers of one client up to kSliceBytes; false when it went meanwhile.
  bool serveSlice(Client* client);
  void checkPaused();
  void serve(Client* client, const QString& text);
  void onNewConnection();
  // Sends what the client missed after `since`, if all of it is still held.
  bool resume(Client* client, quint64 since);
  void onMessage(Client* client, const QString& text);
  void send(Client* client, const QJsonObject& message);
  void sendText(Client* client, const QByteArray& text);
  void drop(Client* client);
  void broadcast(const QString& device, const QJsonObject& event);
  // An event whose texts are in each client's language.
  void broadcast(const QString& device, const QJsonObject& english, const QJsonObject& chinese);
  void broadcastLine(const QString& device, const Processor& p);
  QByteArray snapshot(const Client& client) const;
  void watch(const DeviceEntry& d);

  Api& api_;
  Limits limits_;
  QWebSocketServer server_;
  QHash<QString, Pending> pending_;  // by the peer's address and port
  QList<Client*> clients_;
  QList<Client*> round_;  // clients with work, in turn
  bool turnAsked_ = false;
  QHash<QString, bool> wasOnline_;  // by device
  QTimer pausedCheck_;              // runs while a client waits for its reader
  int nextClient_ = 1;
  QString instance_;
  quint64 lastNumber_ = 0;
  QList<Sent> history_;  // the latest events, oldest first
  qint64 historyBytes_ = 0;
};

}  // namespace hub
