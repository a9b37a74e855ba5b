/*
 * Holds one connection at a time, prints what changes on it and, with reconnecting enabled, opens
 * a new one after a failure. Known outlives the connections: the callback keeps it current while
 * the link is up, so that the report after a reconnect can be compared with it. stopWatching acts
 * through the file-level variables, ending whichever wait is under way, the session's or the
 * pause's.
 */
#include "ctl/watch.h"

#include <QEventLoop>
#include <QTimer>

#include "ctl/connection.h"
#include "ctl/watch_lines.h"
#include "link/catalogue.h"
#include "link/parameters.h"

namespace ctl {
namespace {

// How long a watch waits before it connects again after losing the link.
constexpr int kReconnectMsecs = 1000;

Session* watched = nullptr;
bool stopped = false;
QEventLoop* pausing = nullptr;

// What the watch last knew of the processor, to tell only what changed.
struct Known {
  std::array<int, 39> values;
  bool muteKnown = false;
  bool muted = false;
  Known() { values.fill(-1); }
};

void pause(int msecs) {
  QEventLoop loop;
  pausing = &loop;
  QTimer::singleShot(msecs, &loop, &QEventLoop::quit);
  // Quitting a loop that is not yet running has no effect, so a stop that came earlier is caught
  // by the flag instead of waiting out the pause.
  if (!stopped) loop.exec();
  pausing = nullptr;
}

}  // namespace

void stopWatching() {
  stopped = true;
  if (watched) watched->interrupt();
  if (pausing) pausing->quit();
}

int watch(const Options& o, Console& console) {
  WatchLines print(o, console);
  Known known;
  bool connectedBefore = false;
  bool retrying = false;  // a failure while reconnecting is told once
  int status = kDone;
  for (;;) {
    console.setSilent(retrying);
    std::unique_ptr<Connection> c = openConnection(o, console, &status);
    if (c) {
      Session& s = *c->session;
      watched = &s;
      status = s.connect();
      if (status == kDone) {
        console.setSilent(false);
        if (connectedBefore) {
          console.note(console.text(texts::kReconnected).arg(c->opened.name));
          print.link(true, nullptr);
          for (const wire::Parameter& p : wire::catalogue()) {
            const int v = s.values()[p.number];
            // With 30 known, a report of 35 is printed and one of 30 is not; -1 means that no
            // value came.
            if (wire::isSetting(p) && v >= 0 && v != known.values[p.number])
              print.setting(QStringLiteral("reconnect"), p.number, v);
          }
          if (s.muteKnown() && (!known.muteKnown || known.muted != s.muted()))
            print.mute(QStringLiteral("reconnect"), s.muted());
        }
        connectedBefore = true;
        retrying = false;
        known.values = s.values();
        known.muteKnown = s.muteKnown();
        known.muted = s.muted();
        status = s.watch([&](int parameter, int value) {
          if (parameter == wire::param::SystemCommand) {
            known.muteKnown = true;
            known.muted = value != 0;
            print.mute(QStringLiteral("processor"), value != 0);
          } else {
            known.values[parameter] = value;
            print.setting(QStringLiteral("processor"), parameter, value);
          }
        });
      }
      s.goOffline();
      // Must be cleared before c is destroyed at the end of this pass, or stopWatching would call
      // a session that is gone.
      watched = nullptr;
    }
    if (stopped || status == kDone || status == kInterrupted || status == kUsage || !o.reconnect)
      break;
    if (!retrying) {
      // The failure has to be printed before forgetFailure drops it.
      print.link(false, console.firstFailure());
      console.forgetFailure();
      console.note(console.text(texts::kReconnecting).arg(kReconnectMsecs / 1000));
    }
    retrying = true;
    pause(kReconnectMsecs);
    if (stopped) break;
  }
  console.setSilent(false);
  // A stop during the pause leaves the last failure in status, yet it counts as a normal end.
  if (stopped && status != kInterrupted) return kDone;
  if (status == kInterrupted)
    console.error(errors::kInterrupted.code, console.text(texts::kInterrupted));
  return status;
}

}  // namespace ctl
