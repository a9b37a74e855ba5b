#include "ui/menu_keys.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QShortcut>
#include <QStyleOptionMenuItem>

#include "widgets/deferred_icon_style.h"

namespace ui {
namespace {

// The underlined letter of each command in English; no two are the same.
struct MenuKey {
  const char* control;
  char letter;  // the first occurrence of it in the English caption is underlined
};
constexpr MenuKey kMenuKeys[] = {
    {"MenuOpenFile", 'O'}, {"MenuSaveFile", 'S'}, {"MenuConnect", 'C'},        {"MenuOffline", 'f'},
    {"MenuReset", 'R'},    {"MenuSaveInit", 'I'}, {"MenuChineseEnglish", 'E'}, {"MenuExit", 'x'},
};

// Fusion marks a command of the menu bar only while its menu is open, and these commands
// have no menus: the keyboard's place in the bar (after F10 or Alt) and the command under
// the mouse would not show. The current command is drawn as an open one.
class MenuBarStyle : public platform::DeferredIconStyle {
 public:
  using DeferredIconStyle::DeferredIconStyle;

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element == CE_MenuBarItem && item && (item->state & State_Selected) &&
        (item->state & State_Enabled)) {
      QStyleOptionMenuItem current(*item);
      current.state |= State_Sunken;
      DeferredIconStyle::drawControl(element, &current, painter, widget);
      return;
    }
    DeferredIconStyle::drawControl(element, option, painter, widget);
  }
};

}  // namespace

QString menuText(const QString& control, const QString& caption, bool chinese) {
  // A literal ampersand would otherwise be taken for the marker.
  QString text = caption;
  text.replace(QLatin1Char('&'), QLatin1String("&&"));
  if (chinese) return text;
  for (const MenuKey& key : kMenuKeys) {
    if (control != QLatin1String(key.control)) continue;
    const qsizetype at = text.indexOf(QLatin1Char(key.letter));
    if (at >= 0) text.insert(at, QLatin1Char('&'));
    break;
  }
  return text;
}

QString captionOf(const QAction* action) { return withoutMarkers(action->text()); }

QString withoutMarkers(const QString& text) {
  QString caption;
  caption.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&')) {
      if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) caption += text[++i];
      continue;
    }
    caption += text[i];
  }
  return caption;
}

namespace {

// In Chinese the captions carry no underlined letter; Alt and the English command's
// letter still choose it, as a shortcut. In English the underlined letter does, and a
// shortcut of the same keys would make both ambiguous: it is off while a caption has one.
void addEnglishLetters(QMenuBar* bar) {
  QWidget* window = bar->window();
  for (const MenuKey& key : kMenuKeys) {
    auto* action = window->findChild<QAction*>(QString::fromLatin1(key.control));
    if (!action) continue;
    const int letter = Qt::Key_A + (QChar::toUpper(char16_t(key.letter)) - u'A');
    auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key(letter)), window);
    shortcut->setObjectName(QStringLiteral("LetterOf") + action->objectName());
    auto follow = [shortcut, action] {
      shortcut->setEnabled(QKeySequence::mnemonic(action->text()).isEmpty());
    };
    follow();
    QObject::connect(action, &QAction::changed, shortcut, follow);
    QObject::connect(shortcut, &QShortcut::activated, action, [bar, action] {
      if (bar->isEnabled() && action->isEnabled()) action->trigger();
    });
  }
}

}  // namespace

void addMenuBarKey(QMenuBar* bar) {
  addEnglishLetters(bar);
  auto* style = new MenuBarStyle(platform::styleName(QApplication::style()));
  style->setParent(bar);
  bar->setStyle(style);
  auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), bar->window());
  f10->setObjectName(QStringLiteral("MenuBarKey"));
  QObject::connect(f10, &QShortcut::activated, bar, [bar] {
    // The menu bar enters and leaves its keyboard mode on a lone Alt press and release,
    // and then gives the focus back by itself; F10 goes the same way.
    QWidget* target = QApplication::focusWidget();
    if (!target) target = bar->window();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
  });
}

}  // namespace ui
