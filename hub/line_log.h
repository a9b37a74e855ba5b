#pragma once
// The lines' story for the operator: a room online, offline and why (once per reason,
// not at every reconnect), back, and the sessions of desktop panels on its line.
#include <QHash>
#include <QObject>
#include <functional>

#include "hub/api.h"
#include "hub/line_server.h"
#include "hub/log.h"

namespace hub {

class LineLog : public QObject {
  Q_OBJECT
 public:
  using Sink = std::function<void(Priority, const QString&)>;
  explicit LineLog(const QList<DeviceEntry>& devices, Sink sink = log, QObject* parent = nullptr);
  // Tells each desktop panel's session opened and closed.
  void watchPanels(const LineServer& panels);

 private:
  struct Told {
    zq::session::Reason reason = zq::session::Reason::Connecting;
    QDateTime since;  // of the reason told last
    bool online = false;
    bool everOnline = false;
  };
  void update(const DeviceEntry& d);

  Sink sink_;
  QHash<QString, Told> told_;  // by device
};

}  // namespace hub
