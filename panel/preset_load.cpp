// Loading a preset file into the panel. On a connected panel the loader then hands
// over to the bulk download of the tick, which sends the 26 settings to the processor
// one per acknowledgement and enables the window after the last.
#include <QDir>
#include <QFile>

#include "link/catalogue.h"
#include "link/parameters.h"
#include "link/texts.h"
#include "panel/form1.h"
#include "presets/preset_file.h"
#include "presets/preset_format.h"

// Shows one record's stored value on its control, without the control's own click or
// scroll handling: nothing is sent from here. Tip texts are left as they are.
void Form1::applyRecord(const presets::Record& r, int v) {
  if (!Slider[r.parameter]) {
    // Selecting a surround option runs its own handling, which sends only while the
    // options are usable (five-channel model) and the panel is connected.
    ShowSelectorValue(r.parameter, v);
    return;
  }
  ShowSliderValue(r.parameter, presets::byteFromStored(r, v));
  // A loaded automatic level reads as a plain number ("0", not "OFF"); the bulk
  // download takes 0 from either text.
  if (r.parameter == wire::param::AutoLevel)
    Display[wire::param::AutoLevel]->setText(wire::numberText(v));
}

void Form1::MenuOpenFileClick() {
  platform::FileDialogRequest request;
  request.title = QString::fromUtf8(ui::texts::kOpenDialogTitle);  // in both languages
  request.folder = presetFolder.start();
  request.filter = QString::fromUtf8(ui::texts::kPresetFilter);
  request.fileMustExist = true;
  const QString name = CommonDialog1.openFileName(request);
  if (name.isEmpty()) return;
  presetFolder.chose(name);

  // From here to the end the loader runs without giving way to the tick.
  SetWindowEnabled(false);

  // The whole file is read (26 lines at most) before anything is shown, so a file that
  // cannot be read leaves the panel exactly as it was; so does one that is no preset
  // at all (too large, a line longer than any record).
  const bool chinese = IsChinese();
  const presets::PresetFile file = presets::readPresetFile(name);
  presets::PresetLines lines = file.lines;
  switch (file.outcome) {
    case presets::PresetFile::Outcome::Read:
      if (lines.tooLongLine != 0) {
        lines.readError = true;
        lines.errorText = ui::texts::kPresetLineTooLong.in(chinese)
                              .arg(lines.tooLongLine)
                              .arg(presets::kLongestLine);
      }
      break;
    case presets::PresetFile::Outcome::NotRegular:
      lines.readError = true;
      lines.errorText = ui::texts::kPresetNotAFile.in(chinese);
      break;
    case presets::PresetFile::Outcome::Failed:  // gone since it was chosen, a link loop, ...
      lines.readError = true;
      lines.errorText = file.error;
      break;
    case presets::PresetFile::Outcome::TooLarge:
      lines.readError = true;
      lines.errorText =
          ui::texts::kPresetTooLarge.in(chinese).arg(file.size).arg(presets::kLargestFile);
      break;
    case presets::PresetFile::Outcome::Changing:
      lines.readError = true;
      lines.errorText = ui::texts::kPresetChanging.in(chinese);
      break;
  }
  if (lines.readError) {
    ShowMessage(ui::texts::kPresetCannotRead.in(IsChinese())
                    .arg(QDir::toNativeSeparators(name), lines.errorText));
    SetWindowEnabled(true);
    return;
  }

  // Records are applied in order up to the first bad one, as they would be while
  // reading: the panel shows them while the invalid-file message is up.
  const presets::PresetCheck check = presets::checkPreset(lines);
  for (int i = 0; i < check.accepted; ++i) applyRecord(presets::records()[i], check.values[i]);

  if (!check.valid()) {
    DisplayFileError();
    OffLineStatus();  // no value of an invalid file stays; the panel goes offline
    return;
  }
  if (LoadFile->isChecked()) {
    link_.StartDownload();  // the window stays disabled until the download ends
    return;
  }
  SetWindowEnabled(true);
}
