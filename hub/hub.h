#pragma once
// The hub: its processors by id, the API and the event stream, who may come in, and
// the listeners. main() builds one from the configuration; the tests build one with
// processors of their own.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <functional>
#include <memory>

#include "hub/access.h"
#include "hub/api.h"
#include "hub/config.h"
#include "hub/events.h"
#include "hub/http_connection.h"
#include "hub/line_server.h"
#include "hub/log.h"
#include "hub/preset_store.h"

namespace hub {

class TcpListener;
class LocalListener;

class Hub : public QObject, public HttpService {
  Q_OBJECT
 public:
  // `processors` lines up with config.devices.
  Hub(const HubConfig& config, QList<Processor*> processors, QObject* parent = nullptr);
  ~Hub() override;

  // Opens every listener; false and the reason when one cannot be opened.
  bool listen(QString& error);
  // The TCP ports it listens on, in the order of the configuration (useful with port 0).
  QList<quint16> ports() const;
  QString unixSocketPath() const;
  // The TCP listeners as GET /hub tells them ({address, port, tls, certificateSha256}):
  // how a caller of the Unix socket, where no WebSocket is taken, finds the event stream.
  QJsonArray listenersJson() const;
  Api& api() { return *api_; }
  EventStream& events() { return *events_; }
  LineServer& lines() { return *lines_; }
  // The answers and events queued for clients of the TCP listeners, in bytes.
  qint64 queuedBytes() const;
  // Stops taking connections and closes the event stream (going away).
  void close();

  // ---- HttpService ----
  void handle(const HttpRequest& request, Responder respond) override;
  std::optional<HttpResponse> checkUpgrade(const HttpRequest& request) override;
  void takeUpgrade(QTcpSocket* socket, const HttpRequest& request) override;
  void takeRawUpgrade(QIODevice* stream, const HttpRequest& request) override;
  bool admits(const HttpRequest& request) const override;

 private:
  // The caller of a request, or the answer that refuses it.
  std::optional<Caller> admit(const HttpRequest& request, HttpResponse& refusal) const;
  void logRefusal(const HttpRequest& request, const QString& why) const;
  void addCors(const HttpRequest& request, HttpResponse& response) const;

  HubConfig config_;
  Access access_;
  PresetStore presets_;
  std::unique_ptr<Api> api_;
  std::unique_ptr<EventStream> events_;
  std::unique_ptr<LineServer> lines_;
  QList<TcpListener*> tcp_;
  LocalListener* local_ = nullptr;
  struct Upgrade {
    Caller caller;
    QString device;
    bool line = false;  // a device's line rather than the event stream
  };
  std::optional<Upgrade> upgrading_;
  std::unique_ptr<RefusalLog> refusals_;
  QElapsedTimer clock_;  // for the refusals' rate limit
};

}  // namespace hub
