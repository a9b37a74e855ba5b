/*
 * Decides whether a request is let in, judging its token, peer address, Host and Origin. The
 * constructor hashes the configured tokens once; grant() hashes what the client presents and
 * compares digests, turning to the anonymous networks only when no token came. hostAllowed() and
 * originAllowed() are separate checks that grant() does not call.
 */
#include "hub/access.h"

#include <QCryptographicHash>

namespace hub {
namespace {
QByteArray digest(const QByteArray& secret) {
  return QCryptographicHash::hash(secret, QCryptographicHash::Sha256);
}
}  // namespace

Access::Access(const HubConfig& config)
    : tokens_(config.tokens),
      anonymous_(config.anonymousNetworks),
      origins_(config.allowedOrigins),
      hostNames_(config.hostNames) {
  // Digest i belongs to tokens_[i]; grant() uses the matching index for both lists, so their order
  // must stay the same.
  for (const TokenConfig& t : tokens_) tokenDigests_ << digest(t.token);
}

bool Access::sameSecret(const QByteArray& a, const QByteArray& b) {
  // Digests first, so that the comparison's time does not tell the length either.
  const QByteArray da = digest(a);
  const QByteArray db = digest(b);
  unsigned char difference = 0;
  for (qsizetype i = 0; i < da.size(); ++i) difference |= static_cast<unsigned char>(da[i] ^ db[i]);
  return difference == 0;
}

std::optional<Grant> Access::grant(const std::optional<QHostAddress>& peer,
                                   const QByteArray& authorization, const QByteArray& queryToken,
                                   Denial& why) const {
  why = Denial::None;
  // A bearer header replaces the query token; if only blanks follow "Bearer ", the request counts
  // as having no token.
  QByteArray presented = queryToken;
  // The scheme's name is case-insensitive ("bearer", "BEARER").
  if (authorization.size() > 7 && authorization.first(7).toLower() == "bearer ")
    presented = authorization.mid(7).trimmed();
  if (!presented.isEmpty()) {
    const QByteArray d = digest(presented);
    int match = -1;
    // Every token is compared, whichever matches.
    for (qsizetype i = 0; i < tokenDigests_.size(); ++i) {
      unsigned char difference = 0;
      for (qsizetype k = 0; k < d.size(); ++k)
        difference |= static_cast<unsigned char>(d[k] ^ tokenDigests_[i][k]);
      if (difference == 0 && match < 0) match = static_cast<int>(i);
    }
    // A wrong token is refused even from an anonymous network.
    if (match < 0) {
      why = Denial::BadToken;
      return std::nullopt;
    }
    const TokenConfig& t = tokens_[match];
    return Grant{t.devices.isEmpty(), t.devices, t.readOnly};
  }
  // A request without a peer address counts as anonymous.
  bool anonymous = !peer.has_value();
  for (const Subnet& s : anonymous_)
    if (peer && peer->isInSubnet(s.address, s.prefix)) anonymous = true;
  // A v4 client on a dual-stack listener arrives as ::ffff:a.b.c.d.
  bool v4 = false;
  if (peer && !anonymous) {
    const QHostAddress plain(peer->toIPv4Address(&v4));
    if (v4)
      for (const Subnet& s : anonymous_)
        if (plain.isInSubnet(s.address, s.prefix)) anonymous = true;
  }
  if (!anonymous) {
    why = Denial::NoToken;
    return std::nullopt;
  }
  return Grant{true, {}, false};
}

bool Access::hostAllowed(const QByteArray& host) const {
  if (host.isEmpty()) return true;
  QString name = QString::fromLatin1(host).toLower();
  if (name.startsWith(QLatin1Char('['))) {  // [::1]:8080
    const qsizetype end = name.indexOf(QLatin1Char(']'));
    return end > 0 && !QHostAddress(name.mid(1, end - 1)).isNull();
  }
  // "localhost:8080" is cut to "localhost"; any IP literal passes, while other names must be
  // listed.
  const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
  if (colon >= 0) name.truncate(colon);
  return !QHostAddress(name).isNull() || name == QLatin1String("localhost") ||
         hostNames_.contains(name);
}

bool Access::originAllowed(const QByteArray& origin) const {
  // A request without an Origin passes; otherwise the whole value must match an entry, ignoring
  // case.
  if (origin.isEmpty()) return true;
  return origins_.contains(QString::fromUtf8(origin), Qt::CaseInsensitive);
}

}  // namespace hub
