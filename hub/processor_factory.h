#pragma once
// A processor for a configured device: its port by address and the session on it,
// connecting (and reconnecting) by itself.
#include <memory>

#include "hub/config.h"
#include "hub/processor.h"

namespace hub {

std::unique_ptr<Processor> openProcessor(const DeviceConfig& device);

}  // namespace hub
