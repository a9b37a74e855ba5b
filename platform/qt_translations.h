#pragma once
// Qt's own words (OK, Cancel, Open, Save, ...) follow the panel's language.
namespace platform {
void setQtChinese(bool chinese);
}
