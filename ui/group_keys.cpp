#include "ui/group_keys.h"

#include <QEvent>
#include <QKeyEvent>
#include <QList>
#include <QWidget>

namespace ui {
namespace {

// Each group's buttons in screen order (MusicSelect runs from index 4 on the left).
struct ButtonGroup {
  const char* prefix;
  int count;
  bool rightToLeft;
};
constexpr ButtonGroup kGroups[] = {
    {"MusicSelect", 5, true},   {"MusicVocal", 4, false}, {"MusicPitch", 11, false},
    {"FeedbackMode", 4, false}, {"RunMode", 5, false},
};

class GroupKeys : public QObject {
 public:
  GroupKeys(QList<QWidget*> buttons, QObject* parent)
      : QObject(parent), buttons_(buttons), policy_(buttons.first()->focusPolicy()) {
    for (QWidget* b : buttons_) b->installEventFilter(this);
    makeTabStop(buttons_.first());
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* button = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::FocusIn) {
      makeTabStop(button);  // also when a click or a shortcut brought the focus here
    } else if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->modifiers() & ~Qt::KeypadModifier) return false;
      switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
          return move(button, -1);
        case Qt::Key_Right:
        case Qt::Key_Down:
          return move(button, +1);
        default:
          break;
      }
    }
    return false;
  }

 private:
  // The next enabled button in `step`'s direction; at either end the keys stop.
  bool move(QWidget* from, int step) {
    for (qsizetype i = buttons_.indexOf(from) + step; i >= 0 && i < buttons_.size(); i += step) {
      if (buttons_[i]->isEnabled() && buttons_[i]->isVisible()) {
        buttons_[i]->setFocus(Qt::TabFocusReason);  // a keyboard move: the focus shows
        return true;
      }
    }
    return true;  // at the end: the key is used up, not passed on to Tab's order
  }
  // The others keep how they take the focus otherwise (a click takes none).
  void makeTabStop(QWidget* stop) {
    const auto notByTab = Qt::FocusPolicy(policy_ & ~Qt::TabFocus);
    for (QWidget* b : buttons_) b->setFocusPolicy(b == stop ? policy_ : notByTab);
  }

  QList<QWidget*> buttons_;
  Qt::FocusPolicy policy_;
};

}  // namespace

void makeButtonGroupsOneTabStop(QWidget* window) {
  for (const ButtonGroup& g : kGroups) {
    QList<QWidget*> buttons;
    for (int i = 0; i < g.count; ++i) {
      const int index = g.rightToLeft ? g.count - 1 - i : i;
      const QString name = QStringLiteral("%1(%2)").arg(QLatin1String(g.prefix)).arg(index);
      if (auto* b = window->findChild<QWidget*>(name)) buttons << b;
    }
    if (!buttons.isEmpty()) new GroupKeys(buttons, window);
  }
}

}  // namespace ui
