#pragma once
// A trace of the line: every frame and reply byte in both directions, one line each,
// with the time since the trace began, the direction, the bytes in hex and what they
// mean, in columns:
//    +12.345 ms  -> aa 19 14 28  MusicEQ100Hz = 20 (+10dB)
//    +12.901 ms  <- aa           ack
//   +212.901 ms  <- aa 00 02 53  heartbeat
// A program traces by putting a TracedPort in front of its serial port; without one
// nothing is formatted or timed, so a trace that is off costs nothing.
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <functional>

#include "link/setting_text.h"
#include "platform/forwarding_port.h"

namespace wire {

enum class Direction { Sent, Received };

// What a run of bytes read or written in one go means: the frames in it, reply bytes,
// and whatever is neither ("noise").
QString describeBytes(const QByteArray& bytes, Direction direction, Model model);
// What one well-formed frame means: "MusicVolume = 45", "SubwoofLpf = 100 (100Hz)",
// "connect (zq-5100)", "recall effect mode 3".
QString describeFrame(int code, int value, Model model);

class FrameTrace {
 public:
  using Sink = std::function<void(const QString& line)>;
  explicit FrameTrace(Sink sink, Model model = Model::Stereo);

  void setModel(Model model) { model_ = model; }
  void bytes(Direction direction, const QByteArray& bytes);
  void dropped(const QByteArray& bytes);
  // One trace line for bytes seen `nsecs` after the start.
  static QString line(qint64 nsecs, Direction direction, const QByteArray& bytes, Model model,
                      bool dropped = false);

 private:
  Sink sink_;
  Model model_;
  QElapsedTimer clock_;
};

// A serial port that passes everything to another and traces what is written and read.
class TracedPort : public platform::ForwardingPort {
 public:
  TracedPort(platform::SerialPort& port, FrameTrace& trace) : ForwardingPort(port), trace_(trace) {}

  // Bytes that arrived and are thrown away unread are traced too ("dropped").
  void discardInput() override;
  QByteArray readAll() override;
  void write(const QByteArray& bytes) override;

 private:
  FrameTrace& trace_;
};

}  // namespace wire
