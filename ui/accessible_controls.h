#pragma once
// What assistive technology (a screen reader, through the desktop's accessibility bus)
// learns about the panel's own controls, which Qt knows nothing about:
//   - a slider tells the value its display label (the label whose buddy it is) shows:
//     its value, minimum and maximum are volumes, dB, Hz or the balance from -10 (L) to
//     +10 (R), "increase" raises what the display shows, and its description and value
//     text are the label's text ("+3dB");
//   - a spin button is one spin box with a value and increase/decrease actions;
//   - a colour button is a button that is "checked" while it shows a colour other than
//     the button face: the selected button of a group, a muted Mute, an open store
//     window. Without this the selection would be told by colour alone.

class QWidget;

namespace ui {

// Installs the interfaces above for every such control; safe to call more than once.
void installAccessibleControls();

// From now on every slider of `window` tells assistive technology of each change of
// the value its display shows (its own change events carry the reading).
void announceDisplayedValues(QWidget* window);

}  // namespace ui
