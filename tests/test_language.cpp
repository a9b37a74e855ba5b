// The language switch, the status text that keeps its meaning across it, and the
// messages in the language of the moment.
#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QtTest>
#include <array>
#include <functional>

#include "link/texts.h"
#include "platform/qt_translations.h"
#include "support/panel_fixture.h"
#include "ui/menu_keys.h"

namespace {

// The caption a control shows now (a menu command's without the marker of its
// underlined letter); empty for an object without one.
QString captionOf(const QObject* o) {
  if (auto* a = qobject_cast<const QAction*>(o)) return ui::captionOf(a);
  if (auto* l = qobject_cast<const QLabel*>(o)) return l->text();
  if (auto* b = qobject_cast<const QAbstractButton*>(o)) return b->text();
  return {};
}

// The caption the control of the caption table named `name` shows now.
QString captionOf(Form1& f, const char* name) {
  const QString n = QString::fromLatin1(name);
  if (auto* a = f.findChild<QAction*>(n)) return captionOf(a);
  if (auto* l = f.findChild<QLabel*>(n)) return captionOf(l);
  if (auto* b = f.findChild<QAbstractButton*>(n)) return captionOf(b);
  return QStringLiteral("<no control %1>").arg(n);
}

// The expected texts are UTF-8 literals, so they must be decoded as UTF-8; fromLatin1, enough for
// the ASCII control names, would garble the Chinese and the full-width punctuation.
QString u(const char* text) { return QString::fromUtf8(text); }

// Captions whose exact texts are facts of the processor's own panel, which the table
// must keep: full-width colons, spaces at either end, its own spellings and marks.
// clang-format off
const ui::CaptionText kExactCaptions[] = {
    {"MenuSaveInit", "保存为初始值", "SvaeInit"},
    {"MenuChineseEnglish", "中/英文", "CN/EN"},
    {"Label100", " 音乐输入：", " MUS Sel:"},
    {"Label200", "消歌声模式：", "Vocal Mode:"},
    {"Label300", "音乐变调：", "Pitch:  "},
    {"Label1100", "模式：", "Mode"},
    {"Label1200", "串口选择：", "Com Sele:"},
    {"Label903", "反馈抑制", "F.B-EX"},
    {"Label1004", "混响时间", "ReveDel"},
    {"Label1005", "混响电平", "ReveLev"},
};
// clang-format on

// The controls with a caption (a menu command, a label, a button) that still show a
// Chinese character.
QStringList stillChinese(Form1& f) {
  static const QRegularExpression ideograph(QStringLiteral("[\\x{3400}-\\x{9fff}]"));
  QStringList found;
  for (const QObject* o : f.findChildren<QObject*>())
    if (captionOf(o).contains(ideograph))
      found << o->objectName() + QLatin1Char(' ') + captionOf(o);
  return found;
}

}  // namespace

class Language : public QObject {
  Q_OBJECT

 private slots:
  void switchingTwiceGivesTheSwitchsChineseSet() {
    PanelFixture p(false);
    Form1& f = p.f();
    QVERIFY(f.IsChinese());
    // Three design captions differ from the switch's Chinese ones.
    QCOMPARE(ui::captionOf(action(f, "MenuOffline")), u("脱开设备"));
    QCOMPARE(control<QLabel>(f, "Label200")->text(), u(" 消歌声模式："));
    QCOMPARE(control<QLabel>(f, "Label508")->text(), u("自动增益"));

    // Every caption of the table, in English and back in Chinese; nothing the table
    // leaves out stays Chinese; the exact texts are the table's.
    f.ChineseEnglishSwitch();
    QVERIFY(!f.IsChinese());
    for (const ui::CaptionText& c : ui::captionTable())
      QCOMPARE(captionOf(f, c.control), u(c.english));
    const QStringList left = stillChinese(f);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
    for (const ui::CaptionText& c : kExactCaptions) QCOMPARE(captionOf(f, c.control), u(c.english));
    QCOMPARE(ui::captionOf(action(f, "MenuSaveInit")), u("SvaeInit"));

    f.ChineseEnglishSwitch();
    QVERIFY(f.IsChinese());
    for (const ui::CaptionText& c : ui::captionTable())
      QCOMPARE(captionOf(f, c.control), u(c.chinese));
    for (const ui::CaptionText& c : kExactCaptions) QCOMPARE(captionOf(f, c.control), u(c.chinese));
    QCOMPARE(ui::captionOf(action(f, "MenuOffline")), u("断开设备"));
    QCOMPARE(control<QLabel>(f, "Label200")->text(), u("消歌声模式："));
    QCOMPARE(control<QLabel>(f, "Label508")->text(), u("自动电平"));
  }

  // Texts that are the same in both languages stay as they are.
  void sharedTextsStay() {
    PanelFixture p(false);
    Form1& f = p.f();
    // The texts are taken from the panel before the switch instead of being written out here, so
    // the test holds for whatever wording the controls have.
    const QString title = f.windowTitle();
    const QString select = buttons(f, "MusicSelect")[4]->text();
    const QString mark = control<QLabel>(f, "Label501")->text();
    const QString frequency = control<QLabel>(f, "Label401")->text();
    const QString autoLevel = display(f, 7)->text();
    f.ChineseEnglishSwitch();
    QCOMPARE(f.windowTitle(), title);
    QCOMPARE(buttons(f, "MusicSelect")[4]->text(), select);
    QCOMPARE(control<QLabel>(f, "Label501")->text(), mark);
    QCOMPARE(control<QLabel>(f, "Label401")->text(), frequency);
    QCOMPARE(display(f, 7)->text(), autoLevel);  // "OFF" of AutoLevel
    // This button has no text to remember; the switch must not give it one.
    QVERIFY(buttons(f, "MusicPitch")[5]->text().isEmpty());
  }

  // Each row is the text before, after one switch and after two. The colon is the full-width one
  // in English too, so an ASCII colon would not match. In the last row "xyz" is not restored: it
  // becomes the connected text and stays that.
  void statusKeepsItsMeaning_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("back");
    QTest::newRow("offline") << u("当前状态：脱机") << u("Status：offline") << u("当前状态：脱机");
    QTest::newRow("connected") << u("当前状态：联机") << u("Status：Connect")
                               << u("当前状态：联机");
    // Anything but the offline text counts as connected.
    QTest::newRow("other") << u("xyz") << u("Status：Connect") << u("当前状态：联机");
  }
  void statusKeepsItsMeaning() {
    QFETCH(QString, before);
    QFETCH(QString, english);
    QFETCH(QString, back);
    PanelFixture p(false);
    // The text goes straight into the label and no connection is made here, so the expected result
    // follows from the label's text alone.
    control<QLabel>(p.f(), "StatusDisplay")->setText(before);
    p.f().ChineseEnglishSwitch();
    QCOMPARE(control<QLabel>(p.f(), "StatusDisplay")->text(), english);
    // Now the switch starts from its own English text, so it has to tell offline from connected in
    // that language as well.
    p.f().ChineseEnglishSwitch();
    QCOMPARE(control<QLabel>(p.f(), "StatusDisplay")->text(), back);
  }

  void statusWrittenAfterASwitchIsInTheNewLanguage() {
    PanelFixture p(false);
    Form1& f = p.f();
    f.ChineseEnglishSwitch();
    // Connecting after the switch means DisplayConnect writes the status afresh, where the
    // previous test has an existing text translated.
    p.makeConnected();
    f.DisplayConnect();
    QCOMPARE(control<QLabel>(f, "StatusDisplay")->text(), u("Status：Connect"));
    f.OffLineStatus();
    QCOMPARE(control<QLabel>(f, "StatusDisplay")->text(), u("Status：offline"));
    QVERIFY(!f.IsChinese());  // going offline leaves the language alone
  }

  // The number in each row is an index into the procedures array of the test below; keep both in
  // the same order.
  void messagesFollowTheLanguage_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");
    QTest::newRow("DisplayNotCom") << 0 << u("   找不到有效的\r\n串行通讯端口！！！")
                                   << u("  Can not find a valid\r\nCom port！！！");
    QTest::newRow("DisplaySelectCom") << 1 << u("   请选择有效的\r\n串行通讯端口！！！")
                                      << u("  Please select a valid\r\nCom port！！！");
    QTest::newRow("DisplayError") << 2 << u("数据发送失败！！！")
                                  << u("The data sends out failure！！！");
    QTest::newRow("DisplayOffline")
        << 3 << u("设备已脱机！！！") << u("The equipments is off-line already!!!");
    QTest::newRow("DisplayFileError")
        << 4 << u("无效文件！！！") << u("Document format mistake!!!");
  }
  void messagesFollowTheLanguage() {
    QFETCH(int, which);
    QFETCH(QString, chinese);
    QFETCH(QString, english);
    using Procedure = void (Form1::*)();
    const std::array<Procedure, 5> procedures{&Form1::DisplayNotCom, &Form1::DisplaySelectCom,
                                              &Form1::DisplayError, &Form1::DisplayOffline,
                                              &Form1::DisplayFileError};
    // at() throws on an index outside the array, so a row added without its procedure cannot call
    // through a stray pointer.
    const Procedure show = procedures.at(which);
    PanelFixture p(false);
    Form1& f = p.f();
    std::invoke(show, f);
    f.ChineseEnglishSwitch();
    std::invoke(show, f);
    f.ChineseEnglishSwitch();
    std::invoke(show, f);
    // The whole list is compared, so an extra or missing dialog fails too. The third message shows
    // that switching back takes effect as well.
    QCOMPARE(p.dialogs.texts(), (QStringList{chinese, english, chinese}));
    for (const auto& m : p.dialogs.messages) QCOMPARE(m.caption, u("ZQ-5100 V2.0"));
  }

  // A message the link supervisor raises is in the language of the moment too.
  void watchdogMessageAfterASwitchIsEnglish() {
    PanelFixture p(false);
    Form1& f = p.f();
    // The connection is made in Chinese and lost in English, so the message must take its language
    // when it is raised.
    p.makeConnected();
    f.ChineseEnglishSwitch();
    // 500 silent ticks are the watchdog's full run, and the link is lost on the last of them.
    p.ticks(500);
    QCOMPARE(p.dialogs.texts(), QStringList{u("The equipments is off-line already!!!")});
    QCOMPARE(control<QLabel>(f, "StatusDisplay")->text(), u("Status：offline"));
  }

  void fileDialogTitlesStayChinese() {
    PanelFixture p(false);
    p.f().ChineseEnglishSwitch();
    p.f().MenuOpenFileClick();
    p.f().MenuSaveFileClick();
    // The counts come first because the lines below index the first request of each list.
    QCOMPARE(p.dialogs.openRequests.size(), 1);
    QCOMPARE(p.dialogs.saveRequests.size(), 1);
    QCOMPARE(p.dialogs.openRequests[0].title, u("打开文件"));
    QCOMPARE(p.dialogs.saveRequests[0].title, u("保存文件"));
  }

  // Qt's own words in message boxes and file dialogs follow the panel's language.
  void qtsOwnWordsFollow() {
    // Without this file translate() would return the English source text, and the Chinese
    // comparisons would fail for a reason unrelated to the panel.
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                       QStringLiteral("/qtbase_zh_CN.qm")))
      QSKIP("Qt's Chinese translations (qt6-translations-l10n) are not installed");
    // Lambdas, so that each call looks the word up again with the translators installed at that
    // moment.
    auto ok = [] { return QCoreApplication::translate("QPlatformTheme", "OK"); };
    auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
    platform::setQtChinese(true);  // as the program starts
    PanelFixture p(false);
    QCOMPARE(ok(), u("确定"));
    QCOMPARE(cancel(), u("取消"));
    p.f().ChineseEnglishSwitch();
    QCOMPARE(ok(), u("OK"));
    QCOMPARE(cancel(), u("Cancel"));
    p.f().ChineseEnglishSwitch();
    QCOMPARE(ok(), u("确定"));
  }
};

// The controls need an application object, which this macro creates before running the tests.
QTEST_MAIN(Language)
#include "test_language.moc"
