#include "ctl/hub_socket.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>

namespace ctl {
namespace {

// The system service's folder: systemd's RuntimeDirectory=zq-hub, made by root.
constexpr char kServiceFolder[] = "/run/zq-hub";
// The hub's socket in its folder, as the hub names it.
constexpr char kSocketName[] = "hub.sock";
// A socket with a hub behind it accepts at once; this only bounds a hub too busy to.
constexpr int kConnectMsecs = 1000;

bool othersMayWrite(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

}  // namespace

QString trustedSocketIn(const QString& folder, bool service, QString* why) {
  QString ignored;
  QString& reason = why ? *why : ignored;
  const uid_t me = getuid();
  struct stat parent {};
  struct stat dir {};
  struct stat sock {};
  const QString parentPath = QFileInfo(folder).absolutePath();
  const QString path = folder + QLatin1Char('/') + QLatin1String(kSocketName);
  // The parent may be reached through a link (a runtime folder somewhere else); what
  // counts is who may write to the folder it is.
  if (stat(QFile::encodeName(parentPath).constData(), &parent) != 0 || !S_ISDIR(parent.st_mode)) {
    reason = QStringLiteral("%1 is no folder").arg(parentPath);
    return {};
  }
  const uid_t parentOwner = service ? 0 : me;
  // In a sticky shared folder (/tmp) no one else can remove or rename the user's own
  // folder, and one made first by someone else is not the user's.
  const bool sticky = !service && parent.st_uid == 0 && (parent.st_mode & S_ISVTX);
  if (!sticky && (parent.st_uid != parentOwner || othersMayWrite(parent))) {
    reason = QStringLiteral("%1 may be written to by others").arg(parentPath);
    return {};
  }
  // Never a link: whoever made it would choose where zq-ctl speaks.
  if (lstat(QFile::encodeName(folder).constData(), &dir) != 0 || !S_ISDIR(dir.st_mode)) {
    reason = QStringLiteral("%1 is no folder (or a link)").arg(folder);
    return {};
  }
  if ((!service && dir.st_uid != me) || othersMayWrite(dir)) {
    reason = QStringLiteral("%1 is another user's, or others may write to it").arg(folder);
    return {};
  }
  if (lstat(QFile::encodeName(path).constData(), &sock) != 0 || !S_ISSOCK(sock.st_mode)) {
    reason = QStringLiteral("%1 is no socket").arg(path);
    return {};
  }
  if (sock.st_uid != dir.st_uid && sock.st_uid != 0) {
    reason = QStringLiteral("%1 is not the folder owner's").arg(path);
    return {};
  }
  return path;
}

QString findHubSocket() {
  QStringList folders;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // Where the user's own hub puts its socket (see zq-hub's --unix-socket).
  folders << (runtime.isEmpty() ? QStringLiteral("/tmp/zq-hub-%1").arg(getuid())
                                : runtime + QStringLiteral("/zq-hub"));
  folders << QString::fromLatin1(kServiceFolder);
  for (qsizetype i = 0; i < folders.size(); ++i) {
    const QString path = trustedSocketIn(folders[i], i == 1);
    if (path.isEmpty()) continue;
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(kConnectMsecs)) {
      probe.abort();
      return path;
    }
  }
  return {};
}

}  // namespace ctl
