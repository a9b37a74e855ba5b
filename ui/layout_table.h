#pragma once
// Where everything of the window stands, in twips (15 twips to a logical pixel),
// measured from the client area's top-left corner, and how each piece looks.
#include <QColor>
#include <QRect>
#include <span>

namespace ui {

inline constexpr int kTwipsPerPixel = 15;
inline constexpr int kClientWidthTwips = 15150;  // 1010 pixels
inline constexpr int kClientHeightTwips = 9225;  // 615 pixels

enum class Style {
  Heading,       // label without background, centred
  HeadingLeft,   // the same, text at the left
  Caption,       // label without background, centred
  Mark,          // label without background, red text
  GreenDisplay,  // bordered value label, menu-text back, green text
  WhiteDisplay,  // bordered value label, menu-text back, white text
  BlueDisplay,   // bordered value label, blue back, white text
  RedDisplay,    // bordered value label, menu-text back, red text
  Status,        // label without background, red text
  Button,        // push button; its back colour belongs to the panel
  Option,        // round option button on teal
  Slider,
  SpinButton,
  DropDown,
  CheckBox,  // the hidden flag, on teal
  GreyBox,   // bordered box behind the logo
  GreenBox,  // bordered box behind the status text
  Logo,      // the logo picture
};

struct LayoutItem {
  const char* name;  // object name: MusicSelect(4), MusicEQ100Hz, Label100, ...
  Style style;
  // The design caption of a static label the layout creates where the language switch
  // has none or says otherwise; nullptr for a control of the window's own and for a
  // label whose design caption is the switch's Chinese one (startCaption()).
  const char* caption;
  int left, top, width, height;  // twips
  double points;                 // font size in points; 0 = the window's default font
  bool bold;
};

struct LayoutLine {
  const char* name;
  int x1, y1, x2, y2;  // twips
  QColor colour;       // invalid = the desktop's highlight-text colour (none use it)
};

// Every control, label, box and picture, in stacking order within its layer: a box
// comes before what lies on it.
std::span<const LayoutItem> layoutItems();
// What a static label the layout creates shows at start: its design caption, else the
// language switch's Chinese caption of a heading or caption (captionTable()); nullptr
// for a control of the window's own.
const char* startCaption(const LayoutItem& item);
// The lines, all 2 pixels wide.
std::span<const LayoutLine> layoutLines();
// The teal panel shape behind everything, with a 2-pixel border.
inline constexpr int kShapeLeft = 60, kShapeTop = 90, kShapeWidth = 15045, kShapeHeight = 9075;

inline constexpr int pixels(int twips) {
  return (twips + (twips >= 0 ? kTwipsPerPixel / 2 : -(kTwipsPerPixel / 2))) / kTwipsPerPixel;
}
inline QRect pixelRect(int left, int top, int width, int height) {
  return {pixels(left), pixels(top), pixels(width), pixels(height)};
}
inline QRect pixelRect(const LayoutItem& item) {
  return pixelRect(item.left, item.top, item.width, item.height);
}

}  // namespace ui
