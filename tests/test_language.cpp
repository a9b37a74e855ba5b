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

#include "support/panel_fixture.h"
#include "platform/qt_translations.h"
#include "ui/texts.h"

namespace {

// The caption a control of the caption table shows now.
QString captionOf(Form1& f, const char* name) {
  const QString n = QString::fromLatin1(name);
  if (auto* a = f.findChild<QAction*>(n)) return a->text();
  if (auto* l = f.findChild<QLabel*>(n)) return l->text();
  if (auto* b = f.findChild<QAbstractButton*>(n)) return b->text();
  return QStringLiteral("<no control %1>").arg(n);
}

QString u(const char* text) { return QString::fromUtf8(text); }

}  // namespace

class Language : public QObject {
  Q_OBJECT

 private slots:
  void switchingTwiceGivesTheSwitchsChineseSet() {
    PanelFixture p(false);
    Form1& f = p.f();
    QVERIFY(f.IsChinese());
    // Three design captions differ from the switch's Chinese ones.
    QCOMPARE(f.MenuOffline->text(), u("脱开设备"));
    QCOMPARE(f.Labels.value("Label200")->text(), u(" 消歌声模式："));
    QCOMPARE(f.Labels.value("Label508")->text(), u("自动增益"));

    f.ChineseEnglishSwitch();
    QVERIFY(!f.IsChinese());
    for (const ui::CaptionText& c : ui::captionTable()) QCOMPARE(captionOf(f, c.control), u(c.english));
    QCOMPARE(f.MenuSaveInit->text(), u("SvaeInit"));

    f.ChineseEnglishSwitch();
    QVERIFY(f.IsChinese());
    for (const ui::CaptionText& c : ui::captionTable()) QCOMPARE(captionOf(f, c.control), u(c.chinese));
    QCOMPARE(f.MenuOffline->text(), u("断开设备"));
    QCOMPARE(f.Labels.value("Label200")->text(), u("消歌声模式："));
    QCOMPARE(f.Labels.value("Label508")->text(), u("自动电平"));
  }

  // Texts that are the same in both languages stay as they are.
  void sharedTextsStay() {
    PanelFixture p(false);
    Form1& f = p.f();
    const QString title = f.windowTitle();
    const QString select = f.MusicSelect[4]->text();
    const QString mark = f.Labels.value("Label501")->text();
    const QString frequency = f.Labels.value("Label401")->text();
    const QString autoLevel = f.Display[7]->text();
    f.ChineseEnglishSwitch();
    QCOMPARE(f.windowTitle(), title);
    QCOMPARE(f.MusicSelect[4]->text(), select);
    QCOMPARE(f.Labels.value("Label501")->text(), mark);
    QCOMPARE(f.Labels.value("Label401")->text(), frequency);
    QCOMPARE(f.Display[7]->text(), autoLevel);  // "OFF" of AutoLevel
    QVERIFY(f.MusicPitch[5]->text().isEmpty());
  }

  void statusKeepsItsMeaning_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("back");
    QTest::newRow("offline") << u("当前状态：脱机") << u("Status：offline") << u("当前状态：脱机");
    QTest::newRow("connected") << u("当前状态：联机") << u("Status：Connect") << u("当前状态：联机");
    // Anything but the offline text counts as connected.
    QTest::newRow("other") << u("xyz") << u("Status：Connect") << u("当前状态：联机");
  }
  void statusKeepsItsMeaning() {
    QFETCH(QString, before);
    QFETCH(QString, english);
    QFETCH(QString, back);
    PanelFixture p(false);
    p.f().StatusDisplay->setText(before);
    p.f().ChineseEnglishSwitch();
    QCOMPARE(p.f().StatusDisplay->text(), english);
    p.f().ChineseEnglishSwitch();
    QCOMPARE(p.f().StatusDisplay->text(), back);
  }

  void statusWrittenAfterASwitchIsInTheNewLanguage() {
    PanelFixture p(false);
    Form1& f = p.f();
    f.ChineseEnglishSwitch();
    p.makeConnected();
    f.DisplayConnect();
    QCOMPARE(f.StatusDisplay->text(), u("Status：Connect"));
    f.OffLineStatus();
    QCOMPARE(f.StatusDisplay->text(), u("Status：offline"));
    QVERIFY(!f.IsChinese());  // going offline leaves the language alone
  }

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
    QTest::newRow("DisplayOffline") << 3 << u("设备已脱机！！！")
                                    << u("The equipments is off-line already!!!");
    QTest::newRow("DisplayFileError") << 4 << u("无效文件！！！") << u("Document format mistake!!!");
  }
  void messagesFollowTheLanguage() {
    QFETCH(int, which);
    QFETCH(QString, chinese);
    QFETCH(QString, english);
    using Procedure = void (Form1::*)();
    const std::array<Procedure, 5> procedures{&Form1::DisplayNotCom, &Form1::DisplaySelectCom,
                                              &Form1::DisplayError, &Form1::DisplayOffline,
                                              &Form1::DisplayFileError};
    const Procedure show = procedures.at(which);
    PanelFixture p(false);
    Form1& f = p.f();
    std::invoke(show, f);
    f.ChineseEnglishSwitch();
    std::invoke(show, f);
    f.ChineseEnglishSwitch();
    std::invoke(show, f);
    QCOMPARE(p.dialogs.texts(), (QStringList{chinese, english, chinese}));
    for (const auto& m : p.dialogs.messages) QCOMPARE(m.caption, u("ZQ-5100 V2.0"));
  }

  // A message the link supervisor raises is in the language of the moment too.
  void watchdogMessageAfterASwitchIsEnglish() {
    PanelFixture p(false);
    Form1& f = p.f();
    p.makeConnected();
    f.ChineseEnglishSwitch();
    p.ticks(500);
    QCOMPARE(p.dialogs.texts(), QStringList{u("The equipments is off-line already!!!")});
    QCOMPARE(f.StatusDisplay->text(), u("Status：offline"));
  }

  void fileDialogTitlesStayChinese() {
    PanelFixture p(false);
    p.f().ChineseEnglishSwitch();
    p.f().MenuOpenFileClick();
    p.f().MenuSaveFileClick();
    QCOMPARE(p.dialogs.openRequests.size(), 1);
    QCOMPARE(p.dialogs.saveRequests.size(), 1);
    QCOMPARE(p.dialogs.openRequests[0].title, u("打开文件"));
    QCOMPARE(p.dialogs.saveRequests[0].title, u("保存文件"));
  }

  // Qt's own words in message boxes and file dialogs follow the panel's language.
  void qtsOwnWordsFollow() {
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                       QStringLiteral("/qtbase_zh_CN.qm")))
      QSKIP("Qt's Chinese translations (qt6-translations-l10n) are not installed");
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

QTEST_MAIN(Language)
#include "test_language.moc"
