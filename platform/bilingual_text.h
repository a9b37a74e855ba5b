#pragma once
// A text in Chinese and in English, shown in the language the user chose. The window
// and the command-line tool keep their texts as these; %1, %2 ... are filled in with
// QString::arg.
#include <QString>

namespace platform {

struct BilingualText {
  const char* chinese;
  const char* english;
  QString in(bool inChinese) const { return QString::fromUtf8(inChinese ? chinese : english); }
};

}  // namespace platform
