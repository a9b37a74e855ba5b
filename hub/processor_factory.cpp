#include "hub/processor_factory.h"

namespace hub {
namespace {
// Until the session is in: a processor that never connects.
class OfflineProcessor : public Processor {
 public:
  LineState lineState() const override { return LineState::Offline; }
  Values values() const override {
    Values v;
    v.fill(-1);
    return v;
  }
  std::optional<bool> muted() const override { return std::nullopt; }
  int effectMode() const override { return 0; }
  LineHealth health() const override { return {}; }
  QDateTime lastHeard() const override { return {}; }
  quint64 sequence() const override { return 0; }
  int busyMsecs() const override { return 0; }
  void set(int, int, const QString&, Done done) override { later(done); }
  void setMute(bool, const QString&, Done done) override { later(done); }
  void recallEffectMode(int, const QString&, Done done) override { later(done); }
  void storeEffectMode(int, const QString&, Done done) override { later(done); }
  void reset(const QString&, Done done) override { later(done); }
  void storeInitialValues(const QString&, Done done) override { later(done); }
  void download(const std::array<int, presets::kRecordCount>&, const QString&, Done done) override {
    later(done);
  }
  void finish() override {}

 private:
  void later(Done done) {
    QMetaObject::invokeMethod(
        this, [done] { done(Outcome::Offline); }, Qt::QueuedConnection);
  }
};
}  // namespace

std::unique_ptr<Processor> openProcessor(const DeviceConfig&) {
  return std::make_unique<OfflineProcessor>();
}

}  // namespace hub
