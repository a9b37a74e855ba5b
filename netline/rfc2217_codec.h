#pragma once
// Telnet with the serial-port option (RFC 854, 856, 858, 2217), as a network port
// speaks it to a device server: the bytes of the line travel as Telnet data (0xFF
// doubled), and the far side's serial line is set to the panel's fixed settings
// (115200 baud, 8 data bits, no parity, 1 stop bit, no flow control) once it agrees
// to the option. Plain bytes in, plain bytes out: the socket is the caller's.
#include <QByteArray>
#include <array>

namespace platform {

class Rfc2217Codec {
 public:
  // What the client says first: binary both ways, no go-ahead, and that it will
  // control the serial port.
  QByteArray opening();
  // Takes bytes from the far side: the line's data is appended to *data, answers to
  // the far side's negotiation (and the line settings, once it agrees to the option)
  // to *replies.
  void take(const QByteArray& raw, QByteArray* data, QByteArray* replies);
  // The line's bytes as Telnet data.
  QByteArray wrap(const QByteArray& data) const;
  // The far side has answered the serial-port option (agreed, with the settings
  // sent, or refused): from now on data can go out.
  bool settled() const { return us_[kComPort] == State::Yes || us_[kComPort] == State::No; }
  bool comPortAgreed() const { return us_[kComPort] == State::Yes; }

  static constexpr quint8 kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                          kSe = 240;
  static constexpr quint8 kBinary = 0, kSuppressGoAhead = 3, kComPort = 44;
  static constexpr quint32 kBaud = 115200;

 private:
  enum class State : quint8 { No, WantYes, Yes };
  enum class Input : quint8 { Data, Iac, Option, Sub, SubIac, AfterCr };

  void option(quint8 verb, quint8 code, QByteArray* replies);
  QByteArray settings() const;
  static bool weOffer(quint8 code);
  static bool weAccept(quint8 code);

  std::array<State, 256> us_{};   // options this side performs (WILL / WONT)
  std::array<State, 256> him_{};  // options the far side performs (DO / DONT)
  Input input_ = Input::Data;
  quint8 verb_ = 0;
};

}  // namespace platform
