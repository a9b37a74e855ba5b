/*
 * Turns each processor's line state into a few journal messages for the operator. Both signals of
 * a processor lead to update(), which compares its present reason with what was last told for that
 * device and writes to the sink only on a difference. The panel sessions a LineServer announces go
 * to the same sink, without touching that memory.
 */
#include "hub/line_log.h"

namespace hub {

LineLog::LineLog(const QList<DeviceEntry>& devices, Sink sink, QObject* parent)
    : QObject(parent), sink_(std::move(sink)) {
  for (const DeviceEntry& d : devices) {
    told_.insert(d.config.id, {});
    // The entry is captured by copy, so the slot does not depend on the caller's list; one change
    // may raise both signals, and the second update() finds nothing new.
    auto changed = [this, d] { update(d); };
    connect(d.processor, &Processor::lineStateChanged, this, changed);
    connect(d.processor, &Processor::reasonChanged, this, changed);
    update(d);  // a line that failed before the log began
  }
}

void LineLog::update(const DeviceEntry& d) {
  using zq::session::Reason;
  Told& t = told_[d.config.id];
  const Processor& p = *d.processor;
  const QString& id = d.config.id;
  const zq::session::LineReason r = p.reason();
  if (r.code == Reason::None) {
    if (t.online) return;
    if (t.everOnline)
      sink_(Priority::Notice,
            QStringLiteral("%1: back online on %2 (offline since %3)")
                .arg(id, d.config.address, t.since.toUTC().toString(Qt::ISODate)));
    else
      sink_(Priority::Notice, QStringLiteral("%1: online on %2").arg(id, d.config.address));
    // Online stays true while a reconnect is under way, so None, Connecting, None writes nothing.
    t.online = t.everOnline = true;
    t.reason = Reason::None;
    return;
  }
  // A connect under way tells nothing new; a reason is told once, not at each retry.
  if (r.code == Reason::Connecting || (r.code == t.reason && !t.online)) return;
  if (t.online) t.since = r.since;
  // A new reason within the same outage keeps the first time: offline at 10:00 for one reason and
  // at 10:05 for another, the return still says since 10:00.
  if (!t.since.isValid()) t.since = r.since;
  t.online = false;
  t.reason = r.code;
  zq::session::LineReason told = r;
  told.retryInSeconds = -1;  // the back-off changes at each try; the journal has the times
  sink_(Priority::Warning,
        QStringLiteral("%1: offline (%2): %3")
            .arg(id, zq::session::reasonCode(r.code), zq::session::reasonMessage(told, false)));
}

// Call it once per server: a second call connects again, and each session would be told twice.
void LineLog::watchPanels(const LineServer& panels) {
  connect(&panels, &LineServer::panelOpened, this,
          [this](const QString& device, const QString& who) {
            sink_(Priority::Notice,
                  QStringLiteral("%1: a panel at %2 opened a session").arg(device, who));
          });
  connect(&panels, &LineServer::panelClosed, this,
          [this](const QString& device, const QString& who) {
            sink_(Priority::Notice,
                  QStringLiteral("%1: the panel at %2 closed its session").arg(device, who));
          });
}

}  // namespace hub
