/*
 * Builds a processor in a fixed order: port, optional tracing wrapper, session, start. Ownership
 * passes along the same chain, so the returned object owns what lies beneath it except the clock,
 * which must outlive it because the processor's destructor leaves that clock.
 */
#include "hub/processor_factory.h"

#include "hub/session_processor.h"
#include "link/trace.h"
#include "platform/port_factory.h"

namespace hub {
namespace {

// A traced line that owns the line and its trace.
class TracingPort : public wire::TracedPort {
 public:
  // The base is initialised first, so *line is read while the parameter still owns the port; the
  // move into line_ comes after.
  TracingPort(std::unique_ptr<platform::SerialPort> line, wire::FrameTrace::Sink sink,
              wire::Model model)
      : TracedPort(*line, trace_), line_(std::move(line)), trace_(std::move(sink), model) {}

 private:
  std::unique_ptr<platform::SerialPort> line_;
  wire::FrameTrace trace_;
};

}  // namespace

std::unique_ptr<SessionProcessor> openProcessor(const DeviceConfig& device, LineClock& clock,
                                                QString& error,
                                                std::function<void(const QString&)> trace) {
  std::unique_ptr<platform::SerialPort> port = platform::makePort(device.address, &error);
  if (!port) return nullptr;
  if (trace) port = std::make_unique<TracingPort>(std::move(port), std::move(trace), device.model);
  auto p = std::make_unique<SessionProcessor>(std::move(port), device.model, device.muteInReports,
                                              &clock);
  p->start();
  return p;
}

}  // namespace hub
