// The same script (fuzz/link_script.h) twice: every tick run one by one, and on the
// quiet scheduler as the panel's timer drives it, hold-ups included. Both must write
// the same bytes at the same ticks and tell the window the same things at the same
// ticks; the link's own checks hold in both.
#include <cstdio>

#include "link_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run plain(data, size, Timing::Plain);
  plain.play();
  Run quiet(data, size, Timing::Quiet);
  quiet.play();
  const QStringList& a = plain.log();
  const QStringList& b = quiet.log();
  if (a == b) return 0;
  qsizetype i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  std::fprintf(stderr, "\nevery tick: %s\nquiet:      %s\n",
               i < a.size() ? qPrintable(a[i]) : "(nothing more)",
               i < b.size() ? qPrintable(b[i]) : "(nothing more)");
  finding("the quiet scheduler wrote or told otherwise than every tick", 0);
}
