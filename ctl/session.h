#pragma once
// One conversation with the processor, in real time, on the panel's own link: the
// link ticks every millisecond on the event loop; each step (connect and take the
// report, one command, a command answered by a report, the bulk download, watching)
// returns when it is done or with the exit status of its failure, within a bound that
// the retransmission schedule and the watchdog give. Failures are reported on the
// console as one line.
#include <QObject>
#include <QString>
#include <array>
#include <functional>

#include "ctl/console.h"
#include "link/link.h"
#include "link/setting_text.h"
#include "presets/preset_format.h"

namespace ctl {

class Session : public zq::link::PanelSide {
 public:
  static constexpr int kAckWait = zq::link::Link::kAckWaitTicks;
  static constexpr int kLongAckWait = zq::link::Link::kLongAckWaitTicks;

  Session(platform::SerialPort& port, QString portName, wire::Model model, Console& console);

  // The value bytes the processor reported, by parameter number; -1 where none came.
  const std::array<int, 39>& values() const { return values_; }
  bool muted() const { return muted_; }

  // Connects and takes the processor's report of all its settings.
  int connect();
  // Sends one command and waits for its acknowledgement.
  int command(int parameter, int value, int firstWait = kAckWait);
  // Sends a command that the processor answers with a report (reset, recall).
  int commandWithReport(int parameter, int value, int firstWait = kAckWait);
  // The bulk download of a preset's 26 stored values, one per acknowledgement.
  int download(const std::array<int, presets::kRecordCount>& stored, const QString& label);
  // Calls `changed` with each setting (parameter number, value byte) that a report
  // changes, and with parameter 1 for a reported mute, until interrupted (kDone) or
  // the link fails.
  int watch(const std::function<void(int parameter, int value)>& changed);
  // The go-offline frame, written out; the link says nothing more after it.
  void goOffline();
  // Ctrl+C, a logout or kill: the step under way ends with kInterrupted.
  void interrupt() { interrupted_ = true; }

  // ---- PanelSide ----
  void reportTaken(uint8_t code, uint8_t value) override;
  void reportEnded() override { reportEnded_ = true; }
  int downloadValue(int parameter) override;
  void downloadFinished() override { downloadDone_ = true; }
  void linkLost() override;
  void commandFailed(int parameter) override;
  void storeInitialValuesConfirmed() override {}

 private:
  // Ticks until `done` or a failure, for at most `budgetTicks` ticks (0: no limit).
  int run(int budgetTicks, const std::function<bool()>& done);
  void fail(int status, const QString& message);

  platform::SerialPort& port_;
  QString portName_;
  wire::Model model_;
  Console& console_;
  zq::link::Link link_;

  std::array<int, 39> values_;
  bool muted_ = false;
  bool reportEnded_ = false;
  bool connecting_ = false;
  int reportFrames_ = 0;  // report frames taken since the connect was sent
  bool downloadDone_ = false;
  bool interrupted_ = false;
  int failure_ = kDone;
  std::array<int, 39> downloadValues_{};
  QString downloadLabel_;
  int downloadSent_ = 0;
  std::function<void(int, int)> watcher_;
};

}  // namespace ctl
