#include "platform/port_address.h"

namespace platform {
namespace {

constexpr QLatin1String kTcp("tcp://");
constexpr QLatin1String kRfc2217("rfc2217://");

// Returns false so that a check can note its reason and leave in one statement; error may be null.
bool fail(QString* error, const QString& why) {
  if (error) *error = why;
  return false;
}

// "HOST:PORT" or "[V6]:PORT" into its parts.
bool splitHostPort(const QString& rest, QString* host, quint16* port, QString* error,
                   bool anyPort) {
  QString portText;
  if (rest.startsWith(QLatin1Char('['))) {
    // In "[::1]:4000" the bracket closes at 4, so the host is the 3 characters from 1 and the port
    // starts at 6.
    const qsizetype close = rest.indexOf(QLatin1Char(']'));
    if (close < 0) return fail(error, QStringLiteral("an IPv6 host needs its closing ']'"));
    *host = rest.mid(1, close - 1);
    // mid() past the end gives an empty text, so "[::1]" with no port is caught here too.
    if (rest.mid(close + 1, 1) != QLatin1String(":"))
      return fail(error, QStringLiteral("the host needs a port: HOST:PORT"));
    portText = rest.mid(close + 2);
  } else {
    // The last colon is the one that counts: "::1:4000" leaves "::1" as the host, whose own colons
    // are then refused below.
    const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) return fail(error, QStringLiteral("the host needs a port: HOST:PORT"));
    *host = rest.left(colon);
    if (host->contains(QLatin1Char(':')))
      return fail(error, QStringLiteral("an IPv6 host is written in brackets: [::1]:PORT"));
    portText = rest.mid(colon + 1);
  }
  if (host->isEmpty()) return fail(error, QStringLiteral("the host is empty"));
  if (host->contains(QLatin1Char('/')) || host->contains(QLatin1Char(' ')))
    return fail(error, QStringLiteral("\"%1\" is no host name").arg(*host));
  bool ok = false;
  const uint number = portText.toUInt(&ok, 10);
  // toUInt() also accepts leading blanks and a plus sign, so the first character has to be a
  // digit.
  const bool digitsOnly = !portText.isEmpty() && portText.front().isDigit();
  if (!ok || !digitsOnly || number < (anyPort ? 0u : 1u) || number > 65535)
    return fail(error, QStringLiteral("the port must be a number 1 .. 65535"));
  *port = static_cast<quint16>(number);
  return true;
}

}  // namespace

// Any scheme counts, also one that parse() refuses.
bool PortAddress::looksLikeNetwork(const QString& text) {
  return text.trimmed().contains(QLatin1String("://"));
}

std::optional<PortAddress> PortAddress::parse(const QString& given, QString* error, bool anyPort) {
  const QString text = given.trimmed();
  PortAddress address;
  if (text.startsWith(kTcp, Qt::CaseInsensitive) ||
      text.startsWith(kRfc2217, Qt::CaseInsensitive)) {
    const bool tcp = text.startsWith(kTcp, Qt::CaseInsensitive);
    address.kind = tcp ? Kind::Tcp : Kind::Rfc2217;
    // The prefix matches in any case, and text() writes it back in small letters.
    const QString rest = text.mid(tcp ? kTcp.size() : kRfc2217.size());
    if (!splitHostPort(rest, &address.host, &address.port, error, anyPort)) return std::nullopt;
    return address;
  }
  // Comes after the known prefixes, so that an unknown scheme is refused here and not taken for a
  // device path.
  if (looksLikeNetwork(text)) {
    fail(error, QStringLiteral("unknown kind of address (tcp:// or rfc2217://)"));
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
  const QString shownHost =
      host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
  // One arg() call fills in all three parts, so that a "%2" within the host, as in an IPv6 zone,
  // is not replaced by the port.
  return QStringLiteral("%1%2:%3").arg(kind == Kind::Tcp ? kTcp : kRfc2217, shownHost,
                                       QString::number(port));
}

}  // namespace platform
