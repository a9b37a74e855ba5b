#include "ui/accessible_controls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QLabel>
#include <QToolButton>

#include "link/catalogue.h"
#include "ui/menu_keys.h"
#include "widgets/color_button.h"
#include "widgets/spin_button.h"
#include "widgets/tip_slider.h"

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

// What a slider's display shows, as a number: the volume or level itself, the gain in
// dB, the crossover in Hz, the balance from -10 (L-10) to +10. A slider runs
// upside down against most of these (its top end is its largest value), so the
// reading itself would tell a reader the opposite of the display.
class DisplayedValue {
 public:
  explicit DisplayedValue(const platform::TipSlider* s) : slider_(s) {
    const QString name = s->objectName();
    for (const wire::Parameter& p : wire::catalogue())
      if (p.control == wire::Control::Slider && name == QLatin1String(p.name)) parameter_ = &p;
  }

  int current() const {
    if (!parameter_) return slider_->value();
    return shown(byteAt(slider_->value(), true));
  }
  int bound(bool top) const {
    if (!parameter_) return top ? slider_->maximum() : slider_->minimum();
    const int a = shown(byteAt(slider_->minimum(), false));
    const int b = shown(byteAt(slider_->maximum(), false));
    return top ? qMax(a, b) : qMin(a, b);
  }
  // The reading that shows `value`, within the slider's range.
  int readingFor(int value) const {
    if (!parameter_) return qBound(slider_->minimum(), value, slider_->maximum());
    const int v = qBound(bound(false), value, bound(true)) + offset();
    return wire::readingFromValue(*parameter_, slider_->minimum(), slider_->maximum(), v);
  }

 private:
  // The byte a reading stands for. Where the label carries the number (a volume, a
  // level, the crossover), the label is what is shown, also when it reports more than
  // the slider's range holds.
  int byteAt(int reading, bool fromLabel) const {
    const wire::Format f = parameter_->format;
    if (fromLabel && (f == wire::Format::NumberText || f == wire::Format::HzText ||
                      f == wire::Format::AutoLevelText)) {
      const QString label = buddyText(slider_);
      if (!label.isEmpty()) return wire::shownNumber(label);
    }
    return wire::valueFromReading(*parameter_, slider_->minimum(), slider_->maximum(), reading);
  }
  int offset() const {
    const wire::Format f = parameter_->format;
    return f == wire::Format::DecibelText || f == wire::Format::BalanceText ? 10 : 0;
  }
  int shown(int byte) const { return byte - offset(); }

  const platform::TipSlider* slider_;
  const wire::Parameter* parameter_ = nullptr;
};

class SliderAccessible : public ValueAccessible {
 public:
  explicit SliderAccessible(QWidget* w) : ValueAccessible(w, QAccessible::Slider) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return buddyText(widget());
    return ValueAccessible::text(t);
  }
  QStringList actionNames() const override {
    return QStringList{increaseAction(), decreaseAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& name) override {
    if (name == increaseAction() || name == decreaseAction()) {
      if (!widget()->isEnabled()) return;
      const int step = name == increaseAction() ? 1 : -1;
      setCurrentValue(displayed().current() + step);
    } else {
      QAccessibleWidget::doAction(name);
    }
  }

  QVariant currentValue() const override { return displayed().current(); }
  // A value set by assistive technology is a move of the user's: it is sent, and a
  // disabled slider (the whole window during a download, a recall) takes none.
  void setCurrentValue(const QVariant& value) override {
    if (!widget()->isEnabled()) return;
    slider()->setSliderPosition(displayed().readingFor(value.toInt()));
  }
  QVariant maximumValue() const override { return displayed().bound(true); }
  QVariant minimumValue() const override { return displayed().bound(false); }
  QVariant minimumStepSize() const override { return 1; }

 private:
  platform::TipSlider* slider() const { return static_cast<platform::TipSlider*>(widget()); }
  // Looked up at each use: the interface is made before the slider has its name.
  DisplayedValue displayed() const { return DisplayedValue(slider()); }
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
    if (!widget()->isEnabled()) return;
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

// Tells assistive technology the value a slider's display shows whenever it changes.
// The check waits until the event that moved the slider is done: a user's move sets
// the reading first and the label after it, and a volume limit moves the volume's range
// before its label.
class DisplayAnnouncer : public QObject {
 public:
  static inline const QString kName = QStringLiteral("DisplayAnnouncer");

  explicit DisplayAnnouncer(platform::TipSlider* s) : QObject(s), slider_(s) {
    setObjectName(kName);
    told_ = DisplayedValue(s).current();
    connect(s, &QAbstractSlider::valueChanged, this, &DisplayAnnouncer::schedule);
    connect(s, &QAbstractSlider::rangeChanged, this, &DisplayAnnouncer::schedule);
  }

 private:
  void schedule() {
    if (pending_ || !QAccessible::isActive()) return;
    pending_ = true;
    QMetaObject::invokeMethod(this, &DisplayAnnouncer::tell, Qt::QueuedConnection);
  }
  void tell() {
    pending_ = false;
    const int shown = DisplayedValue(slider_).current();
    if (shown == told_) return;
    told_ = shown;
    QAccessibleValueChangeEvent event(slider_, shown);
    QAccessible::updateAccessibility(&event);
  }

  platform::TipSlider* slider_;
  int told_;
  bool pending_ = false;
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

void announceDisplayedValues(QWidget* window) {
  for (auto* slider : window->findChildren<platform::TipSlider*>())
    if (!slider->findChild<QObject*>(DisplayAnnouncer::kName, Qt::FindDirectChildrenOnly))
      new DisplayAnnouncer(slider);
}

// Qt keeps the first interface made for a widget, and a slider asks for one as soon as
// its range is set: the factory has to be there before the first control is made.
Q_COREAPP_STARTUP_FUNCTION(installAccessibleControls)

}  // namespace ui
