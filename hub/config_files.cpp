#include "hub/config_files.h"

#include <sys/stat.h>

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

bool othersMayRead(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & S_IROTH);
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

QString readableByEveryone(const QFile& file) {
  struct stat st {};
  if (fstat(file.handle(), &st) == 0 && (st.st_mode & S_IROTH)) return file.fileName();
  const QString original = originals().value(file.fileName());
  if (!original.isEmpty() && othersMayRead(original)) return original;
  return {};
}

}  // namespace hub
