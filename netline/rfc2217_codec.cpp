#include "netline/rfc2217_codec.h"

namespace platform {
namespace {

constexpr quint8 kCr = 0x0D, kNul = 0x00;
// Serial-port option commands, client to server (RFC 2217).
constexpr quint8 kSetBaudRate = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4,
                 kSetControl = 5;
constexpr quint8 kParityNone = 1, kOneStopBit = 1, kNoFlowControl = 1;

void say(QByteArray* out, quint8 verb, quint8 code) {
  out->append(static_cast<char>(Rfc2217Codec::kIac));
  out->append(static_cast<char>(verb));
  out->append(static_cast<char>(code));
}

// One serial-port subnegotiation; a 0xFF in its value is doubled like data.
QByteArray comPortCommand(quint8 command, const QByteArray& value) {
  QByteArray out;
  out.append(static_cast<char>(Rfc2217Codec::kIac));
  out.append(static_cast<char>(Rfc2217Codec::kSb));
  out.append(static_cast<char>(Rfc2217Codec::kComPort));
  out.append(static_cast<char>(command));
  for (const char c : value) {
    out.append(c);
    if (static_cast<quint8>(c) == Rfc2217Codec::kIac) out.append(c);
  }
  out.append(static_cast<char>(Rfc2217Codec::kIac));
  out.append(static_cast<char>(Rfc2217Codec::kSe));
  return out;
}

QByteArray oneByte(quint8 value) { return QByteArray(1, static_cast<char>(value)); }

}  // namespace

bool Rfc2217Codec::weOffer(quint8 code) {
  return code == kBinary || code == kSuppressGoAhead || code == kComPort;
}

bool Rfc2217Codec::weAccept(quint8 code) { return code == kBinary || code == kSuppressGoAhead; }

QByteArray Rfc2217Codec::opening() {
  QByteArray out;
  for (const quint8 code : {kBinary, kSuppressGoAhead, kComPort}) {
    us_[code] = State::WantYes;
    say(&out, kWill, code);
  }
  for (const quint8 code : {kBinary, kSuppressGoAhead}) {
    him_[code] = State::WantYes;
    say(&out, kDo, code);
  }
  return out;
}

QByteArray Rfc2217Codec::settings() const {
  const quint32 baud = kBaud;
  QByteArray rate;
  for (int shift = 24; shift >= 0; shift -= 8)
    rate.append(static_cast<char>((baud >> shift) & 0xFF));
  return comPortCommand(kSetBaudRate, rate) + comPortCommand(kSetDataSize, oneByte(8)) +
         comPortCommand(kSetParity, oneByte(kParityNone)) +
         comPortCommand(kSetStopSize, oneByte(kOneStopBit)) +
         comPortCommand(kSetControl, oneByte(kNoFlowControl));
}

// One WILL/WONT/DO/DONT from the far side. Only a change of state is answered, so
// that two sides never echo each other's answers back and forth (RFC 1143).
void Rfc2217Codec::option(quint8 verb, quint8 code, QByteArray* replies) {
  const bool forUs = verb == kDo || verb == kDont;  // DO/DONT ask this side to act
  State& state = forUs ? us_[code] : him_[code];
  const bool yes = verb == kDo || verb == kWill;
  const quint8 agree = forUs ? kWill : kDo, refuse = forUs ? kWont : kDont;
  const State before = state;
  if (yes) {
    if (state == State::No) {
      if (forUs ? weOffer(code) : weAccept(code)) {
        state = State::Yes;
        say(replies, agree, code);
      } else {
        say(replies, refuse, code);
      }
    } else {
      state = State::Yes;  // WantYes: the answer to our request; Yes: nothing changes
    }
  } else {
    if (state == State::Yes) say(replies, refuse, code);
    state = State::No;
  }
  // The far side takes the serial-port option: set its line.
  if (code == kComPort && forUs && before != State::Yes && state == State::Yes)
    replies->append(settings());
}

void Rfc2217Codec::take(const QByteArray& raw, QByteArray* data, QByteArray* replies) {
  for (const char c : raw) {
    const auto byte = static_cast<quint8>(c);
    switch (input_) {
      case Input::AfterCr:
        // Without binary mode a CR travels as CR NUL: the NUL is no data.
        input_ = Input::Data;
        if (byte == kNul) break;
        [[fallthrough]];
      case Input::Data:
        if (byte == kIac) {
          input_ = Input::Iac;
        } else {
          data->append(c);
          if (byte == kCr && him_[kBinary] != State::Yes) input_ = Input::AfterCr;
        }
        break;
      case Input::Iac:
        if (byte == kIac) {
          data->append(c);
          input_ = Input::Data;
        } else if (byte >= kWill && byte <= kDont) {
          verb_ = byte;
          input_ = Input::Option;
        } else if (byte == kSb) {
          input_ = Input::Sub;
        } else {
          input_ = Input::Data;  // NOP, go-ahead, break...: nothing for the line
        }
        break;
      case Input::Option:
        option(verb_, byte, replies);
        input_ = Input::Data;
        break;
      case Input::Sub:
        // The server's answers and notifications (line and modem state) are read
        // past: the panel's line has no use for them.
        if (byte == kIac) input_ = Input::SubIac;
        break;
      case Input::SubIac:
        input_ = byte == kSe ? Input::Data : Input::Sub;  // IAC IAC is a 0xFF inside
        break;
    }
  }
}

QByteArray Rfc2217Codec::wrap(const QByteArray& data) const {
  QByteArray out;
  out.reserve(data.size() + 4);
  const bool binary = us_[kBinary] == State::Yes;
  for (const char c : data) {
    out.append(c);
    const auto byte = static_cast<quint8>(c);
    if (byte == kIac)
      out.append(c);
    else if (byte == kCr && !binary)
      out.append(static_cast<char>(kNul));
  }
  return out;
}

}  // namespace platform
