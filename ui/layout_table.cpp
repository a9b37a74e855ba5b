// The window's layout in twips, as the form was drawn.
#include "ui/layout_table.h"

#include <cstring>

#include "link/texts.h"

namespace ui {
namespace {

using S = Style;

// The four whole numbers of a row are left, top, width and height; the point size and bold follow.
// At 96 dpi a pixel is 15 twips, so MusicSelect(4) starts at pixel 100, 12 and measures 49 by 25.
// A slider or spin button comes right after its display, which has the same name plus "Display".
// In the upper equaliser a display ends at 1680 + 255 = 1935, its slider runs from 1980 to 4575
// and the caption starts at 4620. Label47 and Label1 precede what lies on them: Qt stacks later
// siblings higher, so building in table order keeps the logo and status visible.
constexpr LayoutItem kItems[] = {
    // ---- top rows: music input, vocal mode, key ----
    {"Label100", S::HeadingLeft, nullptr, 210, 240, 1365, 315, 11.25, true},
    {"MusicSelect(4)", S::Button, nullptr, 1500, 180, 735, 375, 9.75, true},
    {"MusicSelect(3)", S::Button, nullptr, 2460, 180, 735, 375, 9.75, true},
    {"MusicSelect(2)", S::Button, nullptr, 3420, 180, 735, 375, 9.75, true},
    {"MusicSelect(1)", S::Button, nullptr, 4380, 180, 735, 375, 9.75, true},
    {"MusicSelect(0)", S::Button, nullptr, 5340, 180, 735, 375, 9.75, true},
    {"Label200", S::Heading, " 消歌声模式：", 6480, 270, 1755, 315, 11.25, true},
    {"MusicVocal(0)", S::Button, nullptr, 8220, 180, 735, 375, 9.75, true},
    {"MusicVocal(1)", S::Button, nullptr, 9180, 180, 735, 375, 9.75, true},
    {"MusicVocal(2)", S::Button, nullptr, 10140, 180, 735, 375, 9.75, true},
    {"MusicVocal(3)", S::Button, nullptr, 11100, 180, 735, 375, 9.75, true},
    {"Label300", S::Heading, nullptr, 300, 810, 1335, 255, 11.25, true},
    {"MusicPitch(0)", S::Button, nullptr, 1500, 750, 735, 375, 12, true},
    {"MusicPitch(1)", S::Button, nullptr, 2460, 750, 735, 375, 12, true},
    {"MusicPitch(2)", S::Button, nullptr, 3420, 750, 735, 375, 12, true},
    {"MusicPitch(3)", S::Button, nullptr, 4380, 750, 735, 375, 12, true},
    {"MusicPitch(4)", S::Button, nullptr, 5340, 750, 735, 375, 12, true},
    {"MusicPitch(5)", S::Button, nullptr, 6300, 750, 735, 375, 9.75, true},
    {"MusicPitch(6)", S::Button, nullptr, 7260, 750, 735, 375, 12, true},
    {"MusicPitch(7)", S::Button, nullptr, 8220, 750, 735, 375, 12, true},
    {"MusicPitch(8)", S::Button, nullptr, 9180, 750, 735, 375, 12, true},
    {"MusicPitch(9)", S::Button, nullptr, 10140, 750, 735, 375, 12, true},
    {"MusicPitch(10)", S::Button, nullptr, 11100, 750, 735, 375, 12, true},
    {"Label47", S::GreyBox, "", 12000, 90, 3075, 1095, 0, false},
    {"Image1", S::Logo, nullptr, 12210, 330, 2730, 630, 0, false},

    // ---- music equaliser ----
    {"Label400", S::Heading, nullptr, 1440, 1320, 1815, 285, 11.25, true},
    {"MusicEQ100HzDisplay", S::GreenDisplay, nullptr, 330, 1680, 645, 255, 9.75, false},
    {"MusicEQ100Hz", S::Slider, nullptr, 330, 1980, 645, 2595, 0, false},
    {"Label401", S::Caption, "100Hz", 210, 4620, 975, 255, 9.75, false},
    {"MusicEQ330HzDisplay", S::GreenDisplay, nullptr, 1200, 1680, 645, 255, 0, false},
    {"MusicEQ330Hz", S::Slider, nullptr, 1200, 1980, 645, 2595, 0, false},
    {"Label402", S::Caption, "330Hz", 1020, 4620, 975, 255, 9.75, false},
    {"MusicEQ1kHzDisplay", S::GreenDisplay, nullptr, 2070, 1680, 645, 255, 0, false},
    {"MusicEQ1kHz", S::Slider, nullptr, 2070, 1980, 645, 2595, 0, false},
    {"Label403", S::Caption, "1kHz", 1890, 4620, 975, 255, 9.75, false},
    {"MusicEQ3k3HzDisplay", S::GreenDisplay, nullptr, 2940, 1680, 645, 255, 0, false},
    {"MusicEQ3k3Hz", S::Slider, nullptr, 2940, 1980, 645, 2595, 0, false},
    {"Label404", S::Caption, "3.3kHz", 2760, 4620, 975, 255, 9.75, false},
    {"MusicEQ10kHzDisplay", S::GreenDisplay, nullptr, 3810, 1680, 645, 255, 0, false},
    {"MusicEQ10kHz", S::Slider, nullptr, 3810, 1980, 645, 2595, 0, false},
    {"Label405", S::Caption, "10kHz", 3630, 4620, 975, 255, 9.75, false},

    // ---- other music functions ----
    {"Label500", S::Heading, nullptr, 4830, 1320, 4575, 315, 11.25, true},
    {"MusicBalanceDisplay", S::WhiteDisplay, nullptr, 5070, 1680, 645, 255, 0, false},
    {"MusicBalance", S::Slider, nullptr, 5070, 1980, 645, 2595, 0, false},
    {"Label501", S::Mark, "L", 4860, 2040, 195, 255, 11.25, true},
    {"Label502", S::Mark, "R", 4860, 4260, 195, 255, 11.25, true},
    {"Label503", S::Caption, nullptr, 4890, 4620, 975, 255, 9.75, false},
    {"SubwoofLpfDisplay", S::WhiteDisplay, nullptr, 6030, 1680, 645, 255, 0, false},
    {"SubwoofLpf", S::Slider, nullptr, 6030, 1980, 645, 2595, 0, false},
    {"Label504", S::Caption, nullptr, 5880, 4620, 975, 255, 9.75, false},
    {"AutoLevelDisplay", S::WhiteDisplay, nullptr, 6960, 1680, 645, 255, 0, false},
    {"AutoLevel", S::Slider, nullptr, 6960, 1980, 645, 2595, 0, false},
    {"Label508", S::Caption, "自动增益", 6810, 4620, 975, 255, 9.75, false},
    {"Label506", S::Caption, nullptr, 8070, 1710, 1095, 255, 11.25, false},
    {"MaxMicVolumeDisplay", S::RedDisplay, nullptr, 8070, 2010, 735, 405, 15.75, true},
    {"MaxMicVolume", S::SpinButton, nullptr, 8790, 2010, 375, 435, 0, false},
    {"Label505", S::Caption, nullptr, 8040, 2490, 1095, 255, 11.25, false},
    {"MaxMusicVolumeDisplay", S::RedDisplay, nullptr, 8070, 2730, 735, 405, 15.75, true},
    {"MaxMusicVolume", S::SpinButton, nullptr, 8790, 2730, 375, 435, 0, false},
    {"Mute", S::Button, nullptr, 8040, 3330, 1095, 315, 11.25, true},
    {"Label507", S::Caption, nullptr, 7770, 3780, 1455, 255, 9.75, false},
    {"SurroundMode1", S::Option, nullptr, 8190, 4020, 795, 375, 10.5, false},
    {"SurroundMode2", S::Option, nullptr, 8190, 4380, 795, 375, 10.5, false},
    {"LoadFile", S::CheckBox, nullptr, 8160, 1320, 1095, 285, 0, false},

    // ---- master volume ----
    {"Label600", S::Heading, nullptr, 9480, 1320, 2475, 255, 11.25, true},
    {"MicVolumeDisplay", S::BlueDisplay, nullptr, 9810, 1680, 645, 255, 0, false},
    {"MicVolume", S::Slider, nullptr, 9810, 1980, 645, 2595, 0, false},
    {"Label1601", S::Caption, nullptr, 9630, 4620, 975, 255, 9.75, false},
    {"MusicVolumeDisplay", S::BlueDisplay, nullptr, 11010, 1680, 645, 255, 0, false},
    {"MusicVolume", S::Slider, nullptr, 11010, 1980, 645, 2595, 0, false},
    {"Label1602", S::Caption, nullptr, 10830, 4620, 975, 255, 9.75, false},

    // ---- volume adjustment ----
    {"Label700", S::Heading, nullptr, 12600, 1320, 1905, 255, 11.25, true},
    {"SubwoofVolumeDisplay", S::BlueDisplay, nullptr, 12300, 1680, 645, 255, 0, false},
    {"SubwoofVolume", S::Slider, nullptr, 12300, 1980, 645, 2595, 0, false},
    {"Label701", S::Caption, nullptr, 12120, 4620, 975, 255, 9.75, false},
    {"CenterVolumeDisplay", S::BlueDisplay, nullptr, 13260, 1680, 645, 255, 0, false},
    {"CenterVolume", S::Slider, nullptr, 13260, 1980, 645, 2595, 0, false},
    {"Label702", S::Caption, nullptr, 13110, 4620, 975, 255, 9.75, false},
    {"SurroundVolumeDisplay", S::BlueDisplay, nullptr, 14220, 1680, 645, 255, 0, false},
    {"SurroundVolume", S::Slider, nullptr, 14220, 1980, 645, 2595, 0, false},
    {"Label703", S::Caption, nullptr, 14040, 4620, 975, 255, 9.75, false},

    // ---- microphone equaliser ----
    {"Label800", S::Heading, nullptr, 1290, 5040, 2175, 315, 11.25, true},
    {"MicEQ100HzDisplay", S::GreenDisplay, nullptr, 330, 5370, 645, 255, 0, false},
    {"MicEQ100Hz", S::Slider, nullptr, 330, 5670, 645, 2595, 0, false},
    {"Label801", S::Caption, "100Hz", 150, 8310, 975, 255, 9.75, false},
    {"MicEQ300HzDisplay", S::GreenDisplay, nullptr, 1200, 5370, 645, 255, 0, false},
    {"MicEQ300Hz", S::Slider, nullptr, 1200, 5670, 645, 2595, 0, false},
    {"Label802", S::Caption, "300Hz", 1020, 8310, 975, 255, 9.75, false},
    {"MicEQ900HzDisplay", S::GreenDisplay, nullptr, 2070, 5370, 645, 255, 0, false},
    {"MicEQ900Hz", S::Slider, nullptr, 2070, 5670, 645, 2595, 0, false},
    {"Label803", S::Caption, "900Hz", 1890, 8310, 975, 255, 9.75, false},
    {"MicEQ2k7HzDisplay", S::GreenDisplay, nullptr, 2940, 5370, 645, 255, 0, false},
    {"MicEQ2k7Hz", S::Slider, nullptr, 2940, 5670, 645, 2595, 0, false},
    {"Label804", S::Caption, "2.7kHz", 2760, 8310, 975, 255, 9.75, false},
    {"MicEQ8kHzDisplay", S::GreenDisplay, nullptr, 3810, 5370, 645, 255, 0, false},
    {"MicEQ8kHz", S::Slider, nullptr, 3810, 5670, 645, 2595, 0, false},
    {"Label805", S::Caption, "8kHz", 3630, 8310, 975, 255, 9.75, false},

    // ---- other microphone functions ----
    {"Label900", S::Heading, nullptr, 4800, 5040, 3375, 315, 11.25, true},
    {"MicNoiseGateDisplay", S::WhiteDisplay, nullptr, 5040, 5340, 645, 255, 0, false},
    {"MicNoiseGate", S::Slider, nullptr, 5040, 5640, 645, 2595, 0, false},
    {"Label901", S::Caption, nullptr, 4830, 8280, 1035, 255, 9.75, false},
    {"SingSubwoofVolumeDisplay", S::WhiteDisplay, nullptr, 6030, 5340, 645, 255, 0, false},
    {"SingSubwoofVolume", S::Slider, nullptr, 6030, 5640, 645, 2595, 0, false},
    {"Label902", S::Caption, nullptr, 5850, 8280, 1065, 255, 9.75, false},
    {"FeedbackMode(0)", S::Button, nullptr, 7050, 5340, 855, 405, 12, true},
    {"FeedbackMode(1)", S::Button, nullptr, 7050, 6180, 855, 405, 14.25, true},
    {"FeedbackMode(2)", S::Button, nullptr, 7050, 7020, 855, 405, 14.25, true},
    {"FeedbackMode(3)", S::Button, nullptr, 7050, 7830, 855, 405, 14.25, true},
    {"Label903", S::Caption, nullptr, 6990, 8280, 975, 255, 9.75, false},

    // ---- microphone effect ----
    {"Label1000", S::Heading, nullptr, 10560, 5040, 2115, 315, 11.25, true},
    {"EchoDelayLDisplay", S::WhiteDisplay, nullptr, 8400, 5370, 645, 255, 0, false},
    {"EchoDelayL", S::Slider, nullptr, 8400, 5670, 645, 2595, 0, false},
    {"Label1001", S::Caption, nullptr, 8280, 8310, 975, 255, 9.75, false},
    {"EchoDelayRDisplay", S::WhiteDisplay, nullptr, 9390, 5370, 645, 255, 0, false},
    {"EchoDelayR", S::Slider, nullptr, 9390, 5670, 645, 2595, 0, false},
    {"Label1002", S::Caption, nullptr, 9270, 8310, 975, 255, 9.75, false},
    {"EchoRepatDisplay", S::WhiteDisplay, nullptr, 10380, 5370, 645, 255, 0, false},
    {"EchoRepat", S::Slider, nullptr, 10380, 5670, 645, 2595, 0, false},
    {"Label1003", S::Caption, nullptr, 10260, 8310, 975, 255, 9.75, false},
    {"ReverbDelayDisplay", S::WhiteDisplay, nullptr, 11340, 5370, 645, 255, 0, false},
    {"ReverbDelay", S::Slider, nullptr, 11340, 5670, 645, 2595, 0, false},
    {"Label1004", S::Caption, nullptr, 11220, 8310, 975, 255, 9.75, false},
    {"ReverbLevelDisplay", S::BlueDisplay, nullptr, 12300, 5370, 645, 255, 0, false},
    {"ReverbLevel", S::Slider, nullptr, 12300, 5670, 645, 2595, 0, false},
    {"Label1005", S::Caption, nullptr, 12180, 8310, 975, 255, 9.75, false},
    {"EchoLevelDisplay", S::BlueDisplay, nullptr, 13260, 5370, 645, 255, 0, false},
    {"EchoLevel", S::Slider, nullptr, 13260, 5670, 645, 2595, 0, false},
    {"Label1006", S::Caption, nullptr, 13140, 8310, 975, 255, 9.75, false},
    {"EffectLevelDisplay", S::BlueDisplay, nullptr, 14220, 5370, 645, 255, 0, false},
    {"EffectLevel", S::Slider, nullptr, 14220, 5670, 645, 2595, 0, false},
    {"Label1007", S::Caption, nullptr, 14070, 8310, 975, 255, 9.75, false},

    // ---- bottom row: effect modes, port, status ----
    {"Label1100", S::Heading, nullptr, 240, 8730, 1065, 285, 11.25, true},
    {"RunMode(0)", S::Button, nullptr, 1290, 8700, 975, 315, 9.75, true},
    {"RunMode(1)", S::Button, nullptr, 2490, 8700, 975, 315, 9.75, true},
    {"RunMode(2)", S::Button, nullptr, 3690, 8700, 975, 315, 9.75, true},
    {"RunMode(3)", S::Button, nullptr, 4890, 8700, 975, 315, 9.75, true},
    {"RunMode(4)", S::Button, nullptr, 6090, 8700, 975, 315, 9.75, true},
    {"SaveMode", S::Button, nullptr, 7560, 8700, 975, 315, 9.75, true},
    {"Label1200", S::Heading, nullptr, 8760, 8730, 1335, 315, 11.25, true},
    {"ComSelect", S::DropDown, nullptr, 10080, 8700, 1245, 330, 10.5, true},
    {"Label1", S::GreenBox, "", 11670, 8580, 3405, 555, 0, false},
    {"StatusDisplay", S::Status, nullptr, 11730, 8700, 3315, 345, 14.25, true},
};

// The two line colours have to be defined before kLines, which uses them: objects in one source
// file are initialised in the order they are written.
const QColor kWhite{255, 255, 255};
const QColor kSilver{192, 192, 192};

// A row holds two end points, not a position and a size: Line4 goes from 7350, 8610 down to 7350,
// 9110. The second point can lie left of or above the first, as in Line1 (x from 11970 to 90) and
// Line13 (y from 4860 to 1200), so a difference of the two may be negative. Each line is
// horizontal or vertical. Some ends fall between pixels: Line4 is 500 twips long, 33.3 pixels at
// 96 dpi. Line2 and Line6 run along the top and left edge of Label1 and Line16 along the left edge
// of Label47, so a moved box has to take them along.
const LayoutLine kLines[] = {
    {"Line1", 11970, 660, 90, 660, kSilver},      {"Line2", 60, 8580, 15090, 8580, kWhite},
    {"Line3", 60, 4890, 15060, 4890, kWhite},     {"Line4", 7350, 8610, 7350, 9110, kSilver},
    {"Line5", 8730, 8610, 8730, 9110, kSilver},   {"Line6", 11670, 8580, 11670, 9120, kWhite},
    {"Line9", 4710, 4910, 4710, 8580, kSilver},   {"Line10", 8190, 4890, 8190, 8550, kSilver},
    {"Line11", 90, 1200, 12000, 1200, kSilver},   {"Line12", 6390, 120, 6390, 660, kSilver},
    {"Line13", 9510, 4860, 9510, 1200, kSilver},  {"Line14", 12000, 4860, 12000, 1200, kSilver},
    {"Line15", 4710, 4890, 4710, 1230, kSilver},  {"Line16", 12000, 90, 12000, 1200, kWhite},
    {"Line17", 12000, 1200, 15090, 1200, kWhite},
};

}  // namespace

// The span is a view of the static table, not a copy: it stays valid for the whole run, and so do
// references to its rows. Its length comes from the array, so a new row needs no count changed
// here. A new button in a group does need the count in kGroups raised, because
// makeButtonGroupsOneTabStop looks for names such as "MusicPitch(10)" only up to that count.
std::span<const LayoutItem> layoutItems() { return kItems; }

// The text comes from the row itself, else from the caption table for headings and captions, else
// there is none. Label401 gives its own "100Hz", Label400 has no text in its row and is looked up
// by name, and MusicSelect(4) gives null because it is a button. A caller has to check for null
// before making a string of the result. The bytes from the caption table are UTF-8, which
// switchLanguage decodes with QString::fromUtf8. The pointer is handed on as stored, so the caller
// must not free it.
const char* startCaption(const LayoutItem& item) {
  // The row's own text wins even if the caption table has another for the same name; Label200
  // keeps its leading space this way. It counts only for the start: switchLanguage reads the
  // caption table alone, so a label with a text here and no entry there, whichever it is, keeps
  // this text in both languages.
  if (item.caption) return item.caption;
  // Other styles get null here even when the caption table has an entry for them, as it may for
  // buttons, whose texts switchLanguage sets from it. A new style for headings or captions has to
  // be added to this test, or its rows without a text of their own start with none.
  if (item.style != Style::Heading && item.style != Style::HeadingLeft &&
      item.style != Style::Caption)
    return nullptr;
  // Names are compared byte for byte, so case and brackets count, and the first entry that matches
  // is taken. The Chinese text is returned whatever the language is to be later: a start in
  // English needs switchLanguage after the controls exist. The search goes through the table anew
  // for each item, which suits a call made once per control while the window is built.
  for (const CaptionText& c : captionTable())
    if (std::strcmp(c.control, item.name) == 0) return c.chinese;
  // A heading or caption with neither a text of its own nor an entry ends here, with the same null
  // as a button. A name spelt differently in the two tables therefore raises no error; it shows
  // only as a label without its text.
  return nullptr;
}
// Also a view of static data, in table order. The line numbers cannot serve as an index, since
// they jump from Line6 to Line9: Line9 stands at index 6. The lines reach further right than the
// items, to 15090 twips against 15075 for Label47 and Label1, so a panel sized from the items
// alone would cut them by one pixel at 96 dpi.
std::span<const LayoutLine> layoutLines() { return kLines; }

}  // namespace ui
