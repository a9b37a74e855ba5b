// The incoming frame decoder: the processor reports a setting with one frame; the
// panel moves the matching control and answers with one reply byte, 0xAA (taken) or
// 0x55 (refused). Which codes exist and which values they accept is the catalogue's.
#include "app/form1.h"
#include "link/catalogue.h"
#include "link/frame.h"
#include "ui/texts.h"

namespace {

// The processor's last report after a connect, a reset or an effect-mode recall.
constexpr uint8_t kEndOfReportCode = 34;

bool accepted(const wire::Parameter& p, int value) { return p.reportAny || value <= p.reportMax; }

// Spin-button update: the limit is shown and applied to its volume slider while the
// spin button is disabled, so its change handler neither recomputes nor sends.
void showLimit(Form1& f, platform::SpinButton* spin, int parameter, int volumeParameter, int v) {
  spin->setEnabled(false);
  spin->setValue(v);
  f.Display[parameter]->setText(wire::numberText(v));
  f.Slider[volumeParameter]->setMaximum(v);
  spin->setEnabled(true);
}

// The input (bits 0-1) and the Auto flag (bit 2) can both show red. Each button is set
// once, to its final colour.
void showMusicSelect(Form1& f, int v) {
  for (int i = 0; i < static_cast<int>(f.MusicSelect.size()); ++i) {
    const bool red = i == 4 ? (v & 4) != 0 : i == (v & 3);
    f.MusicSelect[i]->setBackColor(red ? platform::kSelectionRed : platform::buttonFace());
  }
}

// Moves the control of a taken report; false when its value is refused.
bool applyReport(Form1& f) {
  const wire::Parameter* p = wire::byWireCode(f.RxCode);
  // Codes above the last setting (the effect-mode and store commands, unknown codes)
  // are taken and change nothing.
  if (!p || f.RxCode > kEndOfReportCode) return true;
  if (!accepted(*p, f.RxValue)) return false;

  switch (p->number) {
    case 1:  // a system command: only the mute toggle shows
      if (f.RxValue == 10) f.Mute->setBackColor(platform::kSelectionRed);
      return true;
    case 8:
    case 9:
    case 11:  // a surround option is selected as a click would select it
    case 15:
      f.ShowSelectorValue(p->number, f.RxValue);
      return true;
    case 10:
      f.RxValue &= 7;
      showMusicSelect(f, f.RxValue);
      return true;
    case 13:
      if (f.RxValue < 40) f.RxValue = 40;  // the crossover starts at 40 Hz
      break;
    case 14:
      showLimit(f, f.MaxMusicVolume, 14, 2, f.RxValue);
      return true;
    case 18:
      showLimit(f, f.MaxMicVolume, 18, 3, f.RxValue);
      return true;
    default:
      break;
  }
  if (p->control == wire::Control::Slider && f.Slider[p->number]) {
    // Label first, then the slider, placed under the slider's current Max.
    f.ShowSliderValue(p->number, f.RxValue);
  }
  return true;
}

// The report's last frame completes a connection, or ends a reset or a recall.
void endOfReport(Form1& f) {
  if (f.MenuConnect->isEnabled()) {
    f.MenuConnect->setEnabled(false);
    f.MenuOffline->setEnabled(true);
    f.Mute->setEnabled(true);
    // The port cannot be changed under a live link, also one the processor began.
    f.ComSelect->setEnabled(false);
    f.DisplayConnect();
    f.LoadFile->setChecked(true);
  } else {
    f.SetWindowEnabled(true);
  }
}

}  // namespace

void Form1::ReadComData() {
  if (ending_) return;  // the go-offline frame was the last word on the line
  RxData = MSComm1.readAll();
  RxReply = QByteArray(1, static_cast<char>(wire::kReplyRefused));
  if (RxLastCount >= 4 && wire::isWellFormed(RxData)) {
    RxReply[0] = static_cast<char>(wire::kReplyTaken);
    RxCode = static_cast<uint8_t>(RxData[1]);
    RxValue = static_cast<uint8_t>(RxData[2]);
    if (!applyReport(*this)) {
      RxReply[0] = static_cast<char>(wire::kReplyRefused);
    } else if (RxCode == kEndOfReportCode) {
      endOfReport(*this);
    }
  }
  // One reply for the first frame; whatever came after it is dropped unanswered.
  MSComm1.discardOutput();
  MSComm1.write(RxReply);
  MSComm1.discardInput();
  RxStableTicks = 0;
  RxLastCount = 0;
}

void Form1::DisplayConnect() {
  LinkWatchdogTicks = 500;
  StatusDisplay->setText(ui::texts::kStatusConnected.in(IsChinese()));
}
