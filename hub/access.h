#pragma once
// Who may do what: bearer tokens (compared in constant time, optionally limited to some
// devices or to reading), the networks whose clients need none, and the web pages
// (Origin) allowed in.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <optional>

#include "hub/config.h"

namespace hub {

// One client's rights, as its credentials give them.
struct Grant {
  bool anyDevice = false;
  QStringList devices;
  bool readOnly = true;
  bool allows(const QString& device, bool write) const {
    return (!write || !readOnly) && (anyDevice || device.isEmpty() || devices.contains(device));
  }
};

enum class Denial { None, NoToken, BadToken, Origin };

class Access {
 public:
  explicit Access(const HubConfig& config);

  // The grant of a client: `peer` is null for the Unix socket (its file mode guards it);
  // `authorization` the Authorization header ("Bearer ..."), `queryToken` a token in the
  // URL (a browser's WebSocket cannot send headers).
  std::optional<Grant> grant(const std::optional<QHostAddress>& peer,
                             const QByteArray& authorization, const QByteArray& queryToken,
                             Denial& why) const;
  // An Origin header (sent by browsers) must be on the allow-list; none is fine.
  bool originAllowed(const QByteArray& origin) const;
  // The Host header: an IP address, "localhost" or a configured name (any port); none is
  // fine (HTTP/1.0).
  bool hostAllowed(const QByteArray& host) const;
  // Equal in constant time for equal lengths; never stops early at the first difference.
  static bool sameSecret(const QByteArray& a, const QByteArray& b);

 private:
  QList<TokenConfig> tokens_;
  QList<QByteArray> tokenDigests_;
  QList<Subnet> anonymous_;
  QStringList origins_;
  QStringList hostNames_;
};

}  // namespace hub
