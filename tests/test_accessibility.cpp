// The window as assistive technology and the keyboard meet it: the accessibility tree
// (names in the language shown, values, selection states, announcements), the order of
// the keyboard focus and the menu bar's keys.
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

#include <QAccessible>
#include <QMenuBar>
#include <QStyleFactory>
#include <QtTest>
#include <functional>

#include "link/parameters.h"
#include "support/panel_fixture.h"
#include "ui/menu_keys.h"

namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

// Every interface below `root`, by the object it stands for.
void walk(QAccessibleInterface* root, QHash<QObject*, QAccessibleInterface*>& found) {
  for (int i = 0; i < root->childCount(); ++i) {
    QAccessibleInterface* child = root->child(i);
    if (!child) continue;
    if (child->object()) found.insert(child->object(), child);
    walk(child, found);
  }
}

QHash<QObject*, QAccessibleInterface*> tree(Form1& f) {
  QHash<QObject*, QAccessibleInterface*> found;
  walk(QAccessible::queryAccessibleInterface(&f), found);
  return found;
}

QObject* control(Form1& f, const char* name) {
  const QString n = QString::fromLatin1(name);
  if (auto* a = f.findChild<QAction*>(n)) return a;
  return f.findChild<QWidget*>(n);
}

bool hasChinese(const QString& text) {
  for (QChar c : text)
    if (c.unicode() >= 0x3000 && c.unicode() <= 0xFFEF) return true;
  return false;
}

// Events sent to assistive technology while a test runs.
struct Heard {
  QObject* object;
  QAccessible::Event type;
  QString name;
  bool checked;
  QVariant value;  // of a value change
};
QList<Heard> heard;
void listen(QAccessibleEvent* event) {
  QAccessibleInterface* iface = event->accessibleInterface();
  const QVariant value = event->type() == QAccessible::ValueChanged
                             ? static_cast<QAccessibleValueChangeEvent*>(event)->value()
                             : QVariant();
  heard.append({event->object(), event->type(), iface ? iface->text(QAccessible::Name) : QString(),
                iface && iface->state().checked, value});
}
// The value the last value change told of `object`, after the events in waiting ran.
QVariant lastToldValue(QObject* object) {
  QCoreApplication::processEvents();
  QVariant value;
  for (const Heard& h : heard)
    if (h.object == object && h.type == QAccessible::ValueChanged) value = h.value;
  return value;
}
bool wasHeard(QObject* object, QAccessible::Event type) {
  for (const Heard& h : heard)
    if (h.object == object && h.type == type) return true;
  return false;
}

// The window's groups in reading order, from the lines that separate them (twips):
// the two top rows, then each band's groups from left to right, then the bottom row.
int groupOf(const QWidget* w) {
  const QPoint c = w->geometry().center() * 15;
  if (c.y() < 660) return c.x() < 6390 ? 0 : 1;
  if (c.y() < 1200) return 2;
  if (c.y() < 4890) return c.x() < 4710 ? 3 : c.x() < 9510 ? 4 : c.x() < 12000 ? 5 : 6;
  if (c.y() < 8580) return c.x() < 4710 ? 7 : c.x() < 8190 ? 8 : 9;
  return c.x() < 7350 ? 10 : c.x() < 8730 ? 11 : 12;
}

// Within a group, b reads after a: in a column further right, or lower in a's column.
bool readsAfter(const QWidget* a, const QWidget* b) {
  const QRect ra = a->geometry(), rb = b->geometry();
  const bool sameColumn = rb.left() <= ra.right() && ra.left() <= rb.right();
  return sameColumn ? rb.top() > ra.top() : rb.left() > ra.left();
}

}  // namespace

class Accessibility : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // As when a screen reader runs: the panel's changes are sent out.
    QPlatformAccessibility* platform =
        QGuiApplicationPrivate::platformIntegration()->accessibility();
    QVERIFY(platform);
    platform->setActive(true);
    QVERIFY(QAccessible::isActive());
  }
  void init() {
    heard.clear();
    QAccessible::installUpdateHandler(listen);
  }
  void cleanup() { QAccessible::installUpdateHandler(nullptr); }

  // What a sighted user reads beside each control is its name, in the language shown;
  // buttons in a row or column are described by that row's or column's caption.
  void controlsAreNamedInTheLanguageShown() {
    PanelFixture p(false);
    Form1& f = p.f();
    const struct {
      const char* control;
      QAccessible::Role role;
      const char* chinese;
      const char* english;
    } names[] = {
        {"MusicVolume", QAccessible::Slider, "音乐音量", "MUS VOL"},
        {"MicVolume", QAccessible::Slider, "话筒音量", "MIC VOL"},
        {"MusicEQ100Hz", QAccessible::Slider, "音乐均衡 100Hz", "Music EQ 100Hz"},
        {"MicEQ8kHz", QAccessible::Slider, "话筒均衡 8kHz", "Mic EQ 8kHz"},
        {"AutoLevel", QAccessible::Slider, "自动增益", "AUTO Lev"},  // the design caption
        {"EchoDelayL", QAccessible::Slider, "左道延时", "EchoDelL"},
        {"MaxMusicVolume", QAccessible::SpinBox, "最大音乐", "Max Music"},
        {"ComSelect", QAccessible::ComboBox, "串口选择", "Com Sele"},
        {"Mute", QAccessible::Button, "静音", "Mute"},
        {"RunMode(0)", QAccessible::Button, "效果1", "M1"},
        {"SaveMode", QAccessible::Button, "储存", "Save"},
        {"MusicPitch(5)", QAccessible::Button, "♮", "♮"},
        {"SurroundMode1", QAccessible::RadioButton, "L/R", "L/R"},
        {"MenuOpenFile", QAccessible::MenuItem, "打开文件", "OpenFile"},
        {"MenuSaveInit", QAccessible::MenuItem, "保存为初始值", "SvaeInit"},
    };
    const struct {
      const char* control;
      const char* chinese;
      const char* english;
    } descriptions[] = {
        {"MusicSelect(4)", "音乐输入", "MUS Sel"},
        {"MusicVocal(0)", "消歌声模式", "Vocal Mode"},
        {"MusicPitch(0)", "音乐变调", "Pitch"},
        {"FeedbackMode(1)", "反馈抑制", "F.B-EX"},
        {"RunMode(4)", "模式", "Mode"},
        {"SurroundMode2", "环绕模式", "Surround mode"},
        {"SaveMode",
         "打开半秒钟的储存窗口：其间按数字键 1 至 "
         "5，或点击效果1至效果5，即把当前设置储存为该效果模式。",
         "Opens the store window for half a second: the key 1 to 5, or a click on M1 to M5, then "
         "stores the current settings as that effect mode."},
    };
    for (bool chinese : {true, false}) {
      const auto found = tree(f);
      for (const auto& n : names) {
        QAccessibleInterface* iface = found.value(control(f, n.control));
        QVERIFY2(iface, n.control);
        QCOMPARE(iface->role(), n.role);
        QCOMPARE(iface->text(QAccessible::Name), u(chinese ? n.chinese : n.english));
      }
      for (const auto& d : descriptions) {
        QAccessibleInterface* iface = found.value(control(f, d.control));
        QVERIFY2(iface, d.control);
        QCOMPARE(iface->text(QAccessible::Description), u(chinese ? d.chinese : d.english));
      }
      // Nothing that takes input is left without a name, and no English name keeps a
      // Chinese word.
      for (QAccessibleInterface* iface : found) {
        const QAccessible::Role role = iface->role();
        const bool input = role == QAccessible::Slider || role == QAccessible::SpinBox ||
                           role == QAccessible::Button || role == QAccessible::RadioButton ||
                           role == QAccessible::ComboBox || role == QAccessible::MenuItem;
        if (!input || iface->state().invisible) continue;
        const QString name = iface->text(QAccessible::Name);
        const QString what = iface->object()->objectName() + QLatin1String(": ") + name;
        QVERIFY2(!name.trimmed().isEmpty(), qPrintable(what));
        if (!chinese) QVERIFY2(!hasChinese(name), qPrintable(what));
      }
      f.ChineseEnglishSwitch();
    }
    // The port list is labelled by its caption, which a reader on Linux says with it.
    bool portsLabelled = false;
    for (const auto& [other, relation] :
         tree(f).value(control(f, "ComSelect"))->relations(QAccessible::Label))
      portsLabelled = portsLabelled || other->object() == control(f, "Label1200");
    QVERIFY(portsLabelled);
    // Back in Chinese, names follow the switch's captions, and the reader was told.
    QCOMPARE(QAccessible::queryAccessibleInterface(slider(f, 7))->text(QAccessible::Name),
             u("自动电平"));
    QVERIFY(wasHeard(slider(f, 7), QAccessible::NameChanged));
  }

  // A slider tells the text of its display label, which is its buddy; a value set by
  // assistive technology is a move of the user's and reaches the processor.
  void slidersAndSpinButtonsTellTheirDisplay() {
    PanelFixture p(false);
    Form1& f = p.f();
    const auto found = tree(f);
    QList<QWidget*> controls;
    for (auto* s : f.findChildren<platform::TipSlider*>()) controls << s;
    for (auto* s : f.findChildren<platform::SpinButton*>()) controls << s;
    QCOMPARE(controls.size(), 29);
    for (QWidget* w : controls) {
      auto* display = f.findChild<QLabel*>(w->objectName() + QStringLiteral("Display"));
      QVERIFY2(display && display->buddy() == w, qPrintable(w->objectName()));
      QAccessibleInterface* iface = found.value(w);
      QVERIFY2(iface && iface->valueInterface(), qPrintable(w->objectName()));
      QCOMPARE(iface->text(QAccessible::Description), display->text());
      bool labelled = false;
      for (const auto& [other, relation] : iface->relations(QAccessible::Label))
        labelled = labelled || other->object() == display;
      QVERIFY2(labelled, qPrintable(w->objectName()));
    }

    p.makeConnected();
    QAccessibleInterface* eq = found.value(f.findChild<QWidget*>(QStringLiteral("MusicEQ100Hz")));
    eq->valueInterface()->setCurrentValue(3);
    QCOMPARE(eq->text(QAccessible::Description), u("+3dB"));
    QCOMPARE(p.lastWrite(), PanelFixture::frame(26, 13));

    QAccessibleInterface* limit = found.value(control<platform::SpinButton>(f, "MaxMusicVolume"));
    QCOMPARE(limit->role(), QAccessible::SpinBox);
    QCOMPARE(limit->childCount(), 0);  // its arrows are its actions
    QCOMPARE(limit->valueInterface()->currentValue().toInt(), 62);
    limit->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    QCOMPARE(control<platform::SpinButton>(f, "MaxMusicVolume")->value(), 61);
    QCOMPARE(limit->text(QAccessible::Description), u("61"));
    QCOMPARE(p.lastWrite(), PanelFixture::frame(14, 61));
    QVERIFY(
        wasHeard(control<platform::SpinButton>(f, "MaxMusicVolume"), QAccessible::ValueChanged));
  }

  // A slider's value, its ends, a value set and "increase" are in what its display
  // shows, though the sliders run upside down against most of their values; a change
  // of the display is told with the value shown.
  void slidersTellTheValueTheirDisplayShows_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("parameter");
    QTest::addColumn<int>("lowest");
    QTest::addColumn<int>("highest");
    QTest::addColumn<int>("set");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("sent");
    QTest::addColumn<QString>("shownAfterIncrease");
    QTest::newRow("volume") << "MicVolume" << 3 << 0 << 42 << 40 << "40" << 40 << "41";
    QTest::newRow("equaliser band")
        << "MusicEQ100Hz" << 26 << -10 << 10 << 5 << "+5dB" << 15 << "+6dB";
    QTest::newRow("crossover") << "SubwoofLpf" << 13 << 40 << 160 << 150 << "150Hz" << 150
                               << "151Hz";
    QTest::newRow("balance") << "MusicBalance" << 12 << -10 << 10 << -3 << "L-3" << 7 << "L-2";
  }
  void slidersTellTheValueTheirDisplayShows() {
    QFETCH(QString, name);
    QFETCH(int, parameter);
    QFETCH(int, lowest);
    QFETCH(int, highest);
    QFETCH(int, set);
    QFETCH(QString, shown);
    QFETCH(int, sent);
    QFETCH(QString, shownAfterIncrease);
    PanelFixture p(false);
    Form1& f = p.f();
    p.makeConnected();
    QWidget* w = f.findChild<QWidget*>(name);
    QLabel* display = control<QLabel>(f, qPrintable(name + QStringLiteral("Display")));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    QAccessibleValueInterface* value = iface->valueInterface();
    QCOMPARE(value->minimumValue().toInt(), lowest);
    QCOMPARE(value->maximumValue().toInt(), highest);

    heard.clear();
    value->setCurrentValue(set);
    QCOMPARE(display->text(), shown);
    QCOMPARE(value->currentValue().toInt(), set);
    QCOMPARE(iface->text(QAccessible::Value), shown);
    QCOMPARE(p.lastWrite(), PanelFixture::frame(parameter, sent));
    QCOMPARE(lastToldValue(w).toInt(), set);

    iface->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    QCOMPARE(display->text(), shownAfterIncrease);
    QCOMPARE(value->currentValue().toInt(), set + 1);
    QCOMPARE(lastToldValue(w).toInt(), set + 1);

    // Beyond an end: the end.
    value->setCurrentValue(highest + 50);
    QCOMPARE(value->currentValue().toInt(), highest);
    value->setCurrentValue(lowest - 50);
    QCOMPARE(value->currentValue().toInt(), lowest);

    // While the window is disabled (a download, a recall) a value set changes nothing.
    f.SetWindowEnabled(false);
    value->setCurrentValue(set);
    QCOMPARE(value->currentValue().toInt(), lowest);
    f.SetWindowEnabled(true);

    // The processor's report moves the display, and the reader hears the value shown.
    f.link().ClearCommand();  // acknowledged
    heard.clear();
    p.deliver(PanelFixture::report(parameter - 1, sent));
    QCOMPARE(display->text(), shown);
    QCOMPARE(lastToldValue(w).toInt(), set);
  }

  // A volume's display follows its limit: the reader's end and value follow both.
  void aVolumeTellsItsLimit() {
    PanelFixture p(false);
    Form1& f = p.f();
    p.makeConnected();
    QWidget* volume = slider(f, wire::param::MicVolume);
    QAccessibleValueInterface* value =
        QAccessible::queryAccessibleInterface(volume)->valueInterface();
    value->setCurrentValue(40);
    heard.clear();
    QAccessible::queryAccessibleInterface(control<platform::SpinButton>(f, "MaxMicVolume"))
        ->valueInterface()
        ->setCurrentValue(20);
    QCOMPARE(control<QLabel>(f, "MicVolumeDisplay")->text(), u("20"));
    QCOMPARE(value->maximumValue().toInt(), 20);
    QCOMPARE(value->currentValue().toInt(), 20);
    QCOMPARE(lastToldValue(volume).toInt(), 20);
  }

  // The selected button of a group, a muted Mute and an open store window are told as
  // checked, not by their colour alone; the status text announces each change.
  void selectionsAndTheStatusAreAnnounced() {
    PanelFixture p(false);
    Form1& f = p.f();
    auto checked = [](QWidget* w) {
      return QAccessible::queryAccessibleInterface(w)->state().checked;
    };
    QVERIFY(checked(buttons(f, "MusicSelect")[4]));  // "Auto" at start
    QVERIFY(!checked(buttons(f, "MusicSelect")[0]));
    QVERIFY(!checked(button(f, "SaveMode")));

    p.makeConnected();
    heard.clear();
    f.MusicSelectClick(0);
    f.link().ClearCommand();  // acknowledged
    f.MuteClick();
    f.SaveModeClick();
    for (QWidget* w :
         {static_cast<QWidget*>(buttons(f, "MusicSelect")[0]),
          static_cast<QWidget*>(button(f, "Mute")), static_cast<QWidget*>(button(f, "SaveMode"))}) {
      QVERIFY2(checked(w), qPrintable(w->objectName()));
      QVERIFY2(wasHeard(w, QAccessible::StateChanged), qPrintable(w->objectName()));
    }
    QVERIFY(!checked(buttons(f, "MusicSelect")[4]));
    QVERIFY(wasHeard(buttons(f, "MusicSelect")[4], QAccessible::StateChanged));
    // The store button's blink keeps it checked and is not announced at every colour.
    heard.clear();
    const QColor before = button(f, "SaveMode")->backColor();
    p.ticks(60);
    QVERIFY(button(f, "SaveMode")->backColor() != before);
    QVERIFY(checked(button(f, "SaveMode")));
    QVERIFY(!wasHeard(button(f, "SaveMode"), QAccessible::StateChanged));

    const std::pair<std::function<void()>, const char*> steps[] = {
        {[&] { f.ChineseEnglishSwitch(); }, "Status：Connect"},
        {[&] { f.OffLineStatus(); }, "Status：offline"},
        {[&] { f.ChineseEnglishSwitch(); }, "当前状态：脱机"},
        {[&] { p.makeConnected(); }, "当前状态：联机"},
    };
    for (const auto& [step, text] : steps) {
      heard.clear();
      step();
      bool told = false;
      for (const Heard& h : heard)
        told = told || (h.object == control<QLabel>(f, "StatusDisplay") &&
                        h.type == QAccessible::NameChanged && h.name == u(text));
      QVERIFY2(told, text);
    }
  }

  // Tab visits every control that takes input once, each button group as one, in
  // reading order: the top rows, then the groups of each band from left to right, each
  // column from top to bottom.
  void focusMovesInReadingOrder() {
    PanelFixture p(false, wire::Model::FiveChannel);  // centre and surround enabled too
    Form1& f = p.f();
    p.makeConnected();  // Mute enabled
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    QCOMPARE(QApplication::focusWidget(), buttons(f, "MusicSelect")[4]);

    // Of the two surround options Tab stops at the selected one; the arrow keys move to
    // the other (below).
    QList<QWidget*> expected;
    QWidget* otherOption = control<QRadioButton>(f, "SurroundMode2");
    for (QWidget* w : f.centralWidget()->findChildren<QWidget*>())
      if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && w != otherOption)
        expected << w;
    QList<QWidget*> visited{QApplication::focusWidget()};
    for (int i = 0; i < 200; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      if (QApplication::focusWidget() == visited.first()) break;
      visited << QApplication::focusWidget();
    }
    QCOMPARE(QApplication::focusWidget(), visited.first());
    QCOMPARE(visited.size(), expected.size());
    for (QWidget* w : expected) QVERIFY2(visited.count(w) == 1, qPrintable(w->objectName()));
    for (int i = 1; i < visited.size(); ++i) {
      QWidget* a = visited[i - 1];
      QWidget* b = visited[i];
      const QString pair = a->objectName() + QLatin1String(" -> ") + b->objectName();
      QVERIFY2(groupOf(b) >= groupOf(a), qPrintable(pair));
      if (groupOf(b) == groupOf(a)) QVERIFY2(readsAfter(a, b), qPrintable(pair));
    }
    // Each button group is one stop; the arrow keys move in it in screen order, without
    // pressing a button, and the group's stop is where the keyboard left it.
    for (const char* group :
         {"MusicSelect", "MusicVocal", "MusicPitch", "FeedbackMode", "RunMode"}) {
      int stops = 0;
      for (QWidget* w : visited) stops += w->objectName().startsWith(QLatin1String(group)) ? 1 : 0;
      QVERIFY2(stops == 1, group);
    }
    QCOMPARE(visited.size(), 37);  // of 61 controls that take input in the five-channel model
    const auto key = [](int k) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key(k));
      return QApplication::focusWidget();
    };
    QCOMPARE(QApplication::focusWidget(), buttons(f, "MusicSelect")[4]);  // leftmost
    QCOMPARE(key(Qt::Key_Left), buttons(f, "MusicSelect")[4]);            // an end stops
    QCOMPARE(key(Qt::Key_Right), buttons(f, "MusicSelect")[3]);
    QCOMPARE(key(Qt::Key_Down), buttons(f, "MusicSelect")[2]);
    QCOMPARE(key(Qt::Key_Tab), buttons(f, "MusicVocal")[0]);
    QCOMPARE(key(Qt::Key_Backtab), buttons(f, "MusicSelect")[2]);
    buttons(f, "FeedbackMode")[0]->setFocus(Qt::TabFocusReason);
    QCOMPARE(key(Qt::Key_Down), buttons(f, "FeedbackMode")[1]);
    QCOMPARE(key(Qt::Key_Up), buttons(f, "FeedbackMode")[0]);
    QVERIFY(p.port.writes.isEmpty());  // nothing was pressed
    QCOMPARE(key(Qt::Key_Space), buttons(f, "FeedbackMode")[0]);
    QCOMPARE(p.port.writes, QList<QByteArray>{PanelFixture::frame(15, 0)});

    auto* selected = control<QRadioButton>(f, "SurroundMode1");
    QVERIFY(selected->isChecked());
    selected->setFocus();
    QTest::keyClick(selected, Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), otherOption);
    QVERIFY(control<QRadioButton>(f, "SurroundMode2")->isChecked());
  }

  // Wherever the keyboard is, a two-tone ring around the control shows it, on the teal
  // panel as on a red or white button; a click's focus shows none.
  void theKeyboardFocusIsClearlyVisible() {
    PanelFixture p(false, wire::Model::FiveChannel);
    Form1& f = p.f();
    p.makeConnected();
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    auto* ring = f.findChild<QWidget*>(QStringLiteral("FocusRing"));
    QVERIFY(ring);
    QVERIFY(!ring->isVisible());  // the window's first focus came by no key
    QWidget* first = QApplication::focusWidget();
    QWidget* panel = ring->parentWidget();
    int seen = 0;
    do {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget* w = QApplication::focusWidget();
      QVERIFY2(ring->isVisible(), qPrintable(w->objectName()));
      QCOMPARE(ring->geometry(), w->geometry().adjusted(-3, -3, 3, 3));
      QCOMPARE(panel->children().last(), ring);  // above every control
      ++seen;
    } while (QApplication::focusWidget() != first && seen < 100);
    QVERIFY(seen > 30);

    // Drawn dark outside and light inside, on a button whose face is red.
    QWidget* red = buttons(f, "MusicSelect")[4];  // "Auto", selected at the defaults
    red->setFocus(Qt::TabFocusReason);
    const QImage picture = panel->grab().toImage();
    const QPoint corner = ring->geometry().topLeft() + QPoint(0, ring->height() / 2);
    QCOMPARE(QColor(picture.pixel(corner)), QColor(0, 0, 0));
    QCOMPARE(QColor(picture.pixel(corner + QPoint(2, 0))), QColor(255, 255, 255));

    QWidget* eq = slider(f, wire::param::MusicEQ100Hz);
    QTest::mouseClick(eq, Qt::LeftButton, {}, QPoint(eq->width() / 2, 4));
    QCOMPARE(QApplication::focusWidget(), eq);
    QVERIFY(!ring->isVisible());
    QTest::keyClick(eq, Qt::Key_Tab);
    QVERIFY(ring->isVisible());
  }

  // In English each menu command has its own underlined letter, which Alt chooses; in
  // Chinese the captions stay bare and the same keys choose the commands. F10 enters the
  // menu bar in both.
  void menuCommandsHaveTheirKeys() {
    PanelFixture p(false);
    Form1& f = p.f();
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    const QList<QAction*> menu = f.menuBar()->actions();
    QCOMPARE(menu.size(), 8);
    for (QAction* a : menu) QCOMPARE(a->text(), ui::captionOf(a));
    // The English letters choose the commands in Chinese too.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::AltModifier);
    QCOMPARE(p.dialogs.openRequests.size(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::AltModifier);
    QVERIFY(!f.IsChinese());
    f.ChineseEnglishSwitch();
    p.dialogs.openRequests.clear();

    f.ChineseEnglishSwitch();
    QSet<QString> letters;
    for (QAction* a : menu) {
      const QKeySequence key = QKeySequence::mnemonic(a->text());
      QVERIFY2(!key.isEmpty(), qPrintable(a->objectName()));
      letters << key.toString();
    }
    QCOMPARE(letters.size(), 8);
    // Alt and the language command's letter switch back to Chinese.
    const QKeySequence languageKey =
        QKeySequence::mnemonic(action(f, "MenuChineseEnglish")->text());
    QTest::keySequence(QApplication::focusWidget(), languageKey);
    QVERIFY(f.IsChinese());

    // F10, Return: the first command, OpenFile, is chosen; the focus comes back.
    QWidget* before = QApplication::focusWidget();
    QTest::keyClick(before, Qt::Key_F10);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.menuBar()));
    QCOMPARE(f.menuBar()->activeAction(), action(f, "MenuOpenFile"));
    // The keyboard's place shows: the current command is drawn otherwise than at rest.
    const auto looks = [&f](const char* name) {
      QMenuBar* bar = f.menuBar();
      return bar->grab(bar->actionGeometry(action(f, name))).toImage();
    };
    const QImage openCurrent = looks("MenuOpenFile");
    QTest::keyClick(f.menuBar(), Qt::Key_Right);
    QCOMPARE(f.menuBar()->activeAction(), action(f, "MenuSaveFile"));
    QVERIFY(looks("MenuOpenFile") != openCurrent);
    const QImage saveCurrent = looks("MenuSaveFile");
    QTest::keyClick(f.menuBar(), Qt::Key_Left);
    QVERIFY(looks("MenuSaveFile") != saveCurrent);
    QTest::keyClick(f.menuBar(), Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), before);
    QTest::keyClick(before, Qt::Key_F10);
    QTest::keyClick(f.menuBar(), Qt::Key_Return);
    QCOMPARE(p.dialogs.openRequests.size(), 1);
    QCOMPARE(QApplication::focusWidget(), before);
  }
};

QTEST_MAIN(Accessibility)
#include "test_accessibility.moc"
