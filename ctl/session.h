#pragma once
// One conversation with the processor, in real time: a thin layer over the processor
// session (session/session.h), which owns the link and runs it on the quiet tick
// scheduler, so that zq-ctl sleeps while nothing happens on the line. Each step
// (connect and take the report, one command, a command answered by a report, the
// bulk download, watching) returns when it is done or with the exit status of its
// failure, within a bound that the retransmission schedule and the watchdog give (on
// a network line, as the link stretches them). Failures are reported on the console
// as one line.
#include <QString>
#include <array>
#include <functional>

#include "ctl/console.h"
#include "link/link.h"
#include "link/setting_text.h"
#include "presets/preset_format.h"
#include "session/session.h"

class QEventLoop;

namespace ctl {

class Session {
 public:
  static constexpr int kAckWait = zq::link::Link::kAckWaitTicks;
  static constexpr int kLongAckWait = zq::link::Link::kLongAckWaitTicks;

  Session(platform::SerialPort& port, QString portName, wire::Model model, Console& console);

  // The value bytes the processor reported, by parameter number; -1 where none came.
  const std::array<int, 39>& values() const { return session_.values(); }
  // Whether the sound is muted, once that is known: the processor reports a mute, and
  // a whole report without one means the sound is on.
  bool muted() const { return session_.mute() == zq::session::Mute::On; }
  bool muteKnown() const { return session_.mute() != zq::session::Mute::Unknown; }
  // How: "reported", "toggled here", "inferred from a full report", "unknown".
  QString muteBasis() const { return zq::session::muteBasisName(session_.muteBasis()); }
  bool reportDone() const { return session_.connected(); }

  // Connects and takes the processor's report of all its settings, to its end.
  int connect();
  // Sends one command and waits for its acknowledgement (a reset's and a recall's
  // report is not awaited). The session gives each command its own first wait (200
  // ticks for a reset and store-as-initial-values).
  int command(int parameter, int value);
  // Sends a command that the processor answers with a report (reset, recall) and
  // waits for the report.
  int commandWithReport(int parameter, int value);
  // The bulk download of a preset's 26 stored values, one per acknowledgement.
  int download(const std::array<int, presets::kRecordCount>& stored, const QString& label);
  // Calls `changed` with each setting (parameter number, value byte) that a report
  // changes, and with parameter 1 (value 1 muted, 0 sound on) when the mute changes,
  // until interrupted (kDone) or the link fails.
  int watch(const std::function<void(int parameter, int value)>& changed);
  // The go-offline frame, written out; the link says nothing more after it.
  void goOffline();
  // Ctrl+C, a logout or kill: the step under way ends with kInterrupted.
  void interrupt();

 private:
  // Runs the event loop until `done` or a failure, at most `budgetMsecs` (0: no limit).
  int run(int budgetMsecs, const std::function<bool()>& done);
  int ask(const zq::session::Request& request, bool report);
  void fail(int status, const char* code, const QString& message);
  void refused();
  void lineChanged(zq::session::LineState state, zq::session::Problem problem);
  // How long a command's transmissions and a report of all settings may take.
  int commandMsecs(int firstWait) const;
  int reportMsecs() const;

  QString portName_;
  wire::Model model_;
  Console& console_;
  zq::session::Session session_;

  QEventLoop* loop_ = nullptr;
  bool interrupted_ = false;
  int failure_ = kDone;
  int askedParameter_ = 0;  // the command asked for, for a refusal's message
  int askedValue_ = 0;
};

}  // namespace ctl
