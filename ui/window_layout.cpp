#include "ui/window_layout.h"

#include "app/form1.h"
#include "panel/catalogue.h"

namespace ui {

// Provisional placement: one column per slider, the groups in rows below.
void applyWindowLayout(Form1& form) {
  form.Panel->setFixedSize(1010, 615);
  int x = 10;
  for (int n = 1; n <= panel::kParameterCount; ++n) {
    if (!form.Slider[n]) continue;
    form.Display[n]->setGeometry(x, 90, 34, 17);
    form.Slider[n]->setGeometry(x, 110, 34, 170);
    x += 36;
  }
  form.Display[14]->setGeometry(10, 290, 40, 20);
  form.MaxMusicVolume->setGeometry(52, 290, 25, 29);
  form.Display[18]->setGeometry(90, 290, 40, 20);
  form.MaxMicVolume->setGeometry(132, 290, 25, 29);
  auto row = [](auto& buttons, int y) {
    int bx = 10;
    for (auto* b : buttons) {
      b->setGeometry(bx, y, 49, 25);
      bx += 52;
    }
  };
  row(form.MusicSelect, 10);
  row(form.MusicVocal, 40);
  row(form.MusicPitch, 330);
  row(form.FeedbackMode, 360);
  row(form.RunMode, 390);
  form.Mute->setGeometry(10, 420, 73, 21);
  form.SaveMode->setGeometry(90, 420, 65, 21);
  form.SurroundMode1->setGeometry(170, 420, 53, 25);
  form.SurroundMode2->setGeometry(230, 420, 53, 25);
  form.ComSelect->setGeometry(10, 460, 83, 22);
  form.StatusDisplay->setGeometry(100, 460, 221, 23);
}

}  // namespace ui
