#pragma once
// One processor, as every front end of a process shares it: its port and the link on
// it, the values it last reported or acknowledged, mute as far as the protocol tells
// it, the line's state and health, and the queue of changes that clients ask for.
// Widget-free (Qt Core only); the window keeps its own link, zq-ctl and zq-hub use this.
//
// The line. open() opens the port when it is closed and sends the connect; the
// processor's report of all its settings completes it (Connected). A link that is lost
// (the watchdog, a command never acknowledged, the port hung up) is Lost; with
// reconnecting on, the session waits a back-off (doubling from
// Options::firstBackOffMs up to Options::maxBackOffMs, reset by every completed
// connect), then reopens the port if it closed and connects again (Reconnecting).
// close() says goodbye with the go-offline frame and stays Offline.
//
// Values. values()[n] is the value byte of parameter n (2..35) as the processor last
// reported it or acknowledged it, -1 before anything was heard. Mute: a report of mute
// (wire code 0, value 10) means muted; an acknowledged mute toggle flips it; a full
// report (every setting of the model, ending with wire code 34) without a mute frame
// means not muted. The processor has no frame for "sound on again": mute turned off on
// its own front panel stays muted here until its next full report. A zq-hub has one
// (wire::command::HubSoundOn), taken on a hub's line only.
//
// Changes. request() queues a change; one command is in flight at a time. A later
// change of a setting replaces one still waiting for the same setting (a slider
// dragged fast sends its latest value, not every step), unless a recall, a reset or a
// download lies between the two; the one replaced ends when the later one does
// (Replaced once the processor has acknowledged it). A recall, a reset and a preset download hold
// every later change until the processor's report (or the download's last acknowledgement) has
// come. Each request ends once with finished(id, Outcome).
//
// Events. changed() tells every change of a value or of mute, with a sequence number
// (one more than the last, from 1) and its source: the processor's report, or the
// client that asked. A client that sees a gap, or that joins late, starts from
// snapshot(), whose sequence is that of the last change it holds.
//
// Time. The session runs on the link's ticks: Tick() in a test, or the quiet tick
// scheduler on the real clock after startClock(), so that an idle session sleeps.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "link/link.h"
#include "link/setting_text.h"
#include "presets/preset_format.h"
#include "session/error_codes.h"
#include "session/line_reason.h"

namespace zq::link {
class TickDriver;
}

namespace zq::session {

enum class LineState { Offline, Connecting, Connected, Lost, Reconnecting };
// What a client's recall or reset (until its report) or download (until its last
// acknowledgement) holds a connected line for, from the moment it is asked: front ends
// answer other changes "busy" meanwhile rather than let them wait unseen.
enum class Held { Nothing, Report, Download };
// The line as every front end names it: "offline" (lost too), "connecting"
// (reconnecting too), "online", and while held, "reporting" or "downloading".
QString lineStateName(LineState state, Held held = Held::Nothing);

enum class Mute { Unknown, Off, On };
// How mute is known: from the processor's mute frame, from a toggle of this session's
// that the processor acknowledged, inferred from a full report without a mute frame
// (Options::muteInReports), or not at all.
enum class MuteBasis { Unknown, Reported, ToggledHere, Inferred };
// "reported", "toggled here", "inferred from a full report", "unknown".
QString muteBasisName(MuteBasis basis);

// Why the line was lost or a connect did not complete.
enum class Problem {
  None,
  NoAnswer,       // a command was never acknowledged
  Refused,        // a command was answered, never with 0xAA
  LinkLost,       // the watchdog: the processor fell silent
  NoReport,       // the connect was acknowledged and no report followed (another model?)
  ReportEndless,  // a report asked for did not end in time on a line that was never silent
  PortClosed,     // the port hung up or could not be opened
};

// Who asked for a change: the processor itself (its report), or a client by name.
struct Source {
  bool processor = true;
  QString client;  // for a client's request
  static Source fromProcessor() { return {}; }
  static Source fromClient(const QString& name) { return {false, name}; }
};

// A change of a setting's value or of mute.
struct Change {
  uint64_t sequence = 0;
  int parameter = 0;  // a setting's number (2..35), or kMute
  int value = -1;     // its value byte; for kMute 1 muted, 0 not muted
  Source source;
};
inline constexpr int kMute = 1;  // Change::parameter of a mute change

// What a client may ask for.
struct Request {
  enum class Kind {
    Setting,       // parameter (2..35) := value byte
    MuteToggle,    // the protocol's toggle
    MuteOn,        // toggles only when not muted (made sure of first, see mute())
    MuteOff,       // toggles only when muted (made sure of first)
    Recall,        // effect mode `value` (0..4), answered by a report
    StoreMode,     // the current settings into effect mode `value`
    Reset,         // the processor's reset, answered by a report
    StoreInitial,  // the current settings as the power-on values
    Download,      // a preset: `preset` bytes, by parameter number, sent one by one
    Report,        // a report of all settings (the connect command again)
  };
  Kind kind = Kind::Setting;
  int parameter = 0;
  int value = 0;
  std::array<int, 39> preset{};  // for Download: the byte of each preset parameter
  QString client;
  // A recall or reset ends once its report has come; false ends it at the
  // acknowledgement (the queue still holds later changes until the report).
  bool untilReport = true;

  // A preset's download from its stored values (in record order).
  static Request download(const std::array<int, presets::kRecordCount>& stored,
                          const QString& client);
};

// What holds the queue now.
enum class Activity {
  Idle,         // nothing in flight
  Sending,      // a command awaits its acknowledgement
  Reporting,    // a recall or reset was acknowledged; its report is under way
  Downloading,  // a preset goes out, one value per acknowledgement
};

// How a request ended, as every front end tells it.
enum class Outcome {
  Done,       // acknowledged (and for a recall, reset or download: its report came)
  Unchanged,  // mute on/off: already so, nothing was sent
  Replaced,   // a later change of the same setting took its place, and the processor
              // has acknowledged that one
  Failed,     // never acknowledged: the command's transmissions ran out
  Offline,    // the line is not connected (or was lost before it was sent)
  Unknown,    // mute on/off while mute is not known
  Invalid,    // not a setting, or a byte the panel cannot send for it
  Busy,       // not asked: a front end refuses changes while the line is held (Held)
};
// The failure an outcome is, as every front end tells it (session/error_codes.h);
// nothing for one that is no failure (Done, Unchanged, Replaced).
const ErrorCode* errorOf(Outcome outcome);

struct Health {
  double roundTripMs = -1;  // smoothed; -1 until measured
  double roundTripDeviationMs = -1;
  int64_t commands = 0;
  int64_t retransmissions = 0;
  int64_t notAcknowledged = 0;  // answers to a command that were no acknowledgement
  int64_t framesTaken = 0;
  int64_t framesRefused = 0;  // processor frames answered 0x55
  int64_t connects = 0;       // completed
  int64_t losses = 0;
  bool networkLine = false;
};

struct Snapshot {
  uint64_t sequence = 0;  // of the last change it holds
  LineState line = LineState::Offline;
  Mute mute = Mute::Unknown;
  std::array<int, 39> values{};  // value bytes by parameter number, -1 unknown
  Health health;
  wire::Model model = wire::Model::Stereo;
};

struct Options {
  wire::Model model = wire::Model::Stereo;
  bool reconnect = true;
  int firstBackOffMs = 500;
  int maxBackOffMs = 30000;
  // The processor sends its mute frame in every full report while it is muted (the
  // virtual processor does; for a real unit this is to be confirmed), so a full
  // report without one means not muted. Without it a report never tells that the
  // sound is on, and mute on/off cannot make sure of a muted processor.
  bool muteInReports = true;
};

class Session : public QObject, public link::PanelSide {
  Q_OBJECT
 public:
  Session(platform::SerialPort& port, Options options, QObject* parent = nullptr);
  ~Session() override;

  // ---- the line ----
  // Opens the port if needed and connects; false (with lineProblem) when the port
  // cannot be opened and no reconnect will follow.
  bool open();
  // The go-offline frame (when the port is open), then Offline until open().
  void close();
  // The program ends: goodbye as close(), and nothing is written after it.
  void finish(int flushMsecs);
  LineState lineState() const { return line_; }
  Problem lastProblem() const { return problem_; }
  // Why the line is not connected (Reason::None while it is), since when, and the
  // seconds until the next connect when one is planned.
  LineReason lineReason() const;
  bool connected() const { return line_ == LineState::Connected; }

  // ---- the processor's state ----
  const std::array<int, 39>& values() const { return values_; }
  // Mute. The processor has no frame for "sound on again": mute lifted on its own
  // front panel is not seen until a report. So mute on/off makes sure first unless
  // the session knows the processor is not muted (a mute on its panel is told at
  // once): it asks for a report, then toggles only if needed, or ends Unknown when no
  // report can tell (without muteInReports).
  Mute mute() const { return mute_; }
  MuteBasis muteBasis() const { return muteBasis_; }
  // The current effect mode, 1..5, as far as the session knows it: recalled or stored
  // through it; 0 after a reset, once the line was lost (the processor may have
  // restarted) and before any. The processor does not report its mode: a recall on its
  // own front panel is not seen.
  int effectMode() const { return effectMode_; }
  // What a client's request holds the line for (see Held); Nothing while not connected.
  Held held() const;
  // When the processor was last heard (a frame or an acknowledgement); invalid before.
  QDateTime lastHeard() const { return lastHeard_; }
  Activity activity() const;
  Health health() const;
  Snapshot snapshot() const;
  uint64_t sequence() const { return sequence_; }
  wire::Model model() const { return options_.model; }

  // ---- changes ----
  // Queues a request and returns its id. It ends once, with finished(id, outcome) and
  // with `done` when one is given; that may happen before request() returns (a
  // request while not connected ends at once with Outcome::Offline).
  using Done = std::function<void(Outcome)>;
  uint64_t request(const Request& request, Done done = nullptr);
  // Requests waiting or in flight.
  int pending() const { return static_cast<int>(queue_.size()) + (inFlight_ ? 1 : 0); }

  // ---- time ----
  // One tick of the link (a test's clock).
  void Tick() { link_.Tick(); }
  // The quiet tick scheduler on the real clock; stopClock() ends it.
  void startClock();
  void stopClock();

  link::Link& link() { return link_; }
  const link::Link& link() const { return link_; }
  platform::SerialPort& port() { return port_; }

  // ---- PanelSide (the link calls these) ----
  void reportTaken(uint8_t code, uint8_t value) override;
  void reportEnded() override;
  int downloadValue(int parameter) override;
  void downloadFinished() override;
  void linkLost() override;
  void reportOverdue() override;
  void commandFailed(int parameter) override;
  void storeInitialValuesConfirmed() override {}
  void commandAcknowledged(int parameter, int value) override;
  void panelStage() override;
  int panelIdleTicks() override;
  void skipPanelIdleTicks(int n) override;

 signals:
  void changed(const zq::session::Change& change);
  void lineStateChanged(zq::session::LineState state, zq::session::Problem problem);
  void finished(uint64_t id, zq::session::Outcome outcome);
  // A frame of the processor's report was taken (every one, changed or not).
  void reportFrame(int code, int value);
  // The download sends its n-th value (1..26).
  void downloadProgress(int n);
  // A client's recall or reset was acknowledged: the processor's report follows.
  void reportUnderWay(const QString& client);
  // A report ended (wire code 34 taken), with the sequence of the last change then.
  void reportCompleted(uint64_t sequence);
  // held() changed.
  void heldChanged(zq::session::Held held);
  // effectMode() changed, by a client's request or by the processor (a lost line).
  void effectModeChanged(int mode, const zq::session::Source& source);

 private:
  struct Entry {
    uint64_t id = 0;
    Request request;
    Done done;
    // The requests it took the place of: they end when it ends.
    std::vector<Entry> replaced;
    // Mute on/off: a report asked for first is on its way, or has come.
    bool makingSure = false;
    bool madeSure = false;
  };
  // What the queue waits for before the next command goes out.
  enum class Hold { None, Report, Download };

  void setLine(LineState state, Problem problem = Problem::None);
  void setReason(Reason code, const QString& detail = {});
  Reason reasonOf(Problem problem, bool wasConnected, QString* detail) const;
  void sendConnect();
  void lose(Problem problem);
  void pump();
  void dispatch(Entry entry);
  void complete(Entry entry, Outcome outcome);
  void completeInFlight(Outcome outcome);
  void completeAll(Outcome outcome);
  void reconnect();
  void setValue(int parameter, int value, const Source& source);
  void setMute(Mute mute, MuteBasis basis, const Source& source);
  bool missingValues() const;
  void startReportRun();
  bool fullReport() const;
  static bool isBarrier(Request::Kind kind);
  bool accepting() const;
  void tellHeld();
  void setEffectMode(int mode, const Source& source);

  platform::SerialPort& port_;
  Options options_;
  link::Link link_;
  std::unique_ptr<link::TickDriver> driver_;

  LineState line_ = LineState::Offline;
  Problem problem_ = Problem::None;
  LineReason reason_;
  Reason reasonTold_ = Reason::None;  // as last told by lineStateChanged
  std::array<int, 39> values_;
  Mute mute_ = Mute::Unknown;
  MuteBasis muteBasis_ = MuteBasis::Unknown;
  int reportAsks_ = 0;  // reports asked for again since the last full one
  uint64_t sequence_ = 0;
  uint64_t nextId_ = 0;
  int64_t connects_ = 0;
  int64_t losses_ = 0;
  int effectMode_ = 0;
  Held heldTold_ = Held::Nothing;  // as last told by heldChanged
  QDateTime lastHeard_;

  std::deque<Entry> queue_;
  std::optional<Entry> inFlight_;
  Hold hold_ = Hold::None;

  // The report under way: wire codes seen since it began, and whether mute was one.
  std::array<bool, 35> runCodes_{};
  bool runMute_ = false;
  int reportFrames_ = 0;        // report frames since the connect was sent
  int64_t heardAtConnect_ = 0;  // reads the link had decoded when the connect was sent
  int downloadSent_ = 0;

  int backOffMs_ = 0;
  int reconnectTicks_ = 0;  // ticks until the next attempt; 0 = none planned
};

}  // namespace zq::session
