#pragma once
// What assistive technology (a screen reader, through the desktop's accessibility bus)
// learns about the panel's own controls, which Qt knows nothing about:
//   - a slider tells its reading and, as its description, the text of its display label
//     (the label whose buddy it is), so that "+3dB" is read rather than the reading 7;
//   - a spin button is one spin box with a value and increase/decrease actions;
//   - a colour button is a button that is "checked" while it shows a colour other than
//     the button face: the selected button of a group, a muted Mute, an open store
//     window. Without this the selection would be told by colour alone.

namespace ui {

// Installs the interfaces above for every such control; safe to call more than once.
void installAccessibleControls();

}  // namespace ui
