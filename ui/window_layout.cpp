#include "ui/window_layout.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QScrollArea>
#include <QWidget>

#include "ui/caption_font.h"
#include "ui/focus_ring.h"
#include "ui/layout_table.h"
#include "ui/panel_background.h"
#include "ui/pictures.h"
#include "widgets/color_button.h"
#include "widgets/display_label.h"
#include "widgets/tip_slider.h"

namespace ui {
namespace {

const QColor kTeal{0, 128, 128};
const QColor kRed{255, 0, 0};
const QColor kGreenText{0, 255, 0};
const QColor kWhite{255, 255, 255};
const QColor kBlue{0, 0, 255};
const QColor kLogoGrey{209, 211, 210};
const QColor kBoxGreen{0, 192, 0};

void setColour(QWidget* w, QPalette::ColorRole role, const QColor& colour) {
  w->setPalette(platform::withColour(w->palette(), role, colour));
}

void setBack(QWidget* w, const QColor& colour) {
  setColour(w, w->backgroundRole(), colour);  // Button for the option buttons
  w->setAutoFillBackground(true);
}

// A single border: a sunken edge one pixel wide, on a filled back. The label is given
// one palette with all its colours: each palette given to a widget is resolved and
// announced to it anew, which for every display and box of the window cost the start
// a few tenths of a millisecond.
void setBoxed(QLabel* label, const QColor& back, QPalette palette) {
  palette = platform::withColour(palette, label->backgroundRole(), back);
  palette = platform::withColour(palette, QPalette::Dark, QColor(128, 128, 128));
  palette = platform::withColour(palette, QPalette::Light, kWhite);
  label->setPalette(palette);
  label->setAutoFillBackground(true);
  label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  label->setLineWidth(1);
}

void styleDisplay(QLabel* label, const QColor& back, const QColor& text) {
  QPalette p = platform::withColour(label->palette(), QPalette::WindowText, text);
  // A display that is switched off shows its value dimmed, as a disabled label does.
  p.setColor(QPalette::Disabled, QPalette::WindowText, text.darker(170));
  setBoxed(label, back, p);
  label->setAlignment(Qt::AlignCenter);
}

bool isLabelStyle(Style s) {
  switch (s) {
    case Style::Heading:
    case Style::HeadingLeft:
    case Style::Caption:
    case Style::Mark:
    case Style::GreenDisplay:
    case Style::WhiteDisplay:
    case Style::BlueDisplay:
    case Style::RedDisplay:
    case Style::Status:
    case Style::GreyBox:
    case Style::GreenBox:
    case Style::Logo:
      return true;
    default:
      return false;
  }
}

void applyStyle(QWidget* w, const LayoutItem& item) {
  auto* label = qobject_cast<QLabel*>(w);
  switch (item.style) {
    case Style::Heading:
    case Style::Caption:
      label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
      break;
    case Style::HeadingLeft:
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      break;
    case Style::Mark:
      setColour(label, QPalette::WindowText, kRed);
      label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
      break;
    case Style::Status:
      // Red in every state, on the green box below it.
      setColour(label, QPalette::WindowText, kRed);
      label->setAutoFillBackground(false);
      label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
      break;
    case Style::GreenDisplay:
      styleDisplay(label, menuTextColour(), kGreenText);
      break;
    case Style::WhiteDisplay:
      styleDisplay(label, menuTextColour(), kWhite);
      break;
    case Style::BlueDisplay:
      styleDisplay(label, kBlue, kWhite);
      break;
    case Style::RedDisplay:
      styleDisplay(label, menuTextColour(), kRed);
      break;
    case Style::GreyBox:
      setBoxed(label, kLogoGrey, label->palette());
      break;
    case Style::GreenBox:
      setBoxed(label, kBoxGreen, label->palette());
      break;
    case Style::Logo:
      // Its picture names the model: the offline reset draws it for the model chosen.
      label->setAlignment(Qt::AlignCenter);
      break;
    case Style::Option:
    case Style::CheckBox:
      setBack(w, kTeal);
      break;
    case Style::Button:
    case Style::Slider:
    case Style::SpinButton:
    case Style::DropDown:
      break;  // their own look; a button's back colour is the panel's state
  }
  if (item.points > 0) w->setFont(captionFont(item.points, item.bold));
}

// The control of the window a row stands for (among the panel's controls, by name), or
// the label the row adds.
QWidget* widgetFor(QWidget* panel, QHash<QString, QWidget*>& controls,
                   QHash<QString, QLabel*>& captions, const LayoutItem& item) {
  const QString name = QString::fromLatin1(item.name);
  if (QWidget* w = controls.value(name)) return w;
  const char* caption = startCaption(item);
  if (!caption && item.style != Style::Logo) {
    qWarning("layout: the window has no control %s", item.name);
    return nullptr;
  }
  auto* label = new QLabel(panel);
  label->setObjectName(name);
  controls.insert(name, label);
  if (caption) {
    label->setText(QString::fromUtf8(caption));
    captions.insert(name, label);
  }
  return label;
}

// A slider that lies on the panel shape's plain fill alone paints the fill itself (and
// is opaque): a report's repaint of it is then drawn on its own, not with the shape,
// the lines and every other widget of the window in its place.
//
// The sliders and displays that lie so are also stacked last, above everything else
// (where nothing else lies, the order changes no pixel): to repaint a widget Qt walks
// every sibling stacked above it, which for a display among the labels was most of the
// client area's 145 widgets at every report.
void standReportedControlsAlone(const QList<QWidget*>& labels, const QList<QWidget*>& controls) {
  const auto liesAlone = [&](const QWidget* widget) {
    if (!liesOnPlainShape(widget->geometry())) return false;
    for (const QList<QWidget*>* list : {&labels, &controls})
      for (const QWidget* w : *list)
        if (w != widget && w->geometry().intersects(widget->geometry())) return false;
    return true;
  };
  QList<QWidget*> reported;
  for (QWidget* w : labels)
    if (qobject_cast<platform::DisplayLabel*>(w) && liesAlone(w)) reported << w;
  for (QWidget* w : controls) {
    auto* slider = qobject_cast<platform::TipSlider*>(w);
    if (slider && liesAlone(slider)) {
      slider->setBackdrop(shapeColour());
      reported << slider;
    }
  }
  for (QWidget* w : reported) w->raise();
}

}  // namespace

void applyWindowFont(QMainWindow& form) { form.setFont(captionFont(kWindowFontPoints, false)); }

void applyWindowLayout(QMainWindow& form, QWidget* panel, QHash<QString, QLabel*>& captions) {
  panel->setFixedSize(pixels(kClientWidthTwips), pixels(kClientHeightTwips));

  auto* shape = new PanelShape(panel);
  auto* lines = new PanelLines(panel);

  QList<QWidget*> labels;
  QList<QWidget*> controls;
  // One walk of the panel's children instead of a search for every row.
  QHash<QString, QWidget*> byName;
  for (QWidget* w : panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (!byName.contains(w->objectName())) byName.insert(w->objectName(), w);
  for (const LayoutItem& item : layoutItems()) {
    QWidget* w = widgetFor(panel, byName, captions, item);
    if (!w) continue;
    w->setGeometry(pixelRect(item));
    applyStyle(w, item);
    (isLabelStyle(item.style) ? labels : controls) << w;
  }

  // Stacking: the shape behind everything, then the labels and boxes (a box before
  // what lies on it), then the lines, then everything that takes input.
  shape->lower();
  for (QWidget* w : labels) w->raise();
  lines->raise();
  for (QWidget* w : controls) w->raise();
  standReportedControlsAlone(labels, controls);
  addFocusRing(panel);  // above them all while it shows

  // A fixed window of the client area's size under the menu bar, which can be
  // minimised but not maximised.
  form.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                      Qt::WindowCloseButtonHint);
  form.menuBar()->ensurePolished();
  const int menuHeight = form.menuBar()->heightForWidth(panel->width());
  // The menu bar's list of the entries that do not fit (a menu of its own, made as the
  // menu bar is laid out, never shown: they always fit) takes the window's font as they
  // have; with the desktop's font it loaded that font only to lay itself out.
  for (QMenu* overflow : form.menuBar()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
    overflow->setFont(form.font());
  form.setFixedSize(panel->width(), qMax(0, menuHeight) + panel->height());

  // On a screen smaller than the window (a small laptop at a large scale) the window
  // is made smaller (ui::fitWindowToArea) and the client area scrolls; where the
  // window fits, the scroll area is exactly the client area and shows nothing of its own.
  if (form.centralWidget() == panel) {
    auto* scroll = new QScrollArea(&form);
    scroll->setObjectName(QStringLiteral("ClientScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);  // not a Tab stop of its own
    scroll->setWidget(form.takeCentralWidget());
    form.setCentralWidget(scroll);
    // Every move of the keyboard, by Tab or otherwise, brings its control into view.
    QObject::connect(qApp, &QApplication::focusChanged, scroll, [scroll](QWidget*, QWidget* now) {
      if (now && scroll->widget()->isAncestorOf(now)) scroll->ensureWidgetVisible(now);
    });
  }
}

}  // namespace ui
