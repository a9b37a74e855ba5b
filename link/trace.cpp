/*
 * Turns the bytes that pass a port into readable trace lines. TracedPort hands each read or write
 * to FrameTrace, which stamps it with the time elapsed since its construction, has describeBytes
 * split it into frames, reply bytes and noise, and passes the finished line to the sink. Each run
 * is decoded on its own: nothing is carried over from one call to the next, so a frame that
 * arrives in two reads is not joined.
 */
#include "link/trace.h"

#include <QStringList>

#include "link/catalogue.h"
#include "link/frame.h"
#include "link/parameters.h"

namespace wire {
namespace {

QString systemCommand(int value) {
  switch (value) {
    case command::GoOffline:
      return QStringLiteral("go offline");
    case command::ConnectFiveChannel:
      return QStringLiteral("connect (%1)").arg(modelName(Model::FiveChannel));
    case command::ConnectStereo:
      return QStringLiteral("connect (%1)").arg(modelName(Model::Stereo));
    case command::MuteToggle:
      return QStringLiteral("mute");
    case command::Reset:
      return QStringLiteral("reset");
    default:
      return QStringLiteral("system command = %1").arg(value);
  }
}

// The system command as the processor sends it: its report of a mute, and the frame it
// sends while idle to keep the panel's watchdog alive (the connect's value).
QString receivedSystemFrame(int value) {
  switch (value) {
    case command::MuteToggle:
      return QStringLiteral("muted");
    case command::ConnectFiveChannel:
    case command::ConnectStereo:
      return QStringLiteral("heartbeat");
    default:
      return systemCommand(value);
  }
}

// The same byte reads differently by direction, hence the parameter. An empty result means the
// byte is no reply, and describeBytes relies on that to count it as noise.
QString replyByte(uint8_t byte, Direction direction) {
  if (byte == kReplyTaken)
    return direction == Direction::Received ? QStringLiteral("ack") : QStringLiteral("taken");
  if (byte == kReplyRefused) return QStringLiteral("refused");
  return {};
}

}  // namespace

QString describeFrame(int code, int value, Model model) {
  const Parameter* p = byWireCode(code);
  if (!p) return QStringLiteral("code %1 = %2").arg(code).arg(value);
  switch (p->number) {
    case param::SystemCommand:
      return systemCommand(value);
    case param::EffectModeRecall:
      // The value byte counts from 0 and the text from 1: value 2 gives "recall effect mode 3".
      return QStringLiteral("recall effect mode %1").arg(value + 1);
    case param::EffectModeStore:
      return QStringLiteral("store effect mode %1").arg(value + 1);
    case param::StoreInitialValues:
      return QStringLiteral("store as initial values");
    default:
      break;
  }
  const QString text = valueText(*p, value, model);
  QString meaning = QStringLiteral("%1 = %2").arg(settingName(*p)).arg(value);
  // The text is added only when it says more than the number: 100 shown as "100Hz" gives "= 100
  // (100Hz)", while 45 shown as "45" stays "= 45".
  if (text != QString::number(value)) meaning += QStringLiteral(" (%1)").arg(text);
  return meaning;
}

QString describeBytes(const QByteArray& bytes, Direction direction, Model model) {
  QStringList parts;
  int noise = 0;
  // Noise bytes are only counted until something recognised follows or the run ends, so three in a
  // row become one "noise (3 bytes)" entry in its proper place.
  const auto endNoise = [&] {
    if (noise)
      parts << (noise == 1 ? QStringLiteral("noise")
                           : QStringLiteral("noise (%1 bytes)").arg(noise));
    noise = 0;
  };
  for (qsizetype i = 0; i < bytes.size();) {
    const QByteArray rest = bytes.mid(i, 4);
    // Made unsigned because char may be signed, and bytes from 0x80 up would then be negative.
    const auto b = static_cast<uint8_t>(bytes[i]);
    // Whole frames are tried before single reply bytes; otherwise a frame whose first byte equals
    // a reply byte would be taken apart.
    if (isWellFormed(rest)) {
      endNoise();
      const auto code = static_cast<uint8_t>(rest[1]), value = static_cast<uint8_t>(rest[2]);
      parts << (direction == Direction::Received && code == codeOf(param::SystemCommand)
                    ? receivedSystemFrame(value)
                    : describeFrame(code, value, model));
      i += 4;
    } else if (i == 0 && bytes.size() == 4 && b == kFrameStart) {
      // Applies only when the run is exactly four bytes, so no noise can be pending here.
      parts << QStringLiteral("bad check byte");
      i += 4;
    } else if (const QString reply = replyByte(b, direction); !reply.isEmpty()) {
      endNoise();
      parts << reply;
      ++i;
    } else {
      ++noise;
      ++i;
    }
  }
  endNoise();
  return parts.join(QStringLiteral("; "));
}

FrameTrace::FrameTrace(Sink sink, Model model) : sink_(std::move(sink)), model_(model) {
  clock_.start();
}

QString FrameTrace::line(qint64 nsecs, Direction direction, const QByteArray& bytes, Model model,
                         bool dropped) {
  QString meaning = describeBytes(bytes, direction, model);
  if (dropped) meaning = QStringLiteral("dropped unread: ") + meaning;
  // In columns: the time right-aligned, the bytes as wide as a frame's.
  constexpr int kTimeWidth = 10;   // "+99999.999"
  constexpr int kBytesWidth = 11;  // "aa 19 14 28"
  // The widths are minimums: a longer time or run pushes the columns right and is not cut. The
  // meaning goes in last, so a percent sign in it is never taken for a placeholder.
  return QStringLiteral("%1 ms  %2 %3  %4")
      .arg(QLatin1Char('+') + QString::number(double(nsecs) / 1e6, 'f', 3), kTimeWidth)
      .arg(direction == Direction::Sent ? QStringLiteral("->") : QStringLiteral("<-"))
      .arg(QString::fromLatin1(bytes.toHex(' ')), -kBytesWidth)
      .arg(meaning);
}

void FrameTrace::bytes(Direction direction, const QByteArray& data) {
  if (!data.isEmpty()) sink_(line(clock_.nsecsElapsed(), direction, data, model_));
}

void FrameTrace::dropped(const QByteArray& data) {
  if (!data.isEmpty()) sink_(line(clock_.nsecsElapsed(), Direction::Received, data, model_, true));
}

QByteArray TracedPort::readAll() {
  QByteArray data = port_.readAll();
  trace_.bytes(Direction::Received, data);
  return data;
}

void TracedPort::write(const QByteArray& data) {
  // Traced before the write, so this line precedes that of any answer.
  trace_.bytes(Direction::Sent, data);
  port_.write(data);
}

// Reads from the inner port directly, so that the bytes are traced once, as dropped, and not also
// as received.
void TracedPort::discardInput() {
  // Reading what waits first and then emptying the buffers drops the same bytes.
  if (port_.inBufferCount() > 0) trace_.dropped(port_.readAll());
  port_.discardInput();
}

}  // namespace wire
