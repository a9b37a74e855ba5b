/*
 * Shows modal message and file dialogs centred over the owner's window, each call blocking in its
 * own event loop until the user closes the box. Opening and saving share one function, which
 * differs only in the mode, overwrite and suffix settings.
 */
#include "widgets/qt_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>

namespace platform {
namespace {

// The size is settled first, since the centring is reckoned from it: a box 400 wide over a frame
// at x 100, 800 wide, goes to 499 - 199 = 300. With no visible owner the box is not moved.
void centreOver(QWidget& box, QWidget* owner) {
  box.adjustSize();
  if (owner && owner->isVisible()) {
    const QRect frame = owner->frameGeometry();
    box.move(frame.center() - box.rect().center());
  }
}

QString runFileDialog(QWidget* owner, const FileDialogRequest& request, bool save) {
  QFileDialog dialog(nullptr, request.title, request.folder, request.filter);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setWindowModality(Qt::ApplicationModal);
  if (save) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    // Added before the question whether to replace a file, which then names it.
    dialog.setDefaultSuffix(request.defaultSuffix);
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  }
  centreOver(dialog, owner);
  // Cancelling gives an empty string, as does a selection without files.
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList files = dialog.selectedFiles();
  return files.isEmpty() ? QString() : files.first();
}

}  // namespace

void QtDialogs::message(const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  centreOver(box, owner_);
  box.exec();
}

QString QtDialogs::openFileName(const FileDialogRequest& request) {
  return runFileDialog(owner_, request, false);
}

QString QtDialogs::saveFileName(const FileDialogRequest& request) {
  return runFileDialog(owner_, request, true);
}

}  // namespace platform
