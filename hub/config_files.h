#pragma once
// Where the files a configuration names are read from. A relative name is beside the
// configuration file. Under systemd the service gets its configuration folder as
// credentials (LoadCredential=zq-hub:/etc/zq-hub): each file, subfolders flattened,
// arrives in $CREDENTIALS_DIRECTORY as "zq-hub_" and its path with '/' made '_'
// (/etc/zq-hub/tls/hub.key is zq-hub_tls_hub.key), readable by the service alone. A
// configuration read from there as "ID_hub.json" finds the files it names under the
// same names: "tokens" is ID_tokens, "tls/hub.key" ID_tls_hub.key.
#include <QFile>
#include <QString>

namespace hub {

QString besideConfig(const QString& file, const QString& configPath);

// What keeps a file holding a secret from being private, if anything: the file open in
// `file`, or the original in the configuration folder ($CONFIGURATION_DIRECTORY) that
// systemd copied it from, which the copy's own private mode does not tell of. Only its
// owner (this user or root) may read or write it, and only they may write to its folder
// (or the folder is sticky, and the file this user's or root's).
struct SecretFault {
  QString path;   // the file whose mode or owner is at fault
  QString fault;  // "can be read by every user: chmod o-r it first"
  bool private_() const { return fault.isEmpty(); }
};
SecretFault secretFileFault(const QFile& file);

// Whether the configuration was passed by systemd as a credential (then an admin edits
// the original and restarts the service for the hub to see the change).
bool isCredential(const QString& configPath);

}  // namespace hub
