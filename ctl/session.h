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
  // Whether the sound is muted, once that is known: the processor reports a mute, and
  // a whole report without one means the sound is on.
  bool muted() const { return muted_; }
  bool muteKnown() const { return muteKnown_; }
  bool reportDone() const { return reportEnded_; }

  // Connects and takes the processor's report of all its settings; with `enough`,
  // only until the first frame of the report has come (which tells that the processor
  // is of this model) and `enough` holds, or the report ends.
  int connect(const std::function<bool()>& enough = {});
  // Sends one command and waits for its acknowledgement.
  int command(int parameter, int value, int firstWait = kAckWait);
  // Sends a command that the processor answers with a report (reset, recall).
  int commandWithReport(int parameter, int value, int firstWait = kAckWait);
  // The bulk download of a preset's 26 stored values, one per acknowledgement.
  int download(const std::array<int, presets::kRecordCount>& stored, const QString& label);
  // Calls `changed` with each setting (parameter number, value byte) that a report
  // changes, and with parameter 1 (value 1 muted, 0 sound on) when the mute changes,
  // until interrupted (kDone) or the link fails.
  int watch(const std::function<void(int parameter, int value)>& changed);
  // The go-offline frame, written out; the link says nothing more after it.
  void goOffline();
  // Ctrl+C, a logout or kill: the step under way ends with kInterrupted.
  void interrupt() { interrupted_ = true; }

  // ---- PanelSide ----
  void reportTaken(uint8_t code, uint8_t value) override;
  void reportEnded() override;
  int downloadValue(int parameter) override;
  void downloadFinished() override { downloadDone_ = true; }
  void linkLost() override;
  void commandFailed(int parameter) override;
  void storeInitialValuesConfirmed() override {}

 private:
  // Ticks until `done` or a failure, for at most `budgetTicks` ticks (0: no limit).
  int run(int budgetTicks, const std::function<bool()>& done);
  void fail(int status, const char* code, const QString& message);
  void endOfReport();

  platform::SerialPort& port_;
  QString portName_;
  wire::Model model_;
  Console& console_;
  zq::link::Link link_;

  std::array<int, 39> values_;
  bool muted_ = false;
  bool muteKnown_ = false;
  bool muteInReport_ = false;      // a mute reported since the last end of a report
  std::array<bool, 39> reported_;  // settings reported since the last end of a report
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
