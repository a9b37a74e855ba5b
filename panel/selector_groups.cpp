// The button groups (music input, vocal mode, key, feedback, effect mode), the
// surround options, Mute and SaveMode. A group's selection lives in its colours.
#include "link/parameters.h"
#include "panel/form1.h"

using platform::buttonFace;
using platform::ColorButton;
using platform::kSelectionRed;

// Each button goes straight to its final colour: a button that keeps its colour is not
// touched, so a report that repeats what the group shows repaints nothing (a detour
// through the button face would give the style a fresh palette to cache every time).
void Form1::MarkGroup(std::span<ColorButton* const> group, int index) {
  for (int i = 0; i < static_cast<int>(group.size()); ++i)
    group[i]->setBackColor(i == index ? kSelectionRed : buttonFace());
}

// The centre key shows its selection by its picture, never by a colour.
void Form1::MarkPitch(int index) {
  for (int i = 0; i < static_cast<int>(MusicPitch.size()); ++i)
    MusicPitch[i]->setBackColor(i == index && i != 5 ? kSelectionRed : buttonFace());
  if (index == 5)
    MusicPitch[5]->setPicture(2, ImageList1[1]);
  else
    MusicPitch[5]->setPicture(1, ImageList1[0]);
}

int Form1::SelectedIndex(std::span<ColorButton* const> group) {
  for (int i = 0; i < static_cast<int>(group.size()); ++i)
    if (!group[i]->isButtonFace()) return i;
  return static_cast<int>(group.size());
}

int Form1::SelectedPitch() const {
  if (MusicPitch[5]->pictureKey() == 2) return 5;
  return SelectedIndex(MusicPitch);
}

int Form1::SelectorValue(int parameter) const {
  switch (parameter) {
    case wire::param::MusicPitch:
      return SelectedPitch();
    case wire::param::MusicVocal:
      return SelectedIndex(MusicVocal);
    case wire::param::SurroundMode:
      return SurroundMode1->isChecked() ? 0 : 1;
    case wire::param::FeedbackMode:
      return SelectedIndex(FeedbackMode);
    default:
      return 0;
  }
}

void Form1::ShowSelectorValue(int parameter, int value) {
  switch (parameter) {
    case wire::param::MusicPitch:
      MarkPitch(value);
      break;
    case wire::param::MusicVocal:
      MarkGroup(MusicVocal, value);
      break;
    case wire::param::SurroundMode:
      (value == 0 ? SurroundMode1 : SurroundMode2)->setChecked(true);
      break;
    case wire::param::FeedbackMode:
      MarkGroup(FeedbackMode, value);
      break;
    default:
      break;
  }
}

void Form1::MusicSelectClick(int index) {
  MarkGroup(MusicSelect, index);
  if (!Connected()) return;
  link_.SendCommand(wire::param::MusicSelect,
                    index == 4 ? 5 : index);  // Auto travels as 5; 4 is never sent
}

void Form1::MusicVocalClick(int index) {
  MarkGroup(MusicVocal, index);
  if (!Connected()) return;
  link_.SendCommand(wire::param::MusicVocal, index);
}

void Form1::MusicPitchClick(int index) {
  MarkPitch(index);
  if (!Connected()) return;
  link_.SendCommand(wire::param::MusicPitch, index);
}

void Form1::FeedbackModeClick(int index) {
  MarkGroup(FeedbackMode, index);
  if (!Connected()) return;
  link_.SendCommand(wire::param::FeedbackMode, index);
}

// Runs whenever an option becomes selected, also by the program (a report, a preset,
// the defaults); in the stereo model both options are disabled and nothing is sent.
void Form1::SurroundModeClick(int which) {
  QRadioButton* option = which == 1 ? SurroundMode1 : SurroundMode2;
  if (!option->isEnabledTo(this) || !Connected()) return;
  link_.SendCommand(wire::param::SurroundMode, which - 1);
}

// Mute leaves a command in flight alone: the click is ignored until it is answered.
void Form1::MuteClick() {
  if (link_.state().TxParam != 0) return;
  Mute->setBackColor(Mute->backColor() == kSelectionRed ? buttonFace() : kSelectionRed);
  link_.SendCommand(wire::param::SystemCommand, wire::command::MuteToggle);
}

// Opens the store window: the next effect-mode click within 500 ticks stores.
void Form1::SaveModeClick() {
  link_.beforeChange();
  SaveBlinkTicks = 500;
  SaveMode->setBackColor(kSelectionRed);
}

// Reaching an effect-mode button by keyboard takes longer than the store window, and
// a click that comes too late recalls the mode instead: the keys store in one press,
// and never recall.
void Form1::RunModeKey(int index) {
  if (SaveBlinkTicks > 0 && RunMode[index]->isEnabled()) RunModeClick(index);
}

void Form1::RunModeClick(int index) {
  if (!Connected()) return;
  MarkGroup(RunMode, index);
  if (SaveBlinkTicks > 0) {
    link_.beforeChange();
    SaveBlinkTicks = 0;
    SaveMode->setBackColor(buttonFace());
    link_.SendCommand(wire::param::EffectModeStore, index);
    return;
  }
  link_.SendCommand(wire::param::EffectModeRecall, index);
  // The processor answers a recall with a report of the recalled settings; its end
  // enables the window again.
  SetWindowEnabled(false);
}
