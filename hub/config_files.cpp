#include "hub/config_files.h"

#include <QDir>
#include <QFileInfo>

namespace hub {
namespace {

// The name the service's configuration has in its folder.
const QLatin1String kConfigName("hub.json");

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
    return config.dir().filePath(prefix +
                                 QDir::cleanPath(file).replace(QLatin1Char('/'), QLatin1Char('_')));
  }
  return config.dir().filePath(file);
}

}  // namespace hub
