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

#include "platform/qt_translations.h"
#include "support/panel_fixture.h"
#include "ui/menu_keys.h"

namespace {

// The caption a control of the caption table shows now (a menu command's without the
// marker of its underlined letter).
QString captionOf(Form1& f, const char* name) {
  // Tries menu actions first, then labels, then buttons. A name that matches none gives a text
  // containing that name, which equals no caption of the table, so the comparison fails and shows
  // which control is missing.
  const QString n = QString::fromLatin1(name);
  if (auto* a = f.findChild<QAction*>(n)) return ui::captionOf(a);
  if (auto* l = f.findChild<QLabel*>(n)) return l->text();
  if (auto* b = f.findChild<QAbstractButton*>(n)) return b->text();
  return QStringLiteral("<no control %1>").arg(n);
}

// The expected texts are UTF-8 literals, so they must be decoded as UTF-8; fromLatin1, enough for
// the ASCII control names, would garble the Chinese and the full-width punctuation.
QString u(const char* text) { return QString::fromUtf8(text); }

// Every caption the switch sets, in both languages, as the texts are given for the panel.
struct Caption {
  // The Qt object name given to findChild. For the RunMode buttons the index is part of the name,
  // as in "RunMode(0)".
  const char* control;
  const char* chinese;
  const char* english;
};
// Texts are compared character for character, so leading and trailing spaces count: "Pitch:  "
// ends in two. A caption changed in the switch has to be changed here too.
const Caption kCaptions[] = {
    {"MenuOpenFile", "打开文件", "OpenFile"},
    {"MenuSaveFile", "保存文件", "SaveFile"},
    {"MenuConnect", "连接设备", "Connect"},
    {"MenuOffline", "断开设备", "Offline"},
    {"MenuReset", "设备复位", "Reset"},
    {"MenuSaveInit", "保存为初始值", "SvaeInit"},
    {"MenuChineseEnglish", "中/英文", "CN/EN"},
    {"MenuExit", "退出", "Exit"},
    {"Label100", " 音乐输入：", " MUS Sel:"},
    {"Label200", "消歌声模式：", "Vocal Mode:"},
    {"Label300", "音乐变调：", "Pitch:  "},
    {"Label400", "音乐均衡", "Music EQ"},
    {"Label500", "音乐其它功能", "Other function of music"},
    {"Label600", "总音量", "Master volume"},
    {"Label700", "音量调整", "Volume adjust"},
    {"Label800", "话筒均衡", "Mic EQ"},
    {"Label900", "话筒其它功能", "Other function of mic"},
    {"Label1000", "话筒效果", "Mic effect"},
    {"Label1100", "模式：", "Mode"},
    {"Label1200", "串口选择：", "Com Sele:"},
    {"Mute", "静音", "Mute"},
    {"Label503", "音乐平衡", "Balance"},
    {"Label504", "超低频率", "SUB LPF"},
    {"Label505", "最大音乐", "Max Music"},
    {"Label506", "最大话筒", "Max Mic"},
    {"Label507", "环绕模式", "Surround mode"},
    {"Label508", "自动电平", "AUTO Lev"},
    {"Label1601", "话筒音量", "MIC VOL"},
    {"Label1602", "音乐音量", "MUS VOL"},
    {"Label701", "超低音量", "SUB VOL"},
    {"Label702", "中置音量", "C VOL"},
    {"Label703", "环绕音量", "SUR VOL"},
    {"Label901", "噪声门", "NoiseGate"},
    {"Label902", "演唱超低量", "SingSubVol"},
    {"Label903", "反馈抑制", "F.B-EX"},
    {"Label1001", "左道延时", "EchoDelL"},
    {"Label1002", "右道延时", "EchoDelR"},
    {"Label1003", "回声重复", "EchoRep"},
    {"Label1004", "混响时间", "ReveDel"},
    {"Label1005", "混响电平", "ReveLev"},
    {"Label1006", "回声电平", "EchoLev"},
    {"Label1007", "效果电平", "EFF Lev"},
    {"RunMode(0)", "效果1", "M1"},
    {"RunMode(1)", "效果2", "M2"},
    {"RunMode(2)", "效果3", "M3"},
    {"RunMode(3)", "效果4", "M4"},
    {"RunMode(4)", "效果5", "M5"},
    {"SaveMode", "储存", "Save"},
};

}  // namespace

// Runs the panel's language switch on real controls and checks what they show afterwards. Qt Test
// calls each private slot as a test, and a slot ending in _data supplies the rows for the test of
// the same name. Each test builds its own PanelFixture and relies on the panel starting in
// Chinese, so one switch means English and two mean Chinese again. Dialogs are recorded by the
// fixture, which lets the tests read their texts in order.
class Language : public QObject {
  Q_OBJECT

 private slots:
  // The second switch does not restore the captions the panel started with; it writes the switch's
  // own Chinese set. That is why the same three controls are checked before the first switch and
  // after the second.
  void switchingTwiceGivesTheSwitchsChineseSet() {
    PanelFixture p(false);
    Form1& f = p.f();
    QVERIFY(f.IsChinese());
    // Three design captions differ from the switch's Chinese ones.
    QCOMPARE(ui::captionOf(action(f, "MenuOffline")), u("脱开设备"));
    // The leading space is the whole difference from the text expected after two switches.
    QCOMPARE(control<QLabel>(f, "Label200")->text(), u(" 消歌声模式："));
    QCOMPARE(control<QLabel>(f, "Label508")->text(), u("自动增益"));

    f.ChineseEnglishSwitch();
    QVERIFY(!f.IsChinese());
    // QCOMPARE returns from the test at the first mismatch, so one wrong caption hides those after
    // it in the table.
    for (const Caption& c : kCaptions) QCOMPARE(captionOf(f, c.control), u(c.english));
    QCOMPARE(ui::captionOf(action(f, "MenuSaveInit")), u("SvaeInit"));

    f.ChineseEnglishSwitch();
    QVERIFY(f.IsChinese());
    for (const Caption& c : kCaptions) QCOMPARE(captionOf(f, c.control), u(c.chinese));
    // The table loop covers these three as well; spelled out, they show that the starting texts
    // are gone for good.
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
