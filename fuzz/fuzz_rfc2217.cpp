// The Telnet side of an rfc2217:// line, fed whatever a far side might send: it never
// crashes, reads the same however the bytes are cut into reads (the first byte picks
// the cuts), never yields more data than it was given, answers only with whole
// Telnet commands (IAC, a verb, an option; or the serial-port settings), and what it
// sends reads back as the bytes it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "netline/rfc2217_codec.h"

using platform::Rfc2217Codec;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Replies are IAC verb option triplets and IAC SB ... IAC SE blocks, nothing else.
void checkReplies(const QByteArray& replies) {
  qsizetype i = 0;
  while (i < replies.size()) {
    check(static_cast<uint8_t>(replies[i]) == Rfc2217Codec::kIac && i + 2 < replies.size());
    const auto verb = static_cast<uint8_t>(replies[i + 1]);
    if (verb == Rfc2217Codec::kSb) {
      const qsizetype end = replies.indexOf(QByteArray("\xFF\xF0", 2), i + 2);
      check(end > i);
      i = end + 2;
      continue;
    }
    check(verb >= Rfc2217Codec::kWill && verb <= Rfc2217Codec::kDont);
    i += 3;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 1) return 0;
  const unsigned cut = bytes[0] % 7 + 1;  // read length of the cut-up feed
  const QByteArray stream(reinterpret_cast<const char*>(bytes + 1),
                          static_cast<qsizetype>(size - 1));

  Rfc2217Codec whole, pieces;
  const QByteArray opening = whole.opening();
  check(pieces.opening() == opening);
  checkReplies(opening);
  QByteArray data, replies, dataInPieces, repliesInPieces;
  whole.take(stream, &data, &replies);
  for (qsizetype at = 0; at < stream.size(); at += cut)
    pieces.take(stream.mid(at, cut), &dataInPieces, &repliesInPieces);
  check(data == dataInPieces);
  check(replies == repliesInPieces);
  check(data.size() <= stream.size());
  checkReplies(replies);
  check(whole.settled() == pieces.settled());

  // What goes out reads back as the same bytes (0xFF doubled, CR NUL before binary
  // mode is agreed): two sides that have agreed nothing yet.
  const Rfc2217Codec sender;
  Rfc2217Codec receiver;
  QByteArray back, none;
  receiver.take(sender.wrap(stream), &back, &none);
  check(back == stream);
  check(none.isEmpty());
  return 0;
}
