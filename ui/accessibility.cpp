#include "ui/accessibility.h"

#include <QAccessible>
#include <QAction>
#include <QHash>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QWidget>

#include "link/texts.h"
#include "ui/accessible_controls.h"
#include "ui/group_keys.h"
#include "ui/language.h"
#include "ui/menu_keys.h"
#include "widgets/color_button.h"
#include "widgets/spin_button.h"
#include "widgets/tip_slider.h"

namespace ui {
namespace {

// Controls named by the caption under or above them. Where that caption is only a
// frequency, the title of its group comes first ("音乐均衡 100Hz", "Mic EQ 8kHz").
struct NamedControl {
  const char* control;
  const char* caption;
  const char* heading;  // or nullptr
};
constexpr NamedControl kNamed[] = {
    {"MusicEQ100Hz", "Label401", "Label400"}, {"MusicEQ330Hz", "Label402", "Label400"},
    {"MusicEQ1kHz", "Label403", "Label400"},  {"MusicEQ3k3Hz", "Label404", "Label400"},
    {"MusicEQ10kHz", "Label405", "Label400"}, {"MusicBalance", "Label503", nullptr},
    {"SubwoofLpf", "Label504", nullptr},      {"AutoLevel", "Label508", nullptr},
    {"MaxMicVolume", "Label506", nullptr},    {"MaxMusicVolume", "Label505", nullptr},
    {"MicVolume", "Label1601", nullptr},      {"MusicVolume", "Label1602", nullptr},
    {"SubwoofVolume", "Label701", nullptr},   {"CenterVolume", "Label702", nullptr},
    {"SurroundVolume", "Label703", nullptr},  {"MicEQ100Hz", "Label801", "Label800"},
    {"MicEQ300Hz", "Label802", "Label800"},   {"MicEQ900Hz", "Label803", "Label800"},
    {"MicEQ2k7Hz", "Label804", "Label800"},   {"MicEQ8kHz", "Label805", "Label800"},
    {"MicNoiseGate", "Label901", nullptr},    {"SingSubwoofVolume", "Label902", nullptr},
    {"EchoDelayL", "Label1001", nullptr},     {"EchoDelayR", "Label1002", nullptr},
    {"EchoRepat", "Label1003", nullptr},      {"ReverbDelay", "Label1004", nullptr},
    {"ReverbLevel", "Label1005", nullptr},    {"EchoLevel", "Label1006", nullptr},
    {"EffectLevel", "Label1007", nullptr},    {"ComSelect", "Label1200", nullptr},
};

// Buttons carry their own caption as their name; the row or column caption they stand
// in is their description ("Auto", described by "音乐输入").
struct DescribedGroup {
  const char* prefix;  // object names that begin with it
  const char* caption;
};
constexpr DescribedGroup kDescribed[] = {
    {"MusicSelect(", "Label100"},  {"MusicVocal(", "Label200"}, {"MusicPitch(", "Label300"},
    {"FeedbackMode(", "Label903"}, {"RunMode(", "Label1100"},   {"SurroundMode", "Label507"},
};

// The keyboard focus in reading order: the top rows left to right, then each band's
// groups from left to right, each group column by column, top to bottom.
// clang-format off
constexpr const char* kFocusOrder[] = {
    "MusicSelect(4)", "MusicSelect(3)", "MusicSelect(2)", "MusicSelect(1)", "MusicSelect(0)",
    "MusicVocal(0)", "MusicVocal(1)", "MusicVocal(2)", "MusicVocal(3)",
    "MusicPitch(0)", "MusicPitch(1)", "MusicPitch(2)", "MusicPitch(3)", "MusicPitch(4)",
    "MusicPitch(5)", "MusicPitch(6)", "MusicPitch(7)", "MusicPitch(8)", "MusicPitch(9)",
    "MusicPitch(10)",
    "MusicEQ100Hz", "MusicEQ330Hz", "MusicEQ1kHz", "MusicEQ3k3Hz", "MusicEQ10kHz",
    "MusicBalance", "SubwoofLpf", "AutoLevel",
    "MaxMicVolume", "MaxMusicVolume", "Mute", "SurroundMode1", "SurroundMode2",
    "MicVolume", "MusicVolume",
    "SubwoofVolume", "CenterVolume", "SurroundVolume",
    "MicEQ100Hz", "MicEQ300Hz", "MicEQ900Hz", "MicEQ2k7Hz", "MicEQ8kHz",
    "MicNoiseGate", "SingSubwoofVolume",
    "FeedbackMode(0)", "FeedbackMode(1)", "FeedbackMode(2)", "FeedbackMode(3)",
    "EchoDelayL", "EchoDelayR", "EchoRepat", "ReverbDelay", "ReverbLevel", "EchoLevel",
    "EffectLevel",
    "RunMode(0)", "RunMode(1)", "RunMode(2)", "RunMode(3)", "RunMode(4)", "SaveMode",
    "ComSelect",
};
// clang-format on

// The centre key shows a natural sign and no caption.
constexpr char kCentreKey[] = "MusicPitch(5)";
constexpr char16_t kNaturalSign[] = u"\u266E";

QWidget* find(QWidget* window, const char* name) {
  return window->findChild<QWidget*>(QString::fromLatin1(name));
}

// A caption as a name: without the blanks and the colon that end a row's caption.
QString spoken(const QLabel* label) {
  QString text = label->text().trimmed();
  while (text.endsWith(QChar(0xFF1A)) || text.endsWith(QLatin1Char(':'))) text.chop(1);
  return text.trimmed();
}

void setName(QWidget* w, const QString& name) {
  if (w->accessibleName() != name) w->setAccessibleName(name);  // tells the reader
}
void setDescription(QWidget* w, const QString& description) {
  if (w->accessibleDescription() != description) w->setAccessibleDescription(description);
}

// A slider's and a spin button's display label is its buddy: the reader finds the value
// shown beside the control through it.
void pairDisplays(QWidget* window) {
  QList<QWidget*> controls;
  for (auto* s : window->findChildren<platform::TipSlider*>()) controls << s;
  for (auto* s : window->findChildren<platform::SpinButton*>()) controls << s;
  for (QWidget* control : controls) {
    const QString name = control->objectName() + QStringLiteral("Display");
    if (auto* display = window->findChild<QLabel*>(name)) display->setBuddy(control);
  }
  // The port list's caption labels it: on Linux a combo box's own name is its entry.
  auto* portCaption = window->findChild<QLabel*>(QStringLiteral("Label1200"));
  if (QWidget* ports = find(window, "ComSelect"); portCaption && ports)
    portCaption->setBuddy(ports);
}

void orderFocus(QWidget* window) {
  QWidget* previous = nullptr;
  for (const char* name : kFocusOrder) {
    QWidget* w = find(window, name);
    if (!w) {
      qWarning("focus order: the window has no control %s", name);
      continue;
    }
    if (previous) QWidget::setTabOrder(previous, w);
    previous = w;
  }
}

// Changes a reader has to be told of that Qt does not announce by itself: a button's
// colour (its selection) and a spin button's value.
void announceChanges(QWidget* window) {
  for (auto* button : window->findChildren<platform::ColorButton*>()) {
    // Only a change between the face and a colour is one of state: the store button's
    // blink from red to green and back is not told ten times over.
    QObject::connect(button, &platform::ColorButton::backColorChanged, button,
                     [button, wasFace = button->isButtonFace()]() mutable {
                       if (button->isButtonFace() == wasFace) return;
                       wasFace = button->isButtonFace();
                       if (!QAccessible::isActive()) return;  // no reader listens
                       QAccessible::State changed;
                       changed.checked = true;
                       QAccessibleStateChangeEvent event(button, changed);
                       QAccessible::updateAccessibility(&event);
                     });
  }
  announceDisplayedValues(window);
  for (auto* spin : window->findChildren<platform::SpinButton*>()) {
    QObject::connect(spin, &platform::SpinButton::changed, spin, [spin] {
      if (!QAccessible::isActive()) return;
      QAccessibleValueChangeEvent event(spin, spin->value());
      QAccessible::updateAccessibility(&event);
    });
  }
}

}  // namespace

void nameControls(QWidget* window) {
  // One walk of the window for every control and caption that is looked up.
  QHash<QString, QWidget*> byName;
  for (QWidget* w : window->findChildren<QWidget*>())
    if (!w->objectName().isEmpty() && !byName.contains(w->objectName()))
      byName.insert(w->objectName(), w);
  auto spokenCaption = [&](const char* labelName) {
    auto* label = qobject_cast<QLabel*>(byName.value(QString::fromLatin1(labelName)));
    return label ? spoken(label) : QString();
  };
  for (const NamedControl& c : kNamed) {
    QWidget* w = byName.value(QString::fromLatin1(c.control));
    if (!w) continue;
    QString name = spokenCaption(c.caption);
    if (c.heading) name = spokenCaption(c.heading) + QLatin1Char(' ') + name;
    setName(w, name);
  }
  for (const DescribedGroup& g : kDescribed) {
    const QString description = spokenCaption(g.caption);
    const QString prefix = QString::fromLatin1(g.prefix);
    for (auto it = byName.cbegin(); it != byName.cend(); ++it)
      if (it.key().startsWith(prefix)) setDescription(it.value(), description);
  }
  if (QWidget* save = byName.value(QStringLiteral("SaveMode"))) {
    const auto* openFile = window->findChild<QAction*>(QStringLiteral("MenuOpenFile"));
    setDescription(save, texts::kSaveModeKeys.in(!openFile || isChinese(openFile)));
  }
  if (QWidget* centre = byName.value(QString::fromLatin1(kCentreKey)))
    setName(centre, QString::fromUtf16(kNaturalSign));
}

void applyAccessibility(QWidget* window) {
  installAccessibleControls();
  pairDisplays(window);
  orderFocus(window);
  makeButtonGroupsOneTabStop(window);
  announceChanges(window);
  nameControls(window);
  if (auto* main = qobject_cast<QMainWindow*>(window)) addMenuBarKey(main->menuBar());
}

}  // namespace ui
