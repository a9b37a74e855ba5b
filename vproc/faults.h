#pragma once
// Faults that the virtual processor commits on request, to try the panel against a
// misbehaving line. One fault is written as one word, the same on the command line
// (--fault WORD) and on standard input (fault WORD):
//
//   silent                      answer nothing and send nothing until cleared
//   nak                         refuse (0x55) every frame from the panel until cleared
//   nak=N                       refuse only the Nth frame from now on
//   garbage=RATE                send RATE noise bytes a second between frames
//   split=GAP[,at=K]            send each frame in pieces GAP apart: every byte on its
//                               own, or the first K bytes (1..3) and then the rest
//   burst=N                     send N report frames at once, without waiting for replies
//   flood=SIZE                  send SIZE noise bytes at once (N, NK or NM)
//   late=TIME                   begin each report a command asks for TIME after its
//                               acknowledgement instead of 25 ms later
//   vanish[=WHEN][,back=TIME]   close the line (the link goes too) and open a new one
//                               at the same path TIME later (default 1s; "never")
//                               WHEN: now (default), report:N after the Nth report
//                               frame, frame:N after the Nth setting frame taken
//
// TIME and GAP are a number with the unit us, ms or s (ms when none is given), e.g.
// 500us, 0.5ms, 1, 2s. Noise bytes never include 0xAA, so noise never starts a frame
// nor reads as an acknowledgement.
#include <QString>
#include <chrono>
#include <optional>

namespace vproc {

struct Fault {
  enum class Kind { Silent, Nak, Garbage, Split, Burst, Flood, Vanish, Late };
  enum class When { Now, AfterReportFrame, AfterSettingFrame };

  Kind kind = Kind::Silent;
  // nak: the frame to refuse (0 = every frame); garbage: bytes a second; burst:
  // frames; flood: bytes; vanish: the frame after which the line goes.
  int count = 0;
  std::chrono::microseconds gap{0};  // split: between two pieces; late: before the report
  int splitAt = 0;                   // split: bytes in the first piece; 0 = every byte apart
  When when = When::Now;             // vanish
  std::optional<std::chrono::microseconds> back;  // vanish: nullopt = never comes back
};

// Limits of the numbers a fault takes.
constexpr int kMaxGarbageRate = 100000;      // bytes a second
constexpr int kMaxBurst = 1000;              // frames
constexpr int kMaxFlood = 16 * 1024 * 1024;  // bytes
constexpr std::chrono::seconds kMaxTime{3600};

// The fault written as `word`; nullopt with the reason in *error.
std::optional<Fault> parseFault(const QString& word, QString* error);
// The fault written back as a word that parseFault takes.
QString faultWord(const Fault& fault);
// The name alone ("nak", "vanish"), as `fault clear NAME` takes it.
QString faultName(Fault::Kind kind);
std::optional<Fault::Kind> faultKind(const QString& name);
// The list of faults with their syntax, for --help and the console's help.
QString faultSyntax();

}  // namespace vproc
