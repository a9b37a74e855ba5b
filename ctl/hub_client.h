#pragma once
// zq-ctl's side of a zq-hub's API: one request at a time, over HTTP(S) at the hub's URL
// or over its Unix socket ("unix:PATH"), with the bearer token from a private file; the
// exit status an error answer gives; the device a command speaks to.
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QString>
#include <array>

#include "ctl/console.h"
#include "ctl/options.h"

namespace ctl {

struct HubAnswer {
  int status = 0;  // HTTP status; 0: no answer, `networkError` says why
  QJsonObject body;
  QString networkError;
};

// The socket's path when `hub` names a Unix socket ("unix:PATH" or an absolute path);
// empty for a URL.
QString hubSocketPath(const QString& hub);

class HubClient {
 public:
  HubClient(const Options& o, Console& console);

  // Reads the token file, if one is named: false, with the message given and *status
  // set, when it cannot be read or every user may read it (as the hub refuses its own).
  bool readToken(int* status);
  // `path` below /api/v1; a JSON body (none for GET).
  HubAnswer call(const QByteArray& method, const QString& path, const QJsonObject& body = {});
  // The exit status a failed answer gives, with its message.
  int failure(const HubAnswer& a);

  bool overSocket() const { return !socket_.isEmpty(); }
  // The event stream's WebSocket request (ws:// or wss://). The hub takes WebSockets on
  // its TCP listeners only: one spoken to over its Unix socket is asked for them there,
  // and its stream is opened on a loopback one. False when that fails: `failed` is the
  // answer (status 200 when the hub has no loopback listener).
  bool eventsRequest(const QString& id, QNetworkRequest* request, HubAnswer* failed);
  // The SHA-256 of the certificate that listener's TLS must show (the hub's own word,
  // over its socket, in place of a name a loopback address cannot match); empty
  // otherwise.
  QByteArray pinnedCertificate() const { return pinned_; }

 private:
  HubAnswer send(const QByteArray& method, const QString& path, const QByteArray& body,
                 const QByteArray& contentType);

  const Options& o_;
  Console& console_;
  QUrl base_;
  QString socket_;
  QByteArray token_;
  QByteArray pinned_;
  QNetworkAccessManager manager_;
};

// The value bytes by parameter number of the hub's "settings" object (-1 where the hub
// has none).
using HubValues = std::array<int, 39>;
HubValues hubValues(const QJsonObject& settings);

// The device a command speaks to, as the hub describes it.
struct HubDevice {
  QString id;
  QJsonObject detail;
};
// The device the options name, or the hub's only one, with its model taken into the
// options; 0, or the exit status (with its message given).
int findHubDevice(Options& o, HubClient& hub, Console& console, HubDevice* out);

}  // namespace ctl
