// The interface language, the switch between Chinese and English, and the messages.
#include <QAbstractButton>
#include <QAction>
#include <QLabel>

#include "app/form1.h"
#include "platform/qt_translations.h"
#include "ui/accessibility.h"
#include "ui/menu_keys.h"
#include "ui/texts.h"

using ui::texts::kStatusConnected;
using ui::texts::kStatusOffline;

// The interface is Chinese exactly while the open command reads "打开文件" (the marker
// of an underlined letter is not part of a caption).
bool Form1::IsChinese() const {
  return ui::captionOf(MenuOpenFile) == QString::fromUtf8(ui::texts::kChineseOpenFile);
}

void Form1::ChineseEnglishSwitch() {
  const bool toChinese = !IsChinese();
  for (const ui::CaptionText& c : ui::captionTable()) {
    const QString name = QString::fromLatin1(c.control);
    const QString text = QString::fromUtf8(toChinese ? c.chinese : c.english);
    if (auto* action = findChild<QAction*>(name)) {
      action->setText(ui::menuText(name, text, toChinese));
    } else if (auto* label = findChild<QLabel*>(name)) {
      label->setText(text);
    } else if (auto* button = findChild<QAbstractButton*>(name)) {
      button->setText(text);
    }
  }
  // The status keeps its meaning; anything but the offline text counts as connected.
  const QString status = StatusDisplay->text();
  if (toChinese) {
    const bool offline = status == kStatusOffline.in(false);
    StatusDisplay->setText((offline ? kStatusOffline : kStatusConnected).in(true));
  } else {
    const bool offline = status == kStatusOffline.in(true);
    StatusDisplay->setText((offline ? kStatusOffline : kStatusConnected).in(false));
  }
  platform::setQtChinese(toChinese);
  ui::nameControls(this);
}

void Form1::ShowMessage(const QString& text) {
  CommonDialog1.message(QString::fromUtf8(ui::texts::kApplicationTitle), text);
}

void Form1::DisplayNotCom() { ShowMessage(ui::texts::kNotCom.in(IsChinese())); }
void Form1::DisplaySelectCom() { ShowMessage(ui::texts::kSelectCom.in(IsChinese())); }
void Form1::DisplayError() { ShowMessage(ui::texts::kSendError.in(IsChinese())); }
void Form1::DisplayOffline() { ShowMessage(ui::texts::kOffline.in(IsChinese())); }
void Form1::DisplayFileError() { ShowMessage(ui::texts::kFileError.in(IsChinese())); }
