/*
 * Picks the starting folder anew on each call: the last chosen file's folder, else a writable
 * program folder, else documents or home.
 */
#include "presets/dialog_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace presets {

QString DialogFolder::start() const {
  if (!chosen_.isEmpty()) return chosen_;
  const QFileInfo program(program_);
  if (!program_.isEmpty() && program.isDir() && program.isWritable()) return program_;
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // A desktop without a documents folder: the home folder.
  return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void DialogFolder::chose(const QString& fileName) {
  // An empty name, as a cancelled file dialog returns, keeps the earlier choice.
  if (fileName.isEmpty()) return;
  chosen_ = QFileInfo(fileName).absolutePath();
}

}  // namespace presets
