// The link on an arbitrary script (fuzz/link_script.h): the link's rules checked at
// every write and tick, the long silences on the quiet scheduler.
#include "link_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run(data, size).play();
  return 0;
}
