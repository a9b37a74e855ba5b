#pragma once
// The API under /api/v1: the devices and their settings, mute, effect modes, reset,
// store as initial values, presets, group actions and the catalogue. Each request is
// a plain call that answers through `respond`, at once or when the processor has
// acknowledged; the HTTP front end and the WebSocket's commands both come here.
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <array>

#include "hub/access.h"
#include "hub/config.h"
#include "hub/errors.h"
#include "hub/http_connection.h"
#include "hub/preset_store.h"
#include "hub/processor.h"

namespace hub {

struct DeviceEntry {
  DeviceConfig config;
  Processor* processor = nullptr;
};

// Who asks: what they may do, how they are named in change events, their language.
struct Caller {
  Grant grant;
  QString source;
  Language language = Language::English;
};

class Api {
 public:
  Api(QList<DeviceEntry> devices, PresetStore& presets);

  const QList<DeviceEntry>& devices() const { return devices_; }
  const DeviceEntry* device(const QString& id) const;

  // `path` below /api/v1 ("/devices/room1"), `body` the request's body.
  void handle(const QByteArray& method, const QString& path, const QByteArray& body,
              const Caller& caller, Responder respond);

  QJsonObject deviceSummary(const DeviceEntry& d, Language language = Language::English) const;
  QJsonObject deviceDetail(const DeviceEntry& d, Language language = Language::English) const;
  // deviceDetail() as compact JSON, built once for each state of the device (its
  // sequence number, line and its reason, health, ...) and language, and shared by GET,
  // snapshots and events.
  QByteArray deviceDetailJson(const DeviceEntry& d, Language language = Language::English) const;

 private:
  void deviceRoute(const QByteArray& method, const QStringList& parts, const QByteArray& body,
                   const Caller& caller, const Responder& respond);
  void presetRoute(const QByteArray& method, const QStringList& parts, const QByteArray& body,
                   const Caller& caller, const Responder& respond);
  void groupRoute(const QByteArray& method, const QStringList& parts, const QByteArray& body,
                  const Caller& caller, const Responder& respond);
  // Sends through `send` once the device can take it; answers with `ok` when acknowledged.
  // A change that a later one replaced before it was sent is answered by `replaced`
  // (by `ok` when there is none).
  void whenAcknowledged(const DeviceEntry& d, const Caller& caller,
                        const std::function<void(Processor::Done)>& send,
                        const std::function<HttpResponse()>& ok, const Responder& respond,
                        const std::function<HttpResponse()>& replaced = {});
  std::optional<ApiError> lineRefusal(const DeviceEntry& d, Language language) const;
  void setSettings(const DeviceEntry& d, const QJsonValue& body, const Caller& caller,
                   const Responder& respond);

  QList<DeviceEntry> devices_;
  PresetStore& presets_;
  // What a device's detail was built from, and the JSON built. Whatever deviceDetail()
  // reads of the processor belongs here, or a GET would answer what it was before.
  struct DetailState {
    quint64 sequence = 0;
    QString line;
    int mute = -1;
    QString muteKnown;
    int effectMode = 0;
    LineHealth health;
    qint64 lastHeard = 0;
    Processor::Values values{};
    Language language = Language::English;
    zq::session::Reason reason = zq::session::Reason::None;
    QString reasonDetail;
    qint64 reasonSince = -1;
    int retryInSeconds = -1;
    bool operator==(const DetailState& o) const {
      return sequence == o.sequence && line == o.line && mute == o.mute && language == o.language &&
             reason == o.reason && reasonDetail == o.reasonDetail && reasonSince == o.reasonSince &&
             retryInSeconds == o.retryInSeconds && muteKnown == o.muteKnown &&
             effectMode == o.effectMode && health.roundTripMicros == o.health.roundTripMicros &&
             health.retransmissions == o.health.retransmissions &&
             health.refusals == o.health.refusals && lastHeard == o.lastHeard && values == o.values;
    }
  };
  struct CachedDetail {
    DetailState state;
    QByteArray json;
  };
  mutable QHash<const Processor*, std::array<CachedDetail, 2>> details_;  // by language
};

HttpResponse jsonResponse(const QJsonObject& o, int status = 200);
// The methods a path takes when it only reads (HEAD wherever GET is).
inline constexpr char kReadOnly[] = "GET, HEAD";
// 405, with the Allow header naming the methods the path takes.
HttpResponse methodNotAllowed(Language language, const QByteArray& allow);
// Why a device is not online: null while it is, else its code, message, since when and
// the seconds to the next try (null when none is planned, or not asked for: a retained
// message would tell it long after).
QJsonValue reasonJson(const Processor& p, Language language, bool withRetry = true);
ApiError outcomeError(Outcome outcome, const Processor& p, Language language);

}  // namespace hub
