#pragma once
// Modal message boxes and file dialogs, behind an interface so that tests answer them.
#include <QString>

namespace platform {

struct FileDialogRequest {
  QString title;
  QString folder;
  QString filter;                 // e.g. "*.dat"
  bool fileMustExist = false;     // open form
  bool confirmOverwrite = false;  // save form
  QString defaultSuffix;          // save form: added to a name typed without one ("dat")
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A modal box with an OK button only and no icon; returns when the user closed it.
  virtual void message(const QString& caption, const QString& text) = 0;
  // The chosen file name, or an empty string when the user cancelled.
  virtual QString openFileName(const FileDialogRequest& request) = 0;
  virtual QString saveFileName(const FileDialogRequest& request) = 0;
};

}  // namespace platform
