/*
 * Asks a hub for its devices in one blocking HTTP request and turns the answer into a port map.
 * The address is checked first, then the token is read, then a local event loop waits for the
 * reply; a failure at any of these steps fills *error and returns nothing. Entries that carry an
 * id get port numbers in the hub's order, and the labels follow in the same order.
 */
#include "netline/hub_devices.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "netline/hub_port.h"

namespace platform {

std::optional<PortMap> hubDeviceMap(const QString& url, bool chinese, int msecs, QString* error) {
  const QUrl base(url.trimmed());
  const bool tls = base.scheme() == QLatin1String("https");
  if ((!tls && base.scheme() != QLatin1String("http")) || base.host().isEmpty() ||
      base.port() < 1) {
    *error = QStringLiteral("a hub is given as http://HOST:PORT or https://HOST:PORT");
    return std::nullopt;
  }
  QByteArray token;
  if (!readHubToken(&token, error)) return std::nullopt;
  QUrl devices = base;
  devices.setPath(QStringLiteral("/api/v1/devices"));
  QNetworkRequest request(devices);
  if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token);
  request.setTransferTimeout(msecs);
  QNetworkAccessManager manager;
  // Declared after the manager, so it is destroyed first: the manager is its parent and would
  // otherwise delete it a second time.
  std::unique_ptr<QNetworkReply> reply(manager.get(request));
  QEventLoop loop;
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(msecs, &loop, &QEventLoop::quit);
  if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  if (!reply->isFinished() || reply->error() != QNetworkReply::NoError) {
    *error =
        QStringLiteral("the hub %1 did not give its devices: %2")
            .arg(url, reply->isFinished() ? reply->errorString() : QStringLiteral("no answer"));
    return std::nullopt;
  }
  // An answer that is not JSON, or has no such array, gives an empty list and ends as "names no
  // device".
  const QJsonArray list =
      QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("devices")).toArray();
  // QUrl gives an IPv6 host without brackets; ::1 becomes [::1] so that the port can follow it.
  const QString host = base.host().contains(QLatin1Char(':'))
                           ? QStringLiteral("[%1]").arg(base.host())
                           : base.host();
  QStringList addresses, names;
  for (const QJsonValue& v : list) {
    const QJsonObject d = v.toObject();
    const QString id = d.value(QStringLiteral("id")).toString();
    // A skipped entry uses up no port number, and addresses and names stay equally long.
    if (id.isEmpty() || addresses.size() == PortMap::kPorts) continue;
    addresses << QStringLiteral("%1://%2:%3/%4")
                     .arg(tls ? QStringLiteral("hubs") : QStringLiteral("hub"), host)
                     .arg(base.port())
                     .arg(id);
    const QJsonObject name = d.value(QStringLiteral("name")).toObject();
    names << name.value(chinese ? QStringLiteral("zh") : QStringLiteral("en")).toString(id);
  }
  if (addresses.isEmpty()) {
    *error = QStringLiteral("the hub %1 names no device").arg(url);
    return std::nullopt;
  }
  PortMap map = PortMap::fromList(addresses.join(QLatin1Char(',')));
  for (int n = 1; n <= names.size(); ++n) map.setLabel(n, names[n - 1]);
  return map;
}

}  // namespace platform
