/*
 * Switches Qt's Chinese translator on or off for the whole application, loading it at the first
 * call and keeping it for later ones.
 */
#include "platform/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace platform {

void setQtChinese(bool chinese) {
  static QTranslator* translator = nullptr;
  static bool loaded = false;
  // Leaves both statics untouched, so a later call can still load.
  if (!QCoreApplication::instance()) return;
  if (!translator) {
    translator = new QTranslator(QCoreApplication::instance());
    // Debian ships them in qt6-translations-l10n; without it Qt's words stay English.
    loaded = translator->load(QStringLiteral("qtbase_zh_CN"),
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  }
  // A failed load is not tried again.
  if (!loaded) return;
  if (chinese)
    QCoreApplication::installTranslator(translator);
  else
    QCoreApplication::removeTranslator(translator);
}

}  // namespace platform
