#include "platform/port_factory.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/network_port_module.h"
#include "platform/numbered_port.h"
#include "platform/port_address.h"
#include "platform/qt_serial_port.h"

namespace platform {
namespace {

// A module is loaded only from a file that no one else could have put there: a plain
// file of root's or this user's, that neither its group nor others may write.
bool trustedModule(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return (st.st_uid == 0 || st.st_uid == ::getuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The network transports' module: where the install puts it, seen from this program's
// folder; else where the build made it (a program run from the build tree).
void* loadNetworkModule(QString* why) {
  QStringList paths;
  const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  if (!self.isEmpty())
    paths << QDir::cleanPath(QFileInfo(self).path() +
                             QStringLiteral("/" ZQ_NETWORK_MODULE_FROM_BIN));
  paths << QStringLiteral(ZQ_NETWORK_MODULE_BUILT);
  *why = QStringLiteral("the network transports (%1) are not installed").arg(paths.first());
  for (const QString& path : paths) {
    if (!QFileInfo::exists(path)) continue;
    if (!trustedModule(path)) {
      *why = QStringLiteral("%1 is not a file of root's or yours that only its owner may write")
                 .arg(path);
      continue;
    }
    if (void* module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL))
      return module;
    *why = QString::fromLocal8Bit(::dlerror());
  }
  return nullptr;
}

// An entry point of the module, loaded once (at the first network address) and kept.
void* networkEntry(const char* name, QString* error) {
  static QString why;
  static void* const module = loadNetworkModule(&why);
  void* entry = module ? ::dlsym(module, name) : nullptr;
  if (!entry && error)
    *error =
        module ? QStringLiteral("the network transports have no %1").arg(QLatin1String(name)) : why;
  return entry;
}

std::unique_ptr<SerialPort> makeNetworkPort(const PortAddress& address, QString* error) {
  const auto make = reinterpret_cast<MakeNetworkPort>(networkEntry(kNetworkPortEntry, error));
  return make ? std::unique_ptr<SerialPort>(make(address)) : nullptr;
}

}  // namespace

std::unique_ptr<SerialPort> makePort(const QString& text, QString* error) {
  const std::optional<PortAddress> address = PortAddress::parse(text, error);
  if (!address) return nullptr;
  if (address->isHub() || address->isNetwork()) return makeNetworkPort(*address, error);
  auto port = std::make_unique<QtSerialPort>(PortMap::single(address->path));
  port->setPortNumber(1);
  return port;
}

std::unique_ptr<SerialPort> makeNumberedPort(PortMap map) {
  return std::make_unique<NumberedPort>(std::move(map));
}

std::optional<PortMap> askHubForDevices(const QString& url, bool chinese, int msecs,
                                        QString* error) {
  const auto ask = reinterpret_cast<HubDeviceMap>(networkEntry(kHubDeviceMapEntry, error));
  PortMap map;
  if (!ask || !ask(url, chinese, msecs, &map, error)) return std::nullopt;
  return map;
}

}  // namespace platform
