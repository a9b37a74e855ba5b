// Showing what the processor reports: the link has checked the frame and the value's
// range; the window moves the matching control, and the report's last frame completes
// a connection or ends a reset or a recall.
#include "app/form1.h"
#include "link/catalogue.h"
#include "link/parameters.h"
#include "ui/texts.h"

namespace {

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

// Moves the control of a taken report.
void applyReport(Form1& f, const wire::Parameter& p, uint8_t value) {
  using namespace wire::param;
  switch (p.number) {
    case SystemCommand:  // only the mute toggle shows
      if (value == wire::command::MuteToggle) f.Mute->setBackColor(platform::kSelectionRed);
      return;
    case MusicPitch:
    case MusicVocal:
    case SurroundMode:  // an option is selected as a click would select it
    case FeedbackMode:
      f.ShowSelectorValue(p.number, value);
      return;
    case MusicSelect:
      showMusicSelect(f, value);
      return;
    case MaxMusicVolume:
      showLimit(f, f.MaxMusicVolume, MaxMusicVolume, MusicVolume, value);
      return;
    case MaxMicVolume:
      showLimit(f, f.MaxMicVolume, MaxMicVolume, MicVolume, value);
      return;
    default:
      break;
  }
  if (p.control == wire::Control::Slider && f.Slider[p.number]) {
    // Label first, then the slider, placed under the slider's current Max.
    f.ShowSliderValue(p.number, value);
  }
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

void Form1::reportTaken(uint8_t code, uint8_t value) {
  if (const wire::Parameter* p = wire::byWireCode(code)) applyReport(*this, *p, value);
}

void Form1::reportEnded() { endOfReport(*this); }

void Form1::DisplayConnect() {
  link_.ArmWatchdog();
  StatusDisplay->setText(ui::texts::kStatusConnected.in(IsChinese()));
}
