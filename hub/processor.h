#pragma once
// One processor as the hub's front ends see it: the values it last reported or
// acknowledged, its line, and the requests the API and the event stream make of it.
// The processor session implements it; the hub's tests use a small fake. Every request
// ends by calling its `done` exactly once, on the event loop, never from inside the call.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <optional>

#include "presets/preset_format.h"
#include "session/line_reason.h"
#include "session/session.h"

namespace hub {

// The processor session's own words for the line, what holds it and how a request
// ended: the hub tells them as they are.
using zq::session::Held;
using zq::session::LineState;
using zq::session::Outcome;

// A report of all settings or a download takes well under this on a local line.
inline constexpr int kHoldMsecs = 1000;

struct LineHealth {
  int roundTripMicros = -1;  // the last acknowledgement's round trip, -1 before one
  qint64 retransmissions = 0;
  qint64 refusals = 0;  // frames the hub's side refused (0x55)
};

class Processor : public QObject {
  Q_OBJECT
 public:
  using Done = std::function<void(Outcome)>;
  using Values = std::array<int, 39>;  // value bytes by parameter number, -1 = not known

  using QObject::QObject;

  virtual LineState lineState() const = 0;
  // What a recall, reset or download holds the line for (Nothing while not connected).
  virtual Held held() const = 0;
  // "offline", "connecting", "online", "reporting", "downloading".
  QString lineName() const { return zq::session::lineStateName(lineState(), held()); }
  bool online() const { return lineState() == LineState::Connected; }
  // Online, and not held: a change is asked of the processor now.
  bool takesChanges() const { return online() && held() == Held::Nothing; }
  // Why the line is not online (Reason::None while it is).
  virtual zq::session::LineReason reason() const { return {}; }
  virtual Values values() const = 0;
  virtual std::optional<bool> muted() const = 0;  // nothing until the protocol tells
  // How mute is known: "reported", "toggled here", "inferred from a full report",
  // "unknown".
  virtual QString muteKnown() const {
    return muted() ? QStringLiteral("reported") : QStringLiteral("unknown");
  }
  virtual int effectMode() const = 0;  // the current mode 1..5 (recalled or stored), 0 none
  virtual LineHealth health() const = 0;
  virtual QDateTime lastHeard() const = 0;  // invalid before the first frame
  // The number of the last change event; a client that sees a gap takes a snapshot.
  virtual quint64 sequence() const = 0;
  // How long a report or download will still hold the line, for Retry-After.
  virtual int busyMsecs() const = 0;
  // The value byte of the latest change asked for `parameter`: after a change answered
  // Replaced, the one that went in its place.
  virtual int requestedValue(int parameter) const { return values()[parameter]; }

  // `source` names who asked ("http 127.0.0.1", "ws 3"); it comes back with the change.
  virtual void set(int parameter, int valueByte, const QString& source, Done done) = 0;
  virtual void setMute(bool on, const QString& source, Done done) = 0;
  virtual void recallEffectMode(int mode, const QString& source, Done done) = 0;
  virtual void storeEffectMode(int mode, const QString& source, Done done) = 0;
  virtual void reset(const QString& source, Done done) = 0;
  virtual void storeInitialValues(const QString& source, Done done) = 0;
  // The preset's 26 stored values, in record order.
  virtual void download(const std::array<int, presets::kRecordCount>& stored, const QString& source,
                        Done done) = 0;
  // The hub ends: the go-offline frame goes out, and the line is closed.
  virtual void finish() = 0;

 signals:
  // A setting's value changed (parameter 1: mute, value 1 on, 0 off).
  void changed(int parameter, int valueByte, const QString& source, quint64 sequence);
  // lineName() changed.
  void lineStateChanged();
  // The reason changed while the line's state stayed (a reconnect failing otherwise).
  void reasonChanged();
  // The current effect mode changed (1..5, 0 for none known): a recall or a store, a
  // reset, a line lost (the processor may have restarted). The processor does not report its mode:
  // a recall on its own front panel is not seen. `sequence` is the device's, unchanged by this
  // event.
  void effectModeChanged(int mode, const QString& source, quint64 sequence);
  // A recall or reset of `source` was acknowledged by the processor; its report follows.
  void reportUnderWay(const QString& source);
  void reportEnded(quint64 sequence);
  void downloadEnded(quint64 sequence);
  // A frame or an acknowledgement came: lastHeard() and health() may have moved.
  void heard();
};

}  // namespace hub
