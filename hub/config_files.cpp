#include "hub/config_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace hub {
namespace {

// The name the service's configuration has in its folder.
const QLatin1String kConfigName("hub.json");

// The credentials besideConfig() named, by the file in the configuration folder each
// was copied from.
QHash<QString, QString>& originals() {
  static QHash<QString, QString> map;
  return map;
}

bool ownOrRoot(uid_t owner) { return owner == 0 || owner == geteuid(); }

// What is wrong with the file of `st` at `path`, in its folder.
QString fault(const QString& path, const struct stat& st) {
  if (!ownOrRoot(st.st_uid)) return QStringLiteral("belongs to another user");
  if (st.st_mode & S_IROTH) return QStringLiteral("can be read by every user: chmod o-r it first");
  if (st.st_mode & S_IWOTH)
    return QStringLiteral("can be written by every user: chmod o-w it first");
  if (st.st_mode & (S_IRGRP | S_IWGRP))
    return QStringLiteral("can be read or written by its group: chmod g-rw it first");
  const QString folder = QFileInfo(path).absolutePath();
  struct stat dir {};
  if (::stat(QFile::encodeName(folder).constData(), &dir) != 0)
    return QStringLiteral("is in a folder that cannot be looked at");
  // Whoever may write to the folder may put another file in its place.
  const bool othersWrite = (dir.st_mode & (S_IWGRP | S_IWOTH)) && !(dir.st_mode & S_ISVTX);
  if (!ownOrRoot(dir.st_uid) || othersWrite)
    return QStringLiteral("is in %1, which other users may write to").arg(folder);
  return {};
}

}  // namespace

bool isCredential(const QString& configPath) {
  const QString credentials = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
  return !credentials.isEmpty() && QDir::cleanPath(QFileInfo(configPath).absolutePath()) ==
                                       QDir::cleanPath(QDir(credentials).absolutePath());
}

QString besideConfig(const QString& file, const QString& configPath) {
  if (file.isEmpty() || !QFileInfo(file).isRelative()) return file;
  const QFileInfo config(configPath);
  const QString name = config.fileName();
  // A folder's file: its siblings share the credential's prefix ("zq-hub_" for
  // zq-hub_hub.json, "zq-hub_sub_" for a folder's sub/hub.json). A configuration passed
  // as a credential on its own has siblings passed on their own, by their own names.
  if (isCredential(configPath) && name.endsWith(QLatin1Char('_') + kConfigName)) {
    const QString prefix = name.chopped(kConfigName.size());
    const QString copy = config.dir().filePath(
        prefix + QDir::cleanPath(file).replace(QLatin1Char('/'), QLatin1Char('_')));
    // The unit names the folder's credential after the folder: zq-hub_hub.json is
    // $CONFIGURATION_DIRECTORY/hub.json, and the files it names lie beside that.
    const QString folder = qEnvironmentVariable("CONFIGURATION_DIRECTORY").section(':', 0, 0);
    if (!folder.isEmpty() && prefix == QFileInfo(folder).fileName() + QLatin1Char('_'))
      originals().insert(copy, QDir(folder).filePath(QDir::cleanPath(file)));
    return copy;
  }
  return config.dir().filePath(file);
}

SecretFault secretFileFault(const QFile& file) {
  struct stat st {};
  if (fstat(file.handle(), &st) != 0)
    return {file.fileName(), QStringLiteral("cannot be looked at")};
  if (QString f = fault(file.fileName(), st); !f.isEmpty()) return {file.fileName(), f};
  const QString original = originals().value(file.fileName());
  if (!original.isEmpty() && ::stat(QFile::encodeName(original).constData(), &st) == 0)
    if (QString f = fault(original, st); !f.isEmpty()) return {original, f};
  return {};
}

}  // namespace hub
