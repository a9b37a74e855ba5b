// The one reset to the offline state and the panel defaults.
#include "app/form1.h"
#include "link/catalogue.h"
#include "link/setting_text.h"
#include "ui/texts.h"

namespace {

struct Default {
  int parameter;
  int value;
};

// Music equalisers, balance, crossover (set before the volume limits).
constexpr Default kMusicDefaults[] = {{26, 10}, {27, 10}, {28, 10}, {29, 10},
                                      {30, 10}, {12, 10}, {13, 100}};
// Volumes (under the limits just set), microphone equalisers, gate, sing subwoofer.
constexpr Default kVolumeDefaults[] = {{3, 30},  {2, 30},  {6, 10},  {4, 10},  {5, 10},  {31, 10},
                                       {32, 10}, {33, 10}, {34, 10}, {35, 10}, {16, 20}, {17, 0}};
// Echo and reverb, automatic level.
constexpr Default kEffectDefaults[] = {{23, 180}, {24, 180}, {22, 20}, {25, 20},
                                       {21, 20},  {20, 20},  {19, 20}, {7, 0}};

struct Variant {
  const char* title;
  bool surroundControls;  // centre and surround controls usable
};
constexpr Variant kVariants[] = {{"ZQ-4 V2.0", true}, {"ZQ-5100 V2.0", false}};

}  // namespace

void Form1::OffLineStatus() {
  ModelVariant = 2;  // the stereo model is the one in use

  const Variant& variant = kVariants[ModelVariant - 1];
  setWindowTitle(QString::fromLatin1(variant.title));
  const QList<QWidget*> surroundControls{
      Labels.value(QStringLiteral("Label507")), SurroundMode1, SurroundMode2,
      Labels.value(QStringLiteral("Label702")), Slider[4],     Display[4],
      Labels.value(QStringLiteral("Label703")), Slider[5],     Display[5]};
  for (QWidget* w : surroundControls)
    if (w) w->setEnabled(variant.surroundControls);
  if (ModelVariant == 2) {
    const QStringList captions = wire::buttonCaptions(*wire::byNumber(10), wire::Model::Stereo);
    for (int i = 0; i < 4; ++i) MusicSelect[i]->setText(captions[i]);
  }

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
  Display[14]->setText(wire::numberText(MaxMusicVolume->value()));
  MaxMicVolume->setValue(42);
  Display[18]->setText(wire::numberText(MaxMicVolume->value()));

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
