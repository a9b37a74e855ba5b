// What the link tells the window: a lost link, a failed command, a confirmed store,
// the end of a download, and the tick's panel stage (the SaveMode blink); and the
// values the bulk download reads back from the controls.
#include <QTimer>

#include "link/catalogue.h"
#include "link/parameters.h"
#include "link/texts.h"
#include "panel/form1.h"
#include "session/line_reason.h"

namespace {

constexpr int kBlinkToggleTicks = 50;

}  // namespace

void Form1::linkLost() {
  ShowMessage(withLineReason(ui::texts::kOffline.in(IsChinese())));
  // Exit may have begun while the message was up: then nothing more happens.
  if (link_.finished()) return;
  OffLineStatus();
}

// The processor acknowledged a connect (or a reset, a recall) and kept the line busy
// without ending its report: the attempt ends, the port list usable again.
void Form1::reportOverdue() {
  ShowMessage(ui::texts::kReportOverdue.in(IsChinese()));
  if (link_.finished()) return;
  OffLineStatus();
}

void Form1::commandFailed(int parameter) {
  ShowMessage(withLineReason(ui::texts::kSendError.in(IsChinese())));
  // A failed store of the power-on values leaves the panel connected.
  if (parameter == wire::param::StoreInitialValues || link_.finished()) return;
  OffLineStatus();
}

// A network line says why it went down (refused, unreachable, closed by the far side):
// the message names its address and the reason below the usual text, in the words
// zq-hub and zq-ctl use where the line tells the kind; a serial line keeps the usual
// text alone.
QString Form1::withLineReason(const QString& text) const {
  if (!MSComm1.isNetworkLine() || MSComm1.isOpen()) return text;
  const zq::session::LineReason why = zq::session::portReason(MSComm1);
  if (why.code != zq::session::Reason::None)
    return text + QStringLiteral("\r\n\r\n") + zq::session::reasonMessage(why, IsChinese());
  if (MSComm1.lastErrorText().isEmpty()) return text;
  return text + QStringLiteral("\r\n\r\n") +
         ui::texts::kNetworkLineGone.in(IsChinese())
             .arg(MSComm1.deviceName(MSComm1.portNumber()), MSComm1.lastErrorText());
}

// The box is informational: it opens from the event loop, not inside the tick, so
// that the link stays supervised while the user reads it.
void Form1::storeInitialValuesConfirmed() {
  QTimer::singleShot(0, this, [this] { ShowMessage(ui::texts::kSaveInitDone.in(IsChinese())); });
}

void Form1::downloadFinished() { SetWindowEnabled(true); }

// The next colour change of the blink, or its end.
int Form1::panelIdleTicks() {
  if (SaveBlinkTicks <= 0) return zq::link::Tickable::kNoDeadline;
  return (SaveBlinkTicks - 1) % kBlinkToggleTicks;
}

void Form1::skipPanelIdleTicks(int n) {
  if (SaveBlinkTicks > 0) SaveBlinkTicks = static_cast<int16_t>(SaveBlinkTicks - n);
}

// The SaveMode blink: red and green alternate every 50 ticks, button face at the end.
void Form1::panelStage() {
  if (SaveBlinkTicks <= 0) return;
  --SaveBlinkTicks;
  if (SaveBlinkTicks == 0) {
    SaveMode->setBackColor(platform::buttonFace());
  } else if (SaveBlinkTicks % kBlinkToggleTicks == 0) {
    SaveMode->setBackColor(SaveMode->backColor() == platform::kSelectionRed
                               ? platform::kBlinkGreen
                               : platform::kSelectionRed);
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
      value = SentSliderValue(parameter);
      break;
    default:
      break;
  }
  return value;
}
