/*
 * Asks a hub about its rooms, either to print them all or to turn one into a port address that can
 * be opened like another line. Both entry points make their own HubClient and read the token
 * before the first request. takeHubRoom then finds the room, stops if the hub gives a reason for
 * its being offline, and has lineAddress build the address from the hub's name and the room's id.
 */
#include "ctl/hub_rooms.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QUrl>

#include "ctl/hub_client.h"
#include "ctl/json_form.h"

namespace ctl {
namespace {

// The address of a room's line on the hub that `hub` names (a URL, or its socket).
QString lineAddress(const QString& hub, const QString& id) {
  // The socket is tried first because its name is no URL to take apart. The path is made absolute,
  // so the address does not depend on the current folder. Passing both values to one arg() call
  // keeps a "%2" inside the path from being replaced.
  if (const QString socket = hubSocketPath(hub); !socket.isEmpty())
    return QStringLiteral("hub+unix:%1#%2").arg(QFileInfo(socket).absoluteFilePath(), id);
  const QUrl url(hub);
  const bool tls = url.scheme() == QLatin1String("https");
  // QUrl::host() gives an IPv6 address without its brackets. They are put back, or its colons
  // would run into the one before the port.
  const QString host =
      url.host().contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(url.host()) : url.host();
  // The port is always written out: an https hub named without one gives the hubs scheme with 443,
  // a plain http one gives hub with 80.
  return QStringLiteral("%1://%2:%3/%4")
      .arg(tls ? QStringLiteral("hubs") : QStringLiteral("hub"), host)
      .arg(url.port(tls ? 443 : 80))
      .arg(id);
}

}  // namespace

int listHubRooms(const Options& o, Console& console) {
  HubClient hub(o, console);
  int status = kDone;
  if (!hub.readToken(&status)) return status;
  const HubAnswer a = hub.call("GET", QStringLiteral("/devices"));
  // Only 200 counts as success; a status of 0, where no answer came, goes to failure() as well.
  if (a.status != 200) return hub.failure(a);
  const QJsonArray devices = a.body.value(QStringLiteral("devices")).toArray();
  if (o.json) {
    QJsonObject r = json::head(QStringLiteral("ports"));
    r.insert(QStringLiteral("hub"), o.hub);
    r.insert(QStringLiteral("devices"), devices);
    console.out(json::line(r));
    return kDone;
  }
  for (const QJsonValue& d : devices) {
    const QJsonObject x = d.toObject();
    QString line = QStringLiteral("%1 %2 %3 %4")
                       .arg(x.value(QStringLiteral("id")).toString(), -12)
                       .arg(x.value(QStringLiteral("model")).toString(), -8)
                       .arg(x.value(QStringLiteral("line")).toString(), -10)
                       .arg(x.value(QStringLiteral("port")).toString());
    // Why a room is not online, on the next line.
    if (const QJsonValue why = x.value(QStringLiteral("reason")); why.isObject())
      line += QStringLiteral("\n             ") + why[QStringLiteral("message")].toString();
    console.out(line);
  }
  return kDone;
}

// The client lives only for this call; what remains is the address in o.port. findHubDevice may
// already have changed o.model when a later step fails, so after false the options are not
// necessarily as they were.
bool takeHubRoom(Options& o, Console& console, QJsonObject& result, int* status) {
  HubClient hub(o, console);
  if (!hub.readToken(status)) return false;
  HubDevice d;
  if (const int failed = findHubDevice(o, hub, console, &d)) {
    *status = failed;
    return false;
  }
  // Filled in before the offline check, so a refused room is still named in the JSON result.
  result.insert(QStringLiteral("port"),
                QJsonObject{{QStringLiteral("hub"), o.hub}, {QStringLiteral("device"), d.id}});
  // A room that is not online says why, as the hub tells it; its line would only
  // refuse the connect.
  if (const QJsonValue why = d.detail.value(QStringLiteral("reason")); why.isObject()) {
    result.insert(QStringLiteral("reason"), why);
    console.error(errors::kDeviceOffline.code,
                  console.text(texts::kHubDeviceOffline)
                      .arg(d.id, why[QStringLiteral("message")].toString()));
    *status = kNoAnswer;
    return false;
  }
  // Set last, once the room is known to be usable: on each failure above, o.port keeps its earlier
  // value.
  o.port = lineAddress(o.hub, d.id);
  return true;
}

}  // namespace ctl
