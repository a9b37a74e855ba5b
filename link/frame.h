#pragma once
// The four-byte frame that both sides of the line speak:
// 0xAA, wire code (parameter number - 1), value, check byte; the four bytes sum to
// 0xFF modulo 256.
#include <QByteArray>
#include <array>
#include <cstdint>

namespace wire {

constexpr uint8_t kFrameStart = 0xAA;
constexpr uint8_t kReplyTaken = 0xAA;
constexpr uint8_t kReplyRefused = 0x55;

// The check byte is computed on the parameter number: (86 - number - value) mod 256.
constexpr uint8_t checkByte(int parameter, int value) {
  return static_cast<uint8_t>((86 - parameter - value) & 0xFF);
}

constexpr std::array<uint8_t, 4> makeFrame(int parameter, int value) {
  return {kFrameStart, static_cast<uint8_t>(parameter - 1), static_cast<uint8_t>(value),
          checkByte(parameter, value)};
}

inline QByteArray frameBytes(int parameter, int value) {
  const auto f = makeFrame(parameter, value);
  return QByteArray(reinterpret_cast<const char*>(f.data()), 4);
}

// True when the first four bytes form a frame whose sum is 0xFF.
inline bool isWellFormed(const QByteArray& bytes) {
  if (bytes.size() < 4 || static_cast<uint8_t>(bytes[0]) != kFrameStart) return false;
  unsigned sum = 0;
  for (int i = 0; i < 4; ++i) sum += static_cast<uint8_t>(bytes[i]);
  return (sum & 0xFF) == 0xFF;
}

}  // namespace wire
