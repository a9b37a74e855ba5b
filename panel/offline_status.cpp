// The one reset to the offline state and the panel defaults.
#include "link/catalogue.h"
#include "link/parameters.h"
#include "link/setting_text.h"
#include "link/texts.h"
#include "panel/form1.h"
#include "ui/pictures.h"

namespace {

struct Default {
  int parameter;
  int value;
};

using namespace wire::param;

// Music equalisers, balance, crossover (set before the volume limits).
constexpr Default kMusicDefaults[] = {{MusicEQ100Hz, 10}, {MusicEQ330Hz, 10}, {MusicEQ1kHz, 10},
                                      {MusicEQ3k3Hz, 10}, {MusicEQ10kHz, 10}, {MusicBalance, 10},
                                      {SubwoofLpf, 100}};
// Volumes (under the limits just set), microphone equalisers, gate, sing subwoofer.
constexpr Default kVolumeDefaults[] = {
    {MicVolume, 30},      {MusicVolume, 30}, {SubwoofVolume, 10}, {CenterVolume, 10},
    {SurroundVolume, 10}, {MicEQ100Hz, 10},  {MicEQ300Hz, 10},    {MicEQ900Hz, 10},
    {MicEQ2k7Hz, 10},     {MicEQ8kHz, 10},   {MicNoiseGate, 20},  {SingSubwoofVolume, 0}};
// Echo and reverb, automatic level.
constexpr Default kEffectDefaults[] = {{EchoDelayL, 180}, {EchoDelayR, 180}, {EchoRepat, 20},
                                       {ReverbDelay, 20}, {ReverbLevel, 20}, {EchoLevel, 20},
                                       {EffectLevel, 20}, {AutoLevel, 0}};

struct Variant {
  const char* title;
  const char* logo;       // the model's name that the logo shows
  bool surroundControls;  // centre and surround controls usable
};
constexpr Variant kVariants[] = {{"ZQ-4 V2.0", "ZQ-4", true}, {"ZQ-5100 V2.0", "ZQ-5100", false}};

}  // namespace

void Form1::OffLineStatus() {
  ModelVariant = static_cast<uint8_t>(model_);  // the model the panel was started for

  const Variant& variant = kVariants[ModelVariant - 1];
  setWindowTitle(QString::fromLatin1(variant.title));
  if (auto* logo = findChild<QLabel*>(QStringLiteral("Image1")))
    logo->setPixmap(ui::logoPicture(QString::fromLatin1(variant.logo)));
  const QList<QWidget*> surroundControls{
      Labels.value(QStringLiteral("Label507")), SurroundMode1,          SurroundMode2,
      Labels.value(QStringLiteral("Label702")), Slider[CenterVolume],   Display[CenterVolume],
      Labels.value(QStringLiteral("Label703")), Slider[SurroundVolume], Display[SurroundVolume]};
  for (QWidget* w : surroundControls)
    if (w) w->setEnabled(variant.surroundControls);
  // The music inputs are named by the model ("Auto", index 4, is the same in both).
  const QStringList captions =
      wire::buttonCaptions(*wire::byNumber(wire::param::MusicSelect), model_);
  for (int i = 0; i < 4; ++i) MusicSelect[i]->setText(captions[i]);

  SetWindowEnabled(false);
  // The reset tells the processor nothing: from here on the panel counts as offline,
  // so the spin buttons' rule and the surround option's handling below send nothing
  // (a connected panel would otherwise raise the processor's volume limits).
  Mute->setEnabled(false);
  StatusDisplay->setText(ui::texts::kStatusOffline.in(IsChinese()));

  MarkGroup(MusicSelect, 4);
  MarkGroup(MusicVocal, 0);
  MarkPitch(5);

  for (const Default& d : kMusicDefaults) ShowSliderValue(d.parameter, d.value);

  // Each change of a limit runs the spin-button rule, which also resets the maximum
  // of its volume slider.
  MaxMusicVolume->setValue(62);
  Display[wire::param::MaxMusicVolume]->setText(wire::numberText(MaxMusicVolume->value()));
  MaxMicVolume->setValue(42);
  Display[wire::param::MaxMicVolume]->setText(wire::numberText(MaxMicVolume->value()));

  SurroundMode1->setChecked(true);

  for (const Default& d : kVolumeDefaults) ShowSliderValue(d.parameter, d.value);
  MarkGroup(FeedbackMode, 0);
  for (const Default& d : kEffectDefaults) ShowSliderValue(d.parameter, d.value);
  MarkGroup(RunMode, -1);

  Mute->setBackColor(platform::buttonFace());
  MenuOffline->setEnabled(false);
  MenuConnect->setEnabled(true);
  ComSelect->setEnabled(true);

  link_.ResetLinkState();  // no command, watchdog off, no download
  LoadFile->setChecked(false);

  SetWindowEnabled(true);
}
