// The window's language switch and its messages, in the language it shows.
#include "link/texts.h"
#include "panel/form1.h"
#include "ui/language.h"

bool Form1::IsChinese() const { return ui::isChinese(MenuOpenFile); }

void Form1::ChineseEnglishSwitch() { ui::switchLanguage(this, StatusDisplay, !IsChinese()); }

// A message carries the window's title, which the offline reset makes the model's
// ("ZQ-5100 V2.0" or "ZQ-4 V2.0") before anything can be shown.
void Form1::ShowMessage(const QString& text) { CommonDialog1.message(windowTitle(), text); }

void Form1::DisplayNotCom() { ShowMessage(ui::texts::kNotCom.in(IsChinese())); }
void Form1::DisplaySelectCom() { ShowMessage(ui::texts::kSelectCom.in(IsChinese())); }
void Form1::DisplayError() { ShowMessage(ui::texts::kSendError.in(IsChinese())); }
void Form1::DisplayOffline() { ShowMessage(ui::texts::kOffline.in(IsChinese())); }
void Form1::DisplayFileError() { ShowMessage(ui::texts::kFileError.in(IsChinese())); }
