#pragma once
// A processor for a configured device: its port by address and the session on it,
// connecting (and reconnecting) by itself: a processor that is not there yet (a USB
// adapter not plugged in, a device server down) is offline until it comes.
#include <memory>

#include "hub/config.h"
#include "hub/session_processor.h"

namespace hub {

// Nothing, and the reason, for an address that is none. The line ticks on `clock`. With
// `trace`, every frame and reply byte on the line goes to it, one line each.
std::unique_ptr<SessionProcessor> openProcessor(
    const DeviceConfig& device, LineClock& clock, QString& error,
    std::function<void(const QString&)> trace = nullptr);

}  // namespace hub
