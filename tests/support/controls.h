#pragma once
// The window's controls reached from a test by their object names, the names the
// layout gives every control: control<QLabel>(form, "StatusDisplay"),
// action(form, "MenuConnect"), slider(form, MusicVolume), buttons(form, "RunMode").
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QObject>
#include <QRadioButton>
#include <QString>
#include <vector>

#include "link/catalogue.h"
#include "widgets/color_button.h"
#include "widgets/port_combo_box.h"
#include "widgets/spin_button.h"
#include "widgets/tip_slider.h"

// The control named `name`; a test that asks for one the window lacks stops at once.
template <class T>
T* control(const QObject& window, const QString& name) {
  T* c = window.findChild<T*>(name);
  if (!c)
    qFatal("the window has no %s named %s", T::staticMetaObject.className(), qPrintable(name));
  return c;
}

inline QAction* action(const QObject& window, const QString& name) {
  return control<QAction>(window, name);
}
inline platform::ColorButton* button(const QObject& window, const QString& name) {
  return control<platform::ColorButton>(window, name);
}

// A parameter's slider and its display label (a spin button's too), by number; none
// (nullptr) for a parameter without one.
inline QString parameterName(int parameter) {
  const wire::Parameter* p = wire::byNumber(parameter);
  return p ? QString::fromLatin1(p->name) : QString();
}
inline platform::TipSlider* slider(const QObject& window, int parameter) {
  const QString name = parameterName(parameter);
  return name.isEmpty() ? nullptr : window.findChild<platform::TipSlider*>(name);
}
inline QLabel* display(const QObject& window, int parameter) {
  const QString name = parameterName(parameter);
  return name.isEmpty() ? nullptr : window.findChild<QLabel*>(name + QStringLiteral("Display"));
}

// A button group in order: MusicSelect(0), MusicSelect(1), ...
inline std::vector<platform::ColorButton*> buttons(const QObject& window, const QString& name) {
  std::vector<platform::ColorButton*> group;
  while (auto* b = window.findChild<platform::ColorButton*>(
             QStringLiteral("%1(%2)").arg(name).arg(group.size())))
    group.push_back(b);
  if (group.empty()) qFatal("the window has no button group %s", qPrintable(name));
  return group;
}

// The static captions: Label100, Label503, ...
inline QList<QLabel*> captionLabels(const QObject& window) {
  QList<QLabel*> captions;
  for (QLabel* label : window.findChildren<QLabel*>())
    if (label->objectName().startsWith(QStringLiteral("Label")) && !label->text().isEmpty())
      captions.append(label);
  return captions;
}
