/*
 * Runs FcInit on a thread from construction on; wait() joins it, and later calls return at once.
 */
#include "platform/font_config_preload.h"

#include <fontconfig/fontconfig.h>

namespace platform {

FontConfigPreload::FontConfigPreload() : thread_([] { FcInit(); }) {}

void FontConfigPreload::wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace platform
