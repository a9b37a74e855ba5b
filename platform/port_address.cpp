/*
 * Turns the text of an address into a PortAddress and writes one back as text. parse trims its
 * input and tries the known prefixes in any letter case; what matches none is refused if it looks
 * like a network address, and otherwise becomes a device path. The helpers report by bool and
 * leave the reason in *error, which parse answers with an empty optional, so a half-filled address
 * does not reach the caller.
 */
#include "platform/port_address.h"

namespace platform {
namespace {

constexpr QLatin1String kTcp("tcp://");
constexpr QLatin1String kRfc2217("rfc2217://");
constexpr QLatin1String kHub("hub://");
constexpr QLatin1String kHubTls("hubs://");
constexpr QLatin1String kHubUnix("hub+unix:");

// A hub's device id: what its configuration allows (letters, digits, '-', '_', '.').
bool validDevice(const QString& id) {
  if (id.isEmpty()) return false;
  for (const QChar c : id)
    if (!(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') ||
          c == QLatin1Char('.')))
      return false;
  return true;
}

// The result is false in every case, so a check can report and leave in one statement; a null
// error drops the reason.
bool fail(QString* error, const QString& why) {
  if (error) *error = why;
  return false;
}

// "HOST:PORT" or "[V6]:PORT" into its parts.
bool splitHostPort(const QString& rest, QString* host, quint16* port, QString* error,
                   bool anyPort) {
  QString portText;
  if (rest.startsWith(QLatin1Char('['))) {
    // For "[::1]:4000" close is 4: the host is "::1", the character at 5 must be ':', and the port
    // text starts at 6.
    const qsizetype close = rest.indexOf(QLatin1Char(']'));
    if (close < 0) return fail(error, QStringLiteral("an IPv6 host needs its closing ']'"));
    *host = rest.mid(1, close - 1);
    if (rest.mid(close + 1, 1) != QLatin1String(":"))
      return fail(error, QStringLiteral("the host needs a port: HOST:PORT"));
    portText = rest.mid(close + 2);
  } else {
    const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) return fail(error, QStringLiteral("the host needs a port: HOST:PORT"));
    *host = rest.left(colon);
    // Splitting at the last ':' turns "::1:4000" into host "::1"; a colon left in the host means
    // that the split was a guess, so it is refused.
    if (host->contains(QLatin1Char(':')))
      return fail(error, QStringLiteral("an IPv6 host is written in brackets: [::1]:PORT"));
    portText = rest.mid(colon + 1);
  }
  if (host->isEmpty()) return fail(error, QStringLiteral("the host is empty"));
  if (host->contains(QLatin1Char('/')) || host->contains(QLatin1Char(' ')))
    return fail(error, QStringLiteral("\"%1\" is no host name").arg(*host));
  bool ok = false;
  const uint number = portText.toUInt(&ok, 10);
  // toUInt also accepts a leading sign, so "+80" is refused by its first character.
  const bool digitsOnly = !portText.isEmpty() && portText.front().isDigit();
  // The range is checked on the wide number: 70000 cast to quint16 would become 4464.
  if (!ok || !digitsOnly || number < (anyPort ? 0u : 1u) || number > 65535)
    return fail(error, QStringLiteral("the port must be a number 1 .. 65535"));
  *port = static_cast<quint16>(number);
  return true;
}

}  // namespace

bool PortAddress::looksLikeNetwork(const QString& text) {
  const QString t = text.trimmed();
  return t.contains(QLatin1String("://")) || t.startsWith(kHubUnix, Qt::CaseInsensitive);
}

std::optional<PortAddress> PortAddress::parse(const QString& given, QString* error, bool anyPort) {
  const QString text = given.trimmed();
  PortAddress address;
  if (text.startsWith(kTcp, Qt::CaseInsensitive) ||
      text.startsWith(kRfc2217, Qt::CaseInsensitive)) {
    const bool tcp = text.startsWith(kTcp, Qt::CaseInsensitive);
    address.kind = tcp ? Kind::Tcp : Kind::Rfc2217;
    const QString rest = text.mid(tcp ? kTcp.size() : kRfc2217.size());
    if (!splitHostPort(rest, &address.host, &address.port, error, anyPort)) return std::nullopt;
    return address;
  }
  if (text.startsWith(kHub, Qt::CaseInsensitive) || text.startsWith(kHubTls, Qt::CaseInsensitive)) {
    const bool tls = text.startsWith(kHubTls, Qt::CaseInsensitive);
    address.kind = tls ? Kind::HubTls : Kind::Hub;
    const QString rest = text.mid(tls ? kHubTls.size() : kHub.size());
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    address.device = slash < 0 ? QString() : rest.mid(slash + 1);
    // Checked before the host: without a '/' the device is empty and parsing ends here, so slash
    // is a real position in the left() below. "box:80/a1" gives slash 6, device "a1" and "box:80"
    // to split.
    if (!validDevice(address.device)) {
      fail(error, QStringLiteral("a hub's address names its device: hub://HOST:PORT/ID"));
      return std::nullopt;
    }
    if (!splitHostPort(rest.left(slash), &address.host, &address.port, error, anyPort))
      return std::nullopt;
    return address;
  }
  if (text.startsWith(kHubUnix, Qt::CaseInsensitive)) {
    address.kind = Kind::HubUnix;
    const QString rest = text.mid(kHubUnix.size());
    // The last '#' separates, since an id cannot hold one but a path can: "/run/a#b#c1" is path
    // "/run/a#b", device "c1".
    const qsizetype hash = rest.lastIndexOf(QLatin1Char('#'));
    address.path = rest.left(hash);
    address.device = hash < 0 ? QString() : rest.mid(hash + 1);
    if (address.path.isEmpty() || !validDevice(address.device)) {
      fail(error, QStringLiteral("a hub's socket names its device: hub+unix:PATH#ID"));
      return std::nullopt;
    }
    return address;
  }
  if (looksLikeNetwork(text)) {
    fail(error, QStringLiteral(
                    "unknown kind of address (tcp://, rfc2217://, hub://, hubs:// or hub+unix:)"));
    return std::nullopt;
  }
  if (text.isEmpty()) {
    fail(error, QStringLiteral("no address"));
    return std::nullopt;
  }
  address.path = text;
  return address;
}

QString PortAddress::text() const {
  if (kind == Kind::Device) return path;
  if (kind == Kind::HubUnix) return QStringLiteral("%1%2#%3").arg(kHubUnix, path, device);
  // The host is stored without brackets, so a ':' in it marks IPv6 and they are put back for parse
  // to read again.
  const QString shownHost =
      host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
  const QLatin1String scheme = kind == Kind::Tcp       ? kTcp
                               : kind == Kind::Rfc2217 ? kRfc2217
                               : kind == Kind::Hub     ? kHub
                                                       : kHubTls;
  const QString text = QStringLiteral("%1%2:%3").arg(scheme, shownHost, QString::number(port));
  return isHub() ? text + QLatin1Char('/') + device : text;
}

}  // namespace platform
