// The link supervisor: one tick of the 1 ms timer watches the link, collects what the
// processor sent, retransmits or gives up on the command in flight, blinks SaveMode
// and steps the bulk download that follows loading a preset while connected.
#include <QTimer>
#include <array>

#include "app/form1.h"
#include "link/catalogue.h"
#include "link/frame.h"
#include "ui/texts.h"

namespace {

// The parameters the bulk download sends, one per acknowledgement, in this order.
// It never sends the volumes, the music input, the two limits or the commands.
constexpr std::array<uint8_t, 26> kDownloadOrder{8,  9,  7,  11, 12, 13, 15, 16, 17,
                                                 19, 20, 21, 22, 23, 24, 25, 26, 27,
                                                 28, 29, 30, 31, 32, 33, 34, 35};

constexpr int kWatchdogTicks = 500;
constexpr int kBlinkToggleTicks = 50;

// Holds the tick while it runs: a message box opened by the tick must not let a
// nested tick run the same failure path again.
class TickGuard {
 public:
  explicit TickGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~TickGuard() { flag_ = false; }
  TickGuard(const TickGuard&) = delete;
  TickGuard& operator=(const TickGuard&) = delete;

 private:
  bool& flag_;
};

}  // namespace

void Form1::Tick() {
  if (inTick_ || ending_) return;
  TickGuard guard(inTick_);

  // 1. Watchdog: it runs before reception, so a reception at the last tick is too late.
  if (LinkWatchdogTicks != 0) {
    --LinkWatchdogTicks;
    if (LinkWatchdogTicks == 0) {
      DisplayOffline();
      // Exit may have begun while the message was up: then nothing more happens.
      if (ending_) return;
      OffLineStatus();
    }
  }

  // 2. Reception.
  if (MSComm1.inBufferCount() != 0) {
    // Any reception keeps an armed watchdog alive; a disarmed one stays off.
    if (LinkWatchdogTicks != 0) LinkWatchdogTicks = kWatchdogTicks;
    if (CommandInFlight()) {
      // Everything that arrives while a command is in flight answers it; a first byte
      // 0xAA is the acknowledgement, anything else is dropped.
      RxData = MSComm1.readAll();
      if (!RxData.isEmpty() && static_cast<uint8_t>(RxData[0]) == wire::kFrameStart) {
        const bool storedInitialValues = TxParam == 38;
        const bool connectAcknowledged = TxParam == 1 && TxValue == ModelVariant;
        ClearCommand();
        // From the connect's acknowledgement on, the link is watched as if connected:
        // a device that never sends its report, or a line that vanishes during it,
        // ends the attempt instead of leaving the panel connecting for ever.
        if (connectAcknowledged && LinkWatchdogTicks == 0) LinkWatchdogTicks = kWatchdogTicks;
        // Storing the power-on values is confirmed only once the processor has it.
        // The box is informational: it opens from the event loop, not inside the
        // tick, so that the link stays supervised while the user reads it.
        if (storedInitialValues)
          QTimer::singleShot(0, this,
                             [this] { ShowMessage(ui::texts::kSaveInitDone.in(IsChinese())); });
      }
    } else {
      // A processor frame: decoded once the count has stayed the same for two ticks.
      const int count = MSComm1.inBufferCount();
      if (count == RxLastCount) {
        ++RxStableTicks;
        if (RxStableTicks == 2) {
          RxLastCount = static_cast<int16_t>(count);
          ReadComData();
        }
      } else {
        RxLastCount = static_cast<int16_t>(count);
        RxStableTicks = 0;
      }
    }
  }

  // 3. Wait countdown.
  if (TxWaitTicks != 0) --TxWaitTicks;

  // 4. Retransmission, or giving up once the ten transmissions are used.
  if (TxParam != 0 && TxWaitTicks == 0 && TxRetries != 0) {
    if (TxRetries > 1) {
      SendComFrame();
      --TxRetries;
    } else if (TxParam == 38) {
      // The power-on values were not stored: say so, but the link itself may still be
      // fine, so the panel stays connected and nothing is left waiting.
      ClearCommand();
      DisplayError();
      if (ending_) return;
    } else {
      DisplayError();
      if (ending_) return;
      OffLineStatus();
    }
  }

  // 5. SaveMode blink: red and green alternate every 50 ticks, button face at the end.
  if (SaveBlinkTicks > 0) {
    --SaveBlinkTicks;
    if (SaveBlinkTicks == 0) {
      SaveMode->setBackColor(platform::buttonFace());
    } else if (SaveBlinkTicks % kBlinkToggleTicks == 0) {
      SaveMode->setBackColor(SaveMode->backColor() == platform::kSelectionRed
                                 ? platform::kBlinkGreen
                                 : platform::kSelectionRed);
    }
  }

  // 6. Bulk download: the next parameter once the previous one was acknowledged.
  if (DownloadStep != 0 && TxParam == 0) {
    if (DownloadStep <= kDownloadOrder.size()) {
      const int parameter = kDownloadOrder[DownloadStep - 1];
      SendCommand(parameter, DownloadValue(parameter));
      ++DownloadStep;
    } else {
      DownloadStep = 0;
      SetWindowEnabled(true);
    }
  }
}

// The value byte a preset parameter stands for now, read back from its control the
// way the control's own handler computes it.
int Form1::DownloadValue(int parameter) const {
  const wire::Parameter* p = wire::byNumber(parameter);
  if (!p) return 0;
  int value = 0;
  switch (p->control) {
    case wire::Control::ButtonGroup:
    case wire::Control::OptionPair:
      value = SelectorValue(parameter);
      break;
    case wire::Control::Slider:
      if (p->encoding == wire::Encoding::BalanceStep ||
          p->encoding == wire::Encoding::EqualiserStep)
        value = SliderValue(parameter);  // the position itself, or Max - position
      else
        value = wire::shownNumber(Display[parameter]->text());  // "OFF" reads 0
      break;
    default:
      break;
  }
  return qBound(0, value, 255);
}
