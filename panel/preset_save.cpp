// Saving the panel's 26 sound settings to a preset file. Reads the controls only:
// nothing is sent and nothing on the panel changes.
#include <QDir>
#include <QFileInfo>

#include "link/texts.h"
#include "panel/form1.h"
#include "platform/whole_file.h"
#include "presets/preset_format.h"

// The stored value of a record, as the panel shows it no
int Form1::storedValue(const presets::Record& r) const {
  if (!Slider[r.parameter]) return SelectorValue(r.parameter);
  return presets::storedFromByte(r, SliderValue(r.parameter));
}

void Form1::MenuSaveFileClick() {
  platform::FileDialogRequest request;
  request.title = QString::fromUtf8(ui::texts::kSaveDialogTitle);  // in both languages
  request.folder = presetFolder.start();
  request.filter = QString::fromUtf8(ui::texts::kPresetFilter);
  request.confirmOverwrite = true;
  // A name typed without an extension gets ".dat", or the Open dialog's filter would
  // hide the preset.
  request.defaultSuffix = QStringLiteral("dat");
  QString name = CommonDialog1.saveFileName(request);
  if (!name.isEmpty() && !QFileInfo(name).fileName().contains(QLatin1Char('.')))
    name += QStringLiteral(".dat");
  if (name.isEmpty()) {
    SetWindowEnabled(true);
    return;
  }
  presetFolder.chose(name);

  // From here on the writer runs to its end, so the file holds one state of the panel.
  SetWindowEnabled(false);
  std::array<int, presets::kRecordCount> values{};
  for (int i = 0; i < presets::kRecordCount; ++i) values[i] = storedValue(presets::records()[i]);
  const QByteArray text = presets::presetText(values);

  // A failure leaves an existing preset of that name as it was, also where the file has
  // to be rewritten in place because the folder may not be written to.
  const platform::WholeFileWrite write = platform::writeWholeFile(name, text);
  if (!write.written) {
    QString reason = write.reason;
    if (!write.untrustedLink.isEmpty())
      reason = ui::texts::kPresetUntrustedLink.in(IsChinese())
                   .arg(QDir::toNativeSeparators(write.untrustedLink));
    if (reason.isEmpty()) reason = ui::texts::kPresetIncomplete.in(IsChinese());
    if (write.oldFileDamaged)
      reason += QStringLiteral("\r\n") + ui::texts::kPresetDamaged.in(IsChinese());
    ShowMessage(
        ui::texts::kPresetCannotWrite.in(IsChinese()).arg(QDir::toNativeSeparators(name), reason));
  }
  SetWindowEnabled(true);
}
