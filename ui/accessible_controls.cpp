#include "ui/accessible_controls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QLabel>
#include <QToolButton>

#include "platform/color_button.h"
#include "platform/spin_button.h"
#include "platform/tip_slider.h"
#include "ui/menu_keys.h"

namespace ui {
namespace {

// The text of the label whose buddy `w` is: a slider's or spin button's display label.
QString buddyText(const QWidget* w) {
  if (!w->parentWidget()) return {};
  const auto labels = w->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
  for (const QLabel* label : labels)
    if (label->buddy() == w) return label->text();
  return {};
}

// A control with a value, described by its display label.
class ValueAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  ValueAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Description) return buddyText(widget());
    return QAccessibleWidget::text(t);
  }
};

class SliderAccessible : public ValueAccessible {
 public:
  explicit SliderAccessible(QWidget* w) : ValueAccessible(w, QAccessible::Slider) {}

  QVariant currentValue() const override { return slider()->value(); }
  // A value set by assistive technology is a move of the user's: it is sent.
  void setCurrentValue(const QVariant& value) override {
    slider()->setSliderPosition(qBound(slider()->minimum(), value.toInt(), slider()->maximum()));
  }
  QVariant maximumValue() const override { return slider()->maximum(); }
  QVariant minimumValue() const override { return slider()->minimum(); }
  QVariant minimumStepSize() const override { return slider()->singleStep(); }

 private:
  platform::TipSlider* slider() const { return static_cast<platform::TipSlider*>(widget()); }
};

class SpinAccessible : public ValueAccessible {
 public:
  explicit SpinAccessible(QWidget* w) : ValueAccessible(w, QAccessible::SpinBox) {}

  // One control: its two arrows are its actions, not children of their own.
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }

  QStringList actionNames() const override {
    return QStringList{increaseAction(), decreaseAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& name) override {
    if (!widget()->isEnabled()) return;
    if (name == increaseAction())
      spin()->upArrow()->click();
    else if (name == decreaseAction())
      spin()->downArrow()->click();
    else
      QAccessibleWidget::doAction(name);
  }

  QVariant currentValue() const override { return spin()->value(); }
  void setCurrentValue(const QVariant& value) override {
    spin()->setValue(qBound(spin()->minimum(), value.toInt(), spin()->maximum()));
  }
  QVariant maximumValue() const override { return spin()->maximum(); }
  QVariant minimumValue() const override { return spin()->minimum(); }
  QVariant minimumStepSize() const override { return 1; }

 private:
  platform::SpinButton* spin() const { return static_cast<platform::SpinButton*>(widget()); }
};

class ColorButtonAccessible : public QAccessibleWidget {
 public:
  explicit ColorButtonAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
      return withoutMarkers(button()->text());
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = !button()->isButtonFace();
    s.pressed = button()->isDown();
    return s;
  }
  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& name) override {
    if (name == pressAction()) {
      if (widget()->isEnabled()) button()->click();
    } else {
      QAccessibleWidget::doAction(name);
    }
  }

 private:
  platform::ColorButton* button() const { return static_cast<platform::ColorButton*>(widget()); }
};

QAccessibleInterface* panelControls(const QString& className, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  auto* w = static_cast<QWidget*>(object);
  if (className == QLatin1String("platform::TipSlider")) return new SliderAccessible(w);
  if (className == QLatin1String("platform::SpinButton")) return new SpinAccessible(w);
  if (className == QLatin1String("platform::ColorButton")) return new ColorButtonAccessible(w);
  return nullptr;
}

}  // namespace

void installAccessibleControls() {
  static const bool installed = [] {
    QAccessible::installFactory(panelControls);
    return true;
  }();
  (void)installed;
}

// Qt keeps the first interface made for a widget, and a slider asks for one as soon as
// its range is set: the factory has to be there before the first control is made.
Q_COREAPP_STARTUP_FUNCTION(installAccessibleControls)

}  // namespace ui
