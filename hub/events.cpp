#include "hub/events.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QWebSocket>

#include "hub/setting_values.h"
#include "link/catalogue.h"
#include "link/setting_text.h"

namespace hub {
namespace {
// accept() and onNewConnection() must build the same key, as it is the link between a TCP socket
// and the WebSocket made from it. The bar keeps the port apart from an IPv6 address, which has
// colons of its own.
QString peerKey(const QHostAddress& address, quint16 port) {
  return address.toString() + QLatin1Char('|') + QString::number(port);
}
}  // namespace

EventStream::EventStream(Api& api, const Limits& limits, QObject* parent)
    : QObject(parent),
      api_(api),
      limits_(limits),
      server_(QStringLiteral("zq-hub"), QWebSocketServer::NonSecureMode),
      instance_(QString::number(QRandomGenerator::system()->generate64(), 16)) {
  server_.setHandshakeTimeout(limits_.idleMsecs);
  // Each is taken as soon as its handshake is answered (onNewConnection).
  server_.setMaxPendingConnections(limits_.pendingHandshakes);
  connect(&server_, &QWebSocketServer::newConnection, this, &EventStream::onNewConnection);
  pausedCheck_.setInterval(20);
  connect(&pausedCheck_, &QTimer::timeout, this, &EventStream::checkPaused);
  for (const DeviceEntry& d : api_.devices()) watch(d);
}

EventStream::~EventStream() {
  for (Client* c : clients_) {
    c->socket->disconnect(this);
    delete c->socket;
    delete c;
  }
  // Handshakes still under way go with the server, after the pending list they would
  // remove themselves from.
  for (QTcpSocket* socket : server_.findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly))
    socket->disconnect(this);
}

void EventStream::watch(const DeviceEntry& d) {
  const QString id = d.config.id;
  const wire::Model model = d.config.model;
  Processor* p = d.processor;
  wasOnline_.insert(id, p->online());
  connect(p, &Processor::changed, this,
          [this, id, model](int parameter, int value, const QString& source, quint64 sequence) {
            QJsonObject e{{QStringLiteral("type"), QStringLiteral("change")},
                          {QStringLiteral("device"), id},
                          {QStringLiteral("source"), source},
                          {QStringLiteral("sequence"), static_cast<qint64>(sequence)}};
            if (parameter == 1) {
              e.insert(QStringLiteral("setting"), QStringLiteral("Mute"));
              e.insert(QStringLiteral("value"), value != 0);
            } else if (const wire::Parameter* param = wire::byNumber(parameter)) {
              e.insert(QStringLiteral("setting"), wire::settingName(*param));
              const QJsonObject v = settingJson(*param, value, model);
              for (auto it = v.begin(); it != v.end(); ++it) e.insert(it.key(), it.value());
            } else {
              return;
            }
            broadcast(id, e);
          });
  connect(p, &Processor::reasonChanged, this, [this, id, p] { broadcastLine(id, *p); });
  connect(p, &Processor::lineStateChanged, this, [this, id, p] {
    broadcastLine(id, *p);
    // Back after a replug, a power cycle or a dropped network line: what the processor
    // holds now, whole, since changes made meanwhile were never seen.
    const bool back = p->online() && !wasOnline_.value(id, false);
    wasOnline_.insert(id, p->online());
    if (const DeviceEntry* d = api_.device(id); back && d)
      broadcast(id, {{QStringLiteral("type"), QStringLiteral("snapshot")},
                     {QStringLiteral("devices"), QJsonArray{api_.deviceDetail(*d)}}});
  });
  connect(p, &Processor::effectModeChanged, this,
          [this, id](int mode, const QString& source, quint64 sequence) {
            broadcast(id, {{QStringLiteral("type"), QStringLiteral("effect-mode")},
                           {QStringLiteral("device"), id},
                           {QStringLiteral("mode"), mode > 0 ? QJsonValue(mode) : QJsonValue()},
                           {QStringLiteral("source"), source},
                           {QStringLiteral("sequence"), static_cast<qint64>(sequence)}});
          });
  connect(p, &Processor::reportEnded, this, [this, id](quint64 sequence) {
    broadcast(id, {{QStringLiteral("type"), QStringLiteral("report-end")},
                   {QStringLiteral("device"), id},
                   {QStringLiteral("sequence"), static_cast<qint64>(sequence)}});
  });
  connect(p, &Processor::downloadEnded, this, [this, id](quint64 sequence) {
    broadcast(id, {{QStringLiteral("type"), QStringLiteral("download-end")},
                   {QStringLiteral("device"), id},
                   {QStringLiteral("sequence"), static_cast<qint64>(sequence)}});
  });
}

void EventStream::accept(QTcpSocket* socket, const Caller& caller, const QString& device,
                         const QString& instance, const QString& since) {
  Pending p{socket, caller, device, std::nullopt};
  bool ok = false;
  const quint64 n = since.toULongLong(&ok);
  if (ok && instance == instance_) p.since = n;
  const QString key = peerKey(socket->peerAddress(), socket->peerPort());
  pending_.insert(key, p);
  // A handshake that fails, or a client that goes before it is answered, leaves nothing.
  connect(socket, &QObject::destroyed, this, [this, key] { pending_.remove(key); });
  socket->setParent(&server_);
  server_.handleConnection(socket);
}

void EventStream::onNewConnection() {
  while (QWebSocket* socket = server_.nextPendingConnection()) {
    // (Found by its key, not among the server's sockets: a burst of hundreds would make
    // that search as long as the burst, for each of them.)
    const auto found = pending_.take(peerKey(socket->peerAddress(), socket->peerPort()));
    QTcpSocket* tcp = found.tcp;
    auto* c = new Client;
    c->socket = socket;
    c->tcp = tcp;
    c->caller = found.caller;
    c->device = found.device;
    if (c->caller.source.isEmpty()) {
      // Not one the hub let in (cannot happen: every handshake passes accept()).
      socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
      socket->deleteLater();
      delete c;
      continue;
    }
    c->caller.source = QStringLiteral("ws %1 %2").arg(nextClient_++).arg(c->caller.source);
    socket->setParent(this);
    socket->setMaxAllowedIncomingMessageSize(limits_.bodyBytes);
    socket->setMaxAllowedIncomingFrameSize(limits_.bodyBytes);
    // What Qt reads ahead from the kernel for a paused client stays within this.
    if (tcp) tcp->setReadBufferSize(limits_.bodyBytes);
    clients_.append(c);
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, c](const QString& text) { onMessage(c, text); });
    connect(socket, &QWebSocket::disconnected, this, [this, c] { drop(c); });
    if (!found.since || !resume(c, *found.since)) {
      // In its turn: many phones at once each wait for theirs, and so do other clients'
      // requests meanwhile. Until then the events it would get are in its snapshot.
      c->owesSnapshot = true;
      pause(c);
      schedule(c);
    }
  }
}

QByteArray EventStream::snapshot(const Client& client) const {
  // The devices' JSON as built for their current state: a hundred devices' snapshot
  // for each of many clients is put together, not built again.
  QByteArray text = R"({"devices":[)";
  bool first = true;
  for (const DeviceEntry& d : api_.devices())
    if ((client.device.isEmpty() || client.device == d.config.id) &&
        client.caller.grant.allows(d.config.id, false)) {
      if (!first) text += ',';
      first = false;
      text += api_.deviceDetailJson(d, client.caller.language);
    }
  return text + R"(],"instance":")" + instance_.toLatin1() + R"(","streamSequence":)" +
         QByteArray::number(lastNumber_) + R"(,"type":"snapshot"})";
}

bool EventStream::resume(Client* c, quint64 since) {
  if (since > lastNumber_) return false;
  // Every event after `since` must still be held: the oldest held is at most since + 1.
  const quint64 oldest = history_.isEmpty() ? lastNumber_ + 1 : history_.first().number;
  if (since + 1 < oldest) return false;
  send(c, {{QStringLiteral("type"), QStringLiteral("resumed")},
           {QStringLiteral("instance"), instance_},
           {QStringLiteral("since"), static_cast<qint64>(since)},
           {QStringLiteral("streamSequence"), static_cast<qint64>(lastNumber_)}});
  for (const Sent& e : history_) {
    if (e.number <= since) continue;
    if (!c->device.isEmpty() && c->device != e.device) continue;
    if (!c->caller.grant.allows(e.device, false)) continue;
    c->socket->sendTextMessage(c->caller.language == Language::Chinese ? e.textZh : e.text);
  }
  return true;
}

void EventStream::broadcastLine(const QString& device, const Processor& p) {
  const auto event = [&](Language language) {
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("line")},
                       {QStringLiteral("device"), device},
                       {QStringLiteral("line"), p.lineName()},
                       {QStringLiteral("reason"), reasonJson(p, language)},
                       {QStringLiteral("sequence"), static_cast<qint64>(p.sequence())}};
  };
  broadcast(device, event(Language::English), event(Language::Chinese));
}

void EventStream::broadcast(const QString& device, const QJsonObject& message) {
  broadcast(device, message, message);
}

void EventStream::broadcast(const QString& device, const QJsonObject& english,
                            const QJsonObject& chinese) {
  const auto textOf = [this](QJsonObject event) {
    event.insert(QStringLiteral("instance"), instance_);
    event.insert(QStringLiteral("streamSequence"), static_cast<qint64>(lastNumber_));
    return QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
  };
  ++lastNumber_;
  const QString text = textOf(english);
  // (QString shares its data: an event without texts of a language is held once.)
  const QString textZh = chinese == english ? text : textOf(chinese);
  history_.append({lastNumber_, device, text, textZh});
  historyBytes_ += text.size() + (textZh.isSharedWith(text) ? 0 : textZh.size());
  while (history_.size() > kHistoryEvents || historyBytes_ > kHistoryBytes) {
    const Sent& first = history_.first();
    historyBytes_ -=
        first.text.size() + (first.textZh.isSharedWith(first.text) ? 0 : first.textZh.size());
    history_.removeFirst();
  }
  // In UTF-8 once for all the clients, not once for each.
  const QByteArray utf8 = text.toUtf8();
  const QByteArray utf8Zh = textZh.isSharedWith(text) ? utf8 : textZh.toUtf8();
  const QList<Client*> now = clients_;
  for (Client* c : now) {
    if (!c->device.isEmpty() && c->device != device) continue;
    if (!c->caller.grant.allows(device, false) || c->owesSnapshot) continue;
    if (c->socket->bytesToWrite() > limits_.eventQueueBytes) {
      drop(c);
      continue;
    }
    sendText(c, c->caller.language == Language::Chinese ? utf8Zh : utf8);
  }
}

void EventStream::send(Client* client, const QJsonObject& message) {
  sendText(client, QJsonDocument(message).toJson(QJsonDocument::Compact));
}

void EventStream::sendText(Client* client, const QByteArray& text) {
  // The text is UTF-8 already: one text frame written to the client's connection as it
  // is, not made a QString and back (twice a hundred devices' snapshot for each). The
  // WebSocket writes each frame whole, so frames of both never mix.
  if (!client->tcp) {
    client->socket->sendTextMessage(QString::fromUtf8(text));
    return;
  }
  // Closed or closing: it is going, and what it was owed with it.
  if (client->tcp->state() != QAbstractSocket::ConnectedState ||
      client->socket->state() != QAbstractSocket::ConnectedState)
    return;
  const quint64 size = static_cast<quint64>(text.size());
  QByteArray head(1, '\x81');  // the final frame of a text message, not masked
  if (size < 126) {
    head += static_cast<char>(size);
  } else if (size < 65536) {
    head += '\x7e';
    for (int shift = 8; shift >= 0; shift -= 8) head += static_cast<char>((size >> shift) & 0xff);
  } else {
    head += '\x7f';
    for (int shift = 56; shift >= 0; shift -= 8) head += static_cast<char>((size >> shift) & 0xff);
  }
  client->tcp->write(head);
  // In pieces that Qt's socket hands to the kernel one at a time, a turn each: a hundred
  // devices' snapshot for each of many phones holds up no turn for long.
  for (qsizetype at = 0; at < text.size(); at += kSliceBytes)
    client->tcp->write(text.constData() + at, std::min(kSliceBytes, text.size() - at));
}

void EventStream::drop(Client* client) {
  if (!clients_.removeOne(client)) return;
  round_.removeOne(client);
  if (client->tcp) client->tcp->blockSignals(false);
  client->socket->disconnect(this);
  client->socket->abort();
  client->socket->deleteLater();
  // After the WebSocket (deferred deletions go in order), which still uses it.
  if (client->tcp) client->tcp->deleteLater();
  delete client;
}

qint64 EventStream::queuedBytes() const {
  qint64 sum = 0;
  for (const Client* c : clients_) sum += c->socket->bytesToWrite() + c->backlogBytes * 2;
  return sum;
}

int EventStream::waitingRequests() const {
  int sum = 0;
  for (const Client* c : clients_) sum += static_cast<int>(c->backlog.size());
  return sum;
}

bool EventStream::behind(const Client* client) const {
  return client->socket->bytesToWrite() > limits_.answerQueueBytes;
}

void EventStream::pause(Client* c) {
  if (c->paused) return;
  c->paused = true;
  // The WebSocket reads its socket on readyRead: held back, Qt's buffer fills up to its
  // size, then the kernel's, and the client can send no more.
  if (c->tcp) c->tcp->blockSignals(true);
}

void EventStream::unpause(Client* c) {
  if (!c->paused) return;
  c->paused = false;
  if (!c->tcp) return;
  // Gone while its signals were held back: the WebSocket never heard.
  if (c->tcp->state() != QAbstractSocket::ConnectedState) return drop(c);
  c->tcp->blockSignals(false);
  // Qt stopped reading the kernel when its buffer filled, and the WebSocket's reads
  // from that buffer do not start it again: a new size does.
  c->tcp->setReadBufferSize(0);
  c->tcp->setReadBufferSize(limits_.bodyBytes);
  // What came meanwhile is read now (its readyRead was held back with the rest).
  if (c->tcp->bytesAvailable() > 0) emit c->tcp->readyRead();
}

void EventStream::schedule(Client* c) {
  if (!c->queued) {
    c->queued = true;
    round_.append(c);
  }
  if (turnAsked_) return;
  turnAsked_ = true;
  // A posted call runs at the loop's next turn, after the sockets ready meanwhile: the
  // slices of many clients never run back to back.
  QMetaObject::invokeMethod(this, &EventStream::serveNext, Qt::QueuedConnection);
}

bool EventStream::serveSlice(Client* c) {
  const qint64 start = c->socket->bytesToWrite();
  if (!behind(c) && c->owesSnapshot) {
    c->owesSnapshot = false;
    sendText(c, snapshot(*c));
  }
  while (!c->backlog.isEmpty() && !behind(c) && c->socket->bytesToWrite() - start < kSliceBytes) {
    const QString text = c->backlog.takeFirst();
    c->backlogBytes -= text.size();
    serve(c, text);
    // A request's events may have dropped it (behind on events, as any other client).
    if (!clients_.contains(c)) return false;
  }
  return true;
}

void EventStream::serveNext() {
  turnAsked_ = false;
  if (!round_.isEmpty()) {
    Client* c = round_.takeFirst();
    c->queued = false;
    if (!serveSlice(c)) {
      // Gone.
    } else if (!hasWork(c)) {
      unpause(c);
    } else if (behind(c)) {
      // Its turns wait until it has read (checkPaused); a client that does not read for
      // too long is dropped.
      c->waiting = true;
      c->stalled.setRemainingTime(limits_.stalledMsecs);
      if (!pausedCheck_.isActive()) pausedCheck_.start();
    } else {
      schedule(c);
    }
  }
  if (!round_.isEmpty() && !turnAsked_) {
    turnAsked_ = true;
    QMetaObject::invokeMethod(this, &EventStream::serveNext, Qt::QueuedConnection);
  }
}

void EventStream::checkPaused() {
  // The socket of a waiting client tells nothing (its signals are held back): how far
  // its queue has gone down is looked at instead.
  bool any = false;
  const QList<Client*> now = clients_;
  for (Client* c : now) {
    if (!c->waiting) continue;
    if (!c->tcp || c->tcp->state() != QAbstractSocket::ConnectedState ||
        (behind(c) && c->stalled.hasExpired())) {
      drop(c);
      continue;
    }
    if (behind(c)) {
      any = true;
      continue;
    }
    c->waiting = false;
    schedule(c);
  }
  if (!any) pausedCheck_.stop();
}

void EventStream::onMessage(Client* c, const QString& text) {
  c->backlogBytes += text.size();
  c->backlog.append(text);
  // Never more than one read of its socket: a client that sent more is not one of ours.
  if (c->backlogBytes > 2 * limits_.bodyBytes) return drop(c);
  // Nothing more is read from it until its turn has served what it sent.
  pause(c);
  schedule(c);
}

void EventStream::serve(Client* c, const QString& text) {
  const QJsonObject m = QJsonDocument::fromJson(text.toUtf8()).object();
  const QJsonValue id = m.value(QStringLiteral("id"));
  auto result = [](const QJsonValue& id, int status, const QJsonValue& body) {
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("result")},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("status"), status},
                       {QStringLiteral("body"), body}};
  };
  if (m.value(QStringLiteral("type")).toString() == QLatin1String("snapshot"))
    return sendText(c, snapshot(*c));
  const QString method = m.value(QStringLiteral("method")).toString().toUpper();
  const QString path = m.value(QStringLiteral("path")).toString();
  if (method.isEmpty() || !path.startsWith(QLatin1Char('/'))) {
    const ApiError e =
        apiError(QStringLiteral("invalid_body"), c->caller.language,
                 {QStringLiteral(
                     "{\"id\": …, \"method\": \"PUT\", \"path\": \"/devices/…\", \"body\": {…}}")});
    return send(c, result(id, e.status, errorJson(e)));
  }
  if (c->inFlight >= kMaxCommandsInFlight) {
    const ApiError e = apiError(QStringLiteral("device_busy"), c->caller.language);
    return send(c, result(id, e.status, errorJson(e)));
  }
  ++c->inFlight;
  const QJsonValue body = m.value(QStringLiteral("body"));
  const QByteArray bytes = body.isObject()  ? QJsonDocument(body.toObject()).toJson()
                           : body.isArray() ? QJsonDocument(body.toArray()).toJson()
                                            : QByteArray();
  QPointer<QWebSocket> socket(c->socket);
  api_.handle(
      method.toLatin1(), path, bytes, c->caller, [this, c, socket, id, result](HttpResponse r) {
        if (!socket || !clients_.contains(c)) return;
        --c->inFlight;
        if (r.contentType == "application/json" && !r.body.isEmpty()) {
          // The API's own JSON, as it is, in the result.
          const QByteArray idText =
              QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact).chopped(1).mid(1);
          return sendText(c, R"({"body":)" + r.body + R"(,"id":)" + idText + R"(,"status":)" +
                                 QByteArray::number(r.status) + R"(,"type":"result"})");
        }
        const QJsonDocument doc = QJsonDocument::fromJson(r.body);
        const QJsonValue body = doc.isObject()  ? QJsonValue(doc.object())
                                : doc.isArray() ? QJsonValue(doc.array())
                                                : QJsonValue(QString::fromUtf8(r.body));
        send(c, result(id, r.status, body));
      });
}

void EventStream::closeAll() {
  const QList<Client*> now = clients_;
  for (Client* c : now) {
    c->socket->disconnect(this);
    c->socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    clients_.removeOne(c);
    delete c;
  }
  round_.clear();
}

}  // namespace hub
