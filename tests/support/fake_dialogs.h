#pragma once
// Dialogs for tests: records what was shown and answers as the test says.
#include <QList>
#include <QStringList>
#include <functional>

#include "platform/dialogs.h"

namespace platform {

class FakeDialogs : public Dialogs {
 public:
  struct Message {
    QString caption;
    QString text;
  };
  QList<Message> messages;
  QList<FileDialogRequest> openRequests;
  QList<FileDialogRequest> saveRequests;
  // The names the next file dialogs return; an empty list (or entry) means cancel.
  QStringList openAnswers;
  QStringList saveAnswers;
  // Runs while a message box is "up", to look at the panel at that moment.
  std::function<void(const Message&)> whileMessageShown;

  QStringList texts() const {
    QStringList all;
    for (const Message& m : messages) all << m.text;
    return all;
  }

  void message(const QString& caption, const QString& text) override {
    messages.append({caption, text});
    if (whileMessageShown) whileMessageShown(messages.last());
  }
  QString openFileName(const FileDialogRequest& request) override {
    openRequests << request;
    return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
  }
  QString saveFileName(const FileDialogRequest& request) override {
    saveRequests << request;
    return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
  }
};

}  // namespace platform
