// The interface language and the switch between Chinese and English.
#include "ui/language.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>

#include "link/texts.h"
#include "platform/qt_translations.h"
#include "ui/accessibility.h"
#include "ui/menu_keys.h"

namespace ui {

using texts::kStatusConnected;
using texts::kStatusOffline;

bool isChinese(const QAction* openFile) {
  return captionOf(openFile) == QString::fromUtf8(texts::kChineseOpenFile);
}

void switchLanguage(QWidget* window, QLabel* statusDisplay, bool toChinese) {
  for (const CaptionText& c : captionTable()) {
    const QString name = QString::fromLatin1(c.control);
    const QString text = QString::fromUtf8(toChinese ? c.chinese : c.english);
    // The first kind of child with that name wins: action, then label, then button. A name found
    // as none of them is passed over. Only an action's text goes through menuText.
    if (auto* action = window->findChild<QAction*>(name)) {
      action->setText(menuText(name, text, toChinese));
    } else if (auto* label = window->findChild<QLabel*>(name)) {
      label->setText(text);
    } else if (auto* button = window->findChild<QAbstractButton*>(name)) {
      button->setText(text);
    }
  }
  // The status keeps its meaning; anything but the offline text counts as connected.
  const QString status = statusDisplay->text();
  // Compared in the language being left, so the status line must still be in the other language
  // here: on a switch to Chinese it is matched against the English offline text.
  const bool offline = status == kStatusOffline.in(!toChinese);
  statusDisplay->setText((offline ? kStatusOffline : kStatusConnected).in(toChinese));
  platform::setQtChinese(toChinese);
  // Last, because the accessible names are taken from the captions set above.
  nameControls(window);
}

}  // namespace ui
