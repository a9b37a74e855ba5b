#pragma once
#include <QPointer>
#include <QWidget>

#include "platform/dialogs.h"

namespace platform {

// Qt's message box and Qt's own (non-native) file dialog, so that Qt's translations
// apply to their buttons in both languages.
class QtDialogs : public Dialogs {
 public:
  // The boxes are centred over `owner` but not its children: the panel disables its
  // whole window during some operations, and a box must stay usable then.
  void setOwner(QWidget* owner) { owner_ = owner; }

  void message(const QString& caption, const QString& text) override;
  QString openFileName(const FileDialogRequest& request) override;
  QString saveFileName(const FileDialogRequest& request) override;

 private:
  QPointer<QWidget> owner_;
};

}  // namespace platform
