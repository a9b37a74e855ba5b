// Showing what the processor reports: the link has checked the frame and the value's
// range; the window moves the matching control, and the report's last frame completes
// a connection or ends a reset or a recall.
#include "link/catalogue.h"
#include "link/parameters.h"
#include "link/texts.h"
#include "panel/form1.h"

// Spin-button update: the limit is shown and applied to its volume slider while the
// spin button is disabled, so its change handler neither recomputes nor sends.
void Form1::showLimit(platform::SpinButton* spin, int parameter, int volumeParameter, int v) {
  spin->setEnabled(false);
  spin->setValue(v);
  Display[parameter]->setText(wire::numberText(v));
  Slider[volumeParameter]->setMaximum(v);
  spin->setEnabled(true);
}

// The input (bits 0-1) and the Auto flag (bit 2) can both show red. Each button is set
// once, to its final colour.
void Form1::showMusicSelect(int v) {
  for (int i = 0; i < static_cast<int>(MusicSelect.size()); ++i) {
    const bool red = i == 4 ? (v & 4) != 0 : i == (v & 3);
    MusicSelect[i]->setBackColor(red ? platform::kSelectionRed : platform::buttonFace());
  }
}

// Moves the control of a taken report.
void Form1::showReport(const wire::Parameter& p, uint8_t value) {
  namespace param = wire::param;
  switch (p.number) {
    case param::SystemCommand:  // only the mute toggle shows
      if (value == wire::command::MuteToggle) Mute->setBackColor(platform::kSelectionRed);
      // A hub tells its panels what the processor cannot: the sound is on again, and
      // a report another client asked for begins (the window holds still until its
      // end, as during its own recall). Nothing else sends these; only there are they
      // taken.
      if (link_.port().isHubLine() && value == wire::command::HubSoundOn)
        Mute->setBackColor(platform::buttonFace());
      if (link_.port().isHubLine() && value == wire::command::HubReportBegins && Connected())
        SetWindowEnabled(false);
      return;
    case param::MusicPitch:
    case param::MusicVocal:
    case param::SurroundMode:  // an option is selected as a click would select it
    case param::FeedbackMode:
      ShowSelectorValue(p.number, value);
      return;
    case param::MusicSelect:
      showMusicSelect(value);
      return;
    case param::MaxMusicVolume:
      showLimit(MaxMusicVolume, param::MaxMusicVolume, param::MusicVolume, value);
      return;
    case param::MaxMicVolume:
      showLimit(MaxMicVolume, param::MaxMicVolume, param::MicVolume, value);
      return;
    default:
      break;
  }
  if (p.control == wire::Control::Slider && Slider[p.number]) {
    // Label first, then the slider, placed under the slider's current Max.
    ShowSliderValue(p.number, value);
  }
}

// The report's last frame completes a connection, or ends a reset or a recall.
void Form1::endOfReport() {
  if (MenuConnect->isEnabled()) {
    MenuConnect->setEnabled(false);
    MenuOffline->setEnabled(true);
    Mute->setEnabled(true);
    // The port cannot be changed under a live link, also one the processor began.
    ComSelect->setEnabled(false);
    DisplayConnect();
    LoadFile->setChecked(true);
  } else {
    SetWindowEnabled(true);
  }
}

void Form1::reportTaken(uint8_t code, uint8_t value) {
  if (const wire::Parameter* p = wire::byWireCode(code)) showReport(*p, value);
}

void Form1::reportEnded() { endOfReport(); }

void Form1::DisplayConnect() {
  link_.ArmWatchdog();
  StatusDisplay->setText(ui::texts::kStatusConnected.in(IsChinese()));
}
