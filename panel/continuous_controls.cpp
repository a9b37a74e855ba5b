// The 27 sliders and the two volume-limit spin buttons. One handler serves every
// slider; the catalogue says how each turns its reading into a value byte and text.
#include "link/catalogue.h"
#include "link/parameters.h"
#include "panel/form1.h"

using wire::byNumber;
using wire::Format;

namespace {

// Labels whose text is the value itself ("42", "100Hz", "OFF"): the byte sent is read
// back from the label, which gives the same byte as the slider.
bool labelCarriesValue(Format f) {
  return f == Format::NumberText || f == Format::HzText || f == Format::AutoLevelText;
}

}  // namespace

int Form1::SliderValue(int parameter) const {
  const platform::TipSlider* s = Slider[parameter];
  return wire::valueFromReading(*byNumber(parameter), s->minimum(), s->maximum(), s->value());
}

int Form1::SentSliderValue(int parameter) const {
  if (labelCarriesValue(byNumber(parameter)->format))
    return wire::shownNumber(Display[parameter]->text());  // "OFF" reads 0
  return SliderValue(parameter);                           // the position itself, or Max - position
}

void Form1::ShowSliderValue(int parameter, int valueByte) {
  const wire::Parameter& p = *byNumber(parameter);
  platform::TipSlider* s = Slider[parameter];
  Display[parameter]->showText(wire::displayText(p, valueByte));
  s->setValue(wire::readingFromValue(p, s->minimum(), s->maximum(), valueByte));
}

void Form1::SliderScroll(int parameter) {
  const wire::Parameter& p = *byNumber(parameter);
  platform::TipSlider* s = Slider[parameter];
  const QString text = wire::displayText(p, SliderValue(parameter));
  s->setTipText(text);
  Display[parameter]->setText(text);
  if (!Connected()) return;
  link_.SendCommand(parameter, SentSliderValue(parameter));
}

void Form1::SpinChange(int parameter) {
  const bool music = parameter == wire::param::MaxMusicVolume;
  platform::SpinButton* spin = music ? MaxMusicVolume : MaxMicVolume;
  const int volumeParameter = music ? wire::param::MusicVolume : wire::param::MicVolume;
  platform::TipSlider* volume = Slider[volumeParameter];
  QLabel* volumeDisplay = Display[volumeParameter];
  // Disabled while a value reported by the processor is written: not sent back.
  if (!spin->isEnabledTo(this)) return;
  const int limit = spin->value();
  Display[parameter]->setText(wire::numberText(limit));
  volume->setMaximum(limit);
  if (wire::shownNumber(volumeDisplay->text()) > limit)
    volumeDisplay->setText(wire::numberText(limit));
  // Keep the thumb on the shown volume under the new scale.
  volume->setValue(limit - wire::shownNumber(volumeDisplay->text()));
  if (!Connected()) return;
  // Only the limit goes to the processor, also when the shown volume was lowered.
  link_.SendCommand(parameter, limit);
}
