#pragma once
// The folder the preset dialogs start in. Until the user has chosen a file it is the
// program's folder, as long as the user may write there: once installed, the program
// lives in a system folder where no preset can be saved, and the dialogs start in the
// user's documents folder instead. After a file has been chosen (to open or to save),
// both dialogs start in that file's folder for the rest of the run.
#include <QString>

namespace presets {

class DialogFolder {
 public:
  explicit DialogFolder(QString programFolder = {}) : program_(std::move(programFolder)) {}

  QString start() const;
  // The user chose this file in one of the dialogs.
  void chose(const QString& fileName);

  const QString& programFolder() const { return program_; }

 private:
  QString program_;
  QString chosen_;  // the folder of the last chosen file, empty before the first
};

}  // namespace presets
