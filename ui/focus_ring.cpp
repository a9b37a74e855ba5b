/*
 * Keeps one ring widget that follows the focus among a panel's direct children. Each FocusIn
 * updates byKeyboard_ from the focus reason, then surround() either hides the ring or fits, masks
 * and raises it around the control. The control's geometry is read only at that moment, so a
 * control moved later leaves the ring behind until the focus comes again.
 */
#include "ui/focus_ring.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QPainter>
#include <QRegion>
#include <QWidget>

namespace ui {
namespace {

constexpr int kDark = 2;   // pixels of the outer, dark ring
constexpr int kLight = 1;  // and of the inner, light one
constexpr int kWidth = kDark + kLight;

class FocusRing : public QWidget {
 public:
  explicit FocusRing(QWidget* panel) : QWidget(panel) {
    setObjectName(QStringLiteral("FocusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    for (QWidget* w : panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (w != this && !qobject_cast<QLabel*>(w)) w->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) {
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      // The window coming back or a closed drop-down list keep what was shown.
      if (reason == Qt::MouseFocusReason)
        byKeyboard_ = false;
      else if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        byKeyboard_ = true;
      surround(static_cast<QWidget*>(watched));
    } else if (event->type() == QEvent::FocusOut &&
               static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
      hide();
    }
    // Watching only: returning true would swallow the event before the control sees it.
    return false;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRect outer = rect();
    for (int i = 0; i < kWidth; ++i) {
      p.setPen(i < kDark ? QColor(0, 0, 0) : QColor(255, 255, 255));
      // drawRect with a one-pixel pen paints one pixel beyond the given width and height, hence
      // the extra -1.
      p.drawRect(outer.adjusted(i, i, -i - 1, -i - 1));
    }
  }

 private:
  void surround(QWidget* target) {
    if (!byKeyboard_) {
      hide();
      return;
    }
    // Ring and control share the panel's coordinates: a 49x25 button at (100, 12) gets a 55x31
    // ring at (97, 9).
    const QRect around = target->geometry().adjusted(-kWidth, -kWidth, kWidth, kWidth);
    setGeometry(around);
    // Only the ring itself: the control inside repaints without it.
    const QRect inside = rect().adjusted(kWidth, kWidth, -kWidth, -kWidth);
    setMask(QRegion(rect()).subtracted(QRegion(inside)));
    raise();
    show();
  }

  bool byKeyboard_ = false;
};

}  // namespace

void addFocusRing(QWidget* panel) {
  if (!panel->findChild<QWidget*>(QStringLiteral("FocusRing"), Qt::FindDirectChildrenOnly))
    new FocusRing(panel);
}

}  // namespace ui
