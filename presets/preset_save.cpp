// Saving the panel's 26 sound settings to a preset file. Reads the controls only:
// nothing is sent and nothing on the panel changes.
#include <QDir>
#include <QSaveFile>

#include "app/form1.h"
#include "presets/preset_format.h"
#include "ui/texts.h"

namespace {

// The stored value of a record, as the panel shows it now.
int storedValue(const Form1& w, const presets::Record& r) {
  if (!w.Slider[r.parameter]) return w.SelectorValue(r.parameter);
  return presets::storedFromByte(r, w.SliderValue(r.parameter));
}

// Unbuffered, and on until every byte is taken or the system says why not. A buffered
// QSaveFile (Qt 6.4) treats a short write in its final flush (a full disk, the file
// size limit) as success and commits a truncated file.
bool writeAll(QSaveFile& file, const QByteArray& data) {
  qint64 done = 0;
  while (done < data.size()) {
    const qint64 n = file.write(data.constData() + done, data.size() - done);
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

}  // namespace

void Form1::MenuSaveFileClick() {
  platform::FileDialogRequest request;
  request.title = QString::fromUtf8(ui::texts::kSaveDialogTitle);  // in both languages
  request.folder = programFolder;
  request.filter = QString::fromUtf8(ui::texts::kPresetFilter);
  request.confirmOverwrite = true;
  const QString name = CommonDialog1.saveFileName(request);  // used exactly as typed
  if (name.isEmpty()) {
    SetWindowEnabled(true);
    return;
  }

  // From here on the writer runs to its end, so the file holds one state of the panel.
  SetWindowEnabled(false);
  std::array<int, presets::kRecordCount> values{};
  for (int i = 0; i < presets::kRecordCount; ++i) values[i] = storedValue(*this, presets::records()[i]);
  const QByteArray text = presets::presetText(values);

  // Written whole to a temporary file beside the target, which then replaces it: a
  // failure at any point leaves an existing preset of that name as it was.
  QSaveFile file(name);
  const bool saved = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && writeAll(file, text) &&
                     file.commit();
  if (!saved) {
    QString reason = file.errorString();
    if (file.error() == QFileDevice::NoError || reason.isEmpty())
      reason = ui::texts::kPresetIncomplete.in(IsChinese());
    file.cancelWriting();
    ShowMessage(ui::texts::kPresetCannotWrite.in(IsChinese())
                    .arg(QDir::toNativeSeparators(name), reason));
  }
  SetWindowEnabled(true);
}
