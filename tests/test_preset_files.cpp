// Loading preset files into the panel and saving the panel to them, through the file
// dialogs, and the hand-over to the bulk download on a connected panel.
#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <csignal>

#include "link/catalogue.h"
#include "link/texts.h"
#include "presets/preset_file.h"
#include "support/panel_fixture.h"
#include "support/unprivileged_user.h"

using platform::buttonFace;

namespace {

QString dataFile(const char* name) {
  return QStringLiteral(ZQ_TEST_DATA "/") + QString::fromLatin1(name);
}

QByteArray contents(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return "<unreadable>";
  return f.readAll();
}

void put(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
    qFatal("cannot write %s", qPrintable(path));
}

// The file varied.dat with line `record` replaced.
QByteArray variedWithLine(int record, const QByteArray& line) {
  QList<QByteArray> lines = contents(dataFile("varied.dat")).split('\n');
  lines[record - 1] = line + '\r';
  return lines.join('\n');
}

// What the panel shows, to tell whether a load changed anything: every slider's
// reading and label by parameter number, and the selections.
using Snapshot = QMap<QString, QString>;
QString slider(int parameter) { return QStringLiteral("slider %1").arg(parameter); }
Snapshot snapshot(Form1& f) {
  Snapshot s;
  for (int n = 1; n <= wire::kParameterCount; ++n) {
    if (slider(f, n))
      s[slider(n)] = QStringLiteral("%1 %2").arg(slider(f, n)->value()).arg(display(f, n)->text());
  }
  s["feedback"] = QString::number(Form1::SelectedIndex(buttons(f, "FeedbackMode")));
  s["pitch"] = QString::number(f.SelectedPitch());
  s["pitch red"] = QString::number(Form1::SelectedIndex(buttons(f, "MusicPitch")));
  s["vocal"] = QString::number(Form1::SelectedIndex(buttons(f, "MusicVocal")));
  s["input"] = QString::number(Form1::SelectedIndex(buttons(f, "MusicSelect")));
  s["surround"] = QString::number(control<QRadioButton>(f, "SurroundMode1")->isChecked());
  return s;
}

// While one lives (and is on), files may grow to 100 bytes only: a write fails
// partway, as on a full disk.
class FullDisk {
 public:
  explicit FullDisk(bool on) : on_(on) {
    if (!on_) return;
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit small = saved_;
    small.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FullDisk() {
    if (on_) setrlimit(RLIMIT_FSIZE, &saved_);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  bool on_;
  rlimit saved_{};
};

// varied.dat on the panel: record, parameter, slider reading, display label.
struct Shown {
  int record;
  int parameter;
  int reading;
  const char* text;
};
constexpr Shown kVariedSliders[] = {
    {1, 23, 0, "250"},     {2, 24, 243, "7"},    {3, 22, 0, "40"},      {4, 20, 40, "0"},
    {5, 25, 27, "13"},     {6, 21, 1, "39"},     {7, 19, 39, "1"},      {8, 16, 0, "40"},
    {12, 12, 0, "L-10"},   {14, 7, 2, "4"},      {15, 13, 40, "160Hz"}, {16, 26, 0, "+10dB"},
    {17, 27, 20, "-10dB"}, {18, 28, 5, "+5dB"},  {19, 29, 17, "-7dB"},  {20, 30, 9, "+1dB"},
    {21, 31, 20, "-10dB"}, {22, 32, 0, "+10dB"}, {23, 33, 1, "+9dB"},   {24, 34, 19, "-9dB"},
    {25, 35, 11, "-1dB"},  {26, 17, 0, "20"}};

// The frames the bulk download sends for varied.dat, in its order.
constexpr std::pair<int, int> kVariedDownload[] = {
    {8, 7},   {9, 2},  {7, 4},   {11, 1},  {12, 0},   {13, 160}, {15, 3},  {16, 40}, {17, 20},
    {19, 1},  {20, 0}, {21, 39}, {22, 40}, {23, 250}, {24, 7},   {25, 13}, {26, 20}, {27, 0},
    {28, 15}, {29, 3}, {30, 11}, {31, 0},  {32, 20},  {33, 19},  {34, 1},  {35, 9}};

}  // namespace

class PresetFiles : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QString path(const QString& name) const { return dir_.filePath(name); }

 private slots:
  void initTestCase() { QVERIFY(dir_.isValid()); }

  void cancellingChangesNothing() {
    PanelFixture fx;
    Form1& f = fx.f();
    const Snapshot before = snapshot(f);
    const QStringList files = QDir(dir_.path()).entryList(QDir::Files);
    f.MenuOpenFileClick();
    f.MenuSaveFileClick();
    QCOMPARE(snapshot(f), before);
    QVERIFY(f.WindowEnabled());
    QVERIFY(fx.port.writes.isEmpty());
    QVERIFY(fx.dialogs.messages.isEmpty());
    QCOMPARE(QDir(dir_.path()).entryList(QDir::Files), files);
  }

  // A valid file on an offline panel: the 26 settings change, nothing else does, and
  // nothing is sent. The dialog keeps its Chinese title in English.
  void validFileOfflineShowsEveryRecord() {
    PanelFixture fx;
    Form1& f = fx.f();
    f.setPresetFolder(presets::DialogFolder(dir_.path()));
    f.ChineseEnglishSwitch();
    slider(f, 23)->setTipText(QStringLiteral("tip"));
    f.MusicSelectClick(1);
    f.ShowSliderValue(2, 44);
    f.ShowSliderValue(6, 3);
    const QString volumes = display(f, 2)->text() + display(f, 6)->text() + display(f, 14)->text();
    fx.dialogs.openAnswers << dataFile("varied.dat");
    f.MenuOpenFileClick();

    QCOMPARE(fx.dialogs.openRequests.size(), 1);
    const platform::FileDialogRequest& r = fx.dialogs.openRequests.first();
    QCOMPARE(r.title, QStringLiteral("打开文件"));
    QCOMPARE(r.folder, dir_.path());  // the program's folder, which the user may write to
    QCOMPARE(r.filter, QStringLiteral("*.dat"));
    QVERIFY(r.fileMustExist);

    for (const Shown& s : kVariedSliders) {
      QCOMPARE(slider(f, s.parameter)->value(), s.reading);
      QCOMPARE(display(f, s.parameter)->text(), QString::fromLatin1(s.text));
    }
    QCOMPARE(Form1::SelectedIndex(buttons(f, "FeedbackMode")), 3);
    QCOMPARE(f.SelectedPitch(), 7);
    QCOMPARE(buttons(f, "MusicPitch")[5]->pictureKey(), 1);
    QCOMPARE(Form1::SelectedIndex(buttons(f, "MusicVocal")), 2);
    QVERIFY(control<QRadioButton>(f, "SurroundMode2")->isChecked());

    QCOMPARE(slider(f, 23)->tipText(), QStringLiteral("tip"));
    QCOMPARE(Form1::SelectedIndex(buttons(f, "MusicSelect")), 1);
    QCOMPARE(display(f, 2)->text() + display(f, 6)->text() + display(f, 14)->text(), volumes);
    QVERIFY(fx.port.writes.isEmpty());
    QVERIFY(fx.dialogs.messages.isEmpty());
    QVERIFY(f.WindowEnabled());
    QCOMPARE(f.link().state().DownloadStep, uint8_t(0));
  }

  // Records whose panel reading differs from the control's own handling.
  void recordShownOnThePanel_data() {
    QTest::addColumn<int>("record");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("parameter");
    QTest::addColumn<int>("reading");
    QTest::addColumn<QString>("text");
    QTest::newRow("balance 020 at the L end") << 12 << QByteArray("12:020") << 12 << 0 << "L-10";
    QTest::newRow("balance 010 centre") << 12 << QByteArray("12:010") << 12 << 10 << "0";
    QTest::newRow("balance 000 at the R end") << 12 << QByteArray("12:000") << 12 << 20 << "R-10";
    QTest::newRow("auto level 000 reads 0") << 14 << QByteArray("14:000") << 7 << 6 << "0";
    QTest::newRow("crossover 000 clamped") << 15 << QByteArray("15:000") << 13 << 160 << "40Hz";
    QTest::newRow("crossover 039 clamped") << 15 << QByteArray("15:039") << 13 << 160 << "40Hz";
    QTest::newRow("crossover 040") << 15 << QByteArray("15:040") << 13 << 160 << "40Hz";
  }
  void recordShownOnThePanel() {
    QFETCH(int, record);
    QFETCH(QByteArray, line);
    QFETCH(int, parameter);
    QFETCH(int, reading);
    QFETCH(QString, text);
    PanelFixture fx;
    Form1& f = fx.f();
    put(path("record.dat"), variedWithLine(record, line));
    fx.dialogs.openAnswers << path("record.dat");
    f.MenuOpenFileClick();
    QVERIFY(fx.dialogs.messages.isEmpty());
    QCOMPARE(slider(f, parameter)->value(), reading);
    QCOMPARE(display(f, parameter)->text(), text);
  }

  // The centre key selected by a file: its second picture, and no button red.
  void centreKeyFromAFile() {
    PanelFixture fx;
    Form1& f = fx.f();
    f.MusicPitchClick(7);
    fx.dialogs.openAnswers << dataFile("defaults.dat");
    f.MenuOpenFileClick();
    QCOMPARE(buttons(f, "MusicPitch")[5]->pictureKey(), 2);
    QCOMPARE(Form1::SelectedIndex(buttons(f, "MusicPitch")), 11);
  }

  // An invalid file: the message, then the offline defaults, also from a connected
  // panel. While the message is up, the records before the bad one are shown; a bad
  // record number changes nothing before the message.
  void invalidFileEndsInTheOfflineDefaults_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("shownRecords");
    QTest::addColumn<bool>("connected");
    QTest::newRow("bad number in line 7") << variedWithLine(7, "08:001//Effect Level") << 0 << true;
    QTest::newRow("record 20 out of range")
        << variedWithLine(20, "20:021//Music EQ 10kHz") << 19 << true;
    QTest::newRow("25 lines, offline")
        << contents(dataFile("varied.dat")).left(585 - 29) << 25 << false;
  }
  void invalidFileEndsInTheOfflineDefaults() {
    QFETCH(QByteArray, content);
    QFETCH(int, shownRecords);
    QFETCH(bool, connected);
    Snapshot varied;  // what each record shows once applied, from a valid load
    {
      PanelFixture ref(false);
      ref.dialogs.openAnswers << dataFile("varied.dat");
      ref.f().MenuOpenFileClick();
      varied = snapshot(ref.f());
    }
    PanelFixture fx;
    Form1& f = fx.f();
    if (connected) fx.makeConnected();
    const Snapshot defaults = snapshot(f);
    put(path("bad.dat"), content);
    fx.dialogs.openAnswers << path("bad.dat");
    Snapshot whileShown;
    bool disabledWhileShown = false;
    fx.dialogs.whileMessageShown = [&](const auto&) {
      whileShown = snapshot(f);
      disabledWhileShown = !f.WindowEnabled();
    };
    f.MenuOpenFileClick();

    QCOMPARE(fx.dialogs.texts(), QStringList{ui::texts::kFileError.in(true)});
    QVERIFY(disabledWhileShown);
    for (const Shown& s : kVariedSliders) {
      const Snapshot& expected = s.record <= shownRecords ? varied : defaults;
      QVERIFY2(whileShown[slider(s.parameter)] == expected[slider(s.parameter)],
               qPrintable(slider(s.parameter)));
    }
    QCOMPARE(whileShown["feedback"], (shownRecords >= 9 ? varied : defaults)["feedback"]);
    QCOMPARE(whileShown["surround"], (shownRecords >= 13 ? varied : defaults)["surround"]);

    QCOMPARE(snapshot(f), defaults);
    QVERIFY(!f.Connected());
    QVERIFY(!control<QCheckBox>(f, "LoadFile")->isChecked());
    QVERIFY(f.WindowEnabled());
    QCOMPARE(f.link().state().DownloadStep, uint8_t(0));
    QVERIFY(fx.port.writes.isEmpty());
  }

  // A file the dialog accepted but that cannot be read: a message naming it and the
  // reason, the panel as it was (still connected), the window enabled again.
  void unreadableFileKeepsThePanel_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");  // the end of the message
    const QString notAFile = ui::texts::kPresetNotAFile.in(true);
    QTest::newRow("removed meanwhile") << QStringLiteral("gone.dat") << qt_error_string(ENOENT);
    QTest::newRow("a loop of links") << QStringLiteral("loop.dat") << qt_error_string(ELOOP);
    QTest::newRow("a folder") << QStringLiteral("folder.dat") << notAFile;
    // Neither may hang the panel: a pipe blocks on opening, /dev/zero never ends.
    QTest::newRow("a named pipe") << QStringLiteral("pipe.dat") << notAFile;
    QTest::newRow("a device") << QStringLiteral("zero.dat") << notAFile;
    // Neither is read to its end: no preset is this large, nor has a line this long.
    QTest::newRow("larger than any preset")
        << QStringLiteral("large.dat")
        << ui::texts::kPresetTooLarge.in(true).arg(1LL << 30).arg(presets::kLargestFile);
    QTest::newRow("one line longer than any preset")
        << QStringLiteral("endless.dat")
        << ui::texts::kPresetTooLarge.in(true).arg(6 + 70000).arg(presets::kLargestFile);
  }
  void unreadableFileKeepsThePanel() {
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QDir(dir_.path()).mkdir(QStringLiteral("folder.dat"));
    if (!QFileInfo::exists(path(QStringLiteral("pipe.dat"))))
      QVERIFY(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe.dat"))).constData(), 0600) == 0);
    if (!QFileInfo(path(QStringLiteral("zero.dat"))).isSymLink())
      QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path(QStringLiteral("zero.dat"))));
    put(path(QStringLiteral("endless.dat")), "01:180" + QByteArray(70000, 'y'));
    put(path(QStringLiteral("large.dat")), contents(dataFile("varied.dat")));
    QVERIFY(QFile::resize(path(QStringLiteral("large.dat")), 1LL << 30));  // sparse
    if (!QFileInfo(path(QStringLiteral("loop.dat"))).isSymLink())
      QVERIFY(QFile::link(path(QStringLiteral("loop.dat")), path(QStringLiteral("loop.dat"))));
    PanelFixture fx;
    Form1& f = fx.f();
    fx.makeConnected();
    f.MusicVocalClick(3);
    fx.port.clearLog();
    f.link().ClearCommand();
    const Snapshot before = snapshot(f);
    fx.dialogs.openAnswers << path(name);
    f.MenuOpenFileClick();
    QCOMPARE(fx.dialogs.messages.size(), 1);
    const QString text = fx.dialogs.messages.first().text;
    QVERIFY2(text.contains(QDir::toNativeSeparators(path(name))), qPrintable(text));
    QVERIFY2(text.startsWith(QStringLiteral("无法读取文件")), qPrintable(text));
    QVERIFY2(text.endsWith(reason), qPrintable(text));
    QCOMPARE(snapshot(f), before);
    QVERIFY(f.Connected());
    QVERIFY(f.WindowEnabled());
    QCOMPARE(f.link().state().DownloadStep, uint8_t(0));
    QVERIFY(fx.port.writes.isEmpty());
  }

  // At the defaults, saved from a connected panel in English under a name without an
  // extension: the file, with ".dat" added, is the fixture byte for byte, nothing is sent.
  void savingAtTheDefaultsWritesTheFixture() {
    PanelFixture fx;
    Form1& f = fx.f();
    f.setPresetFolder(presets::DialogFolder(dir_.path()));
    fx.makeConnected();
    f.ChineseEnglishSwitch();
    const Snapshot before = snapshot(f);
    fx.dialogs.saveAnswers << path("plain");
    f.MenuSaveFileClick();

    QCOMPARE(fx.dialogs.saveRequests.size(), 1);
    const platform::FileDialogRequest& r = fx.dialogs.saveRequests.first();
    QCOMPARE(r.title, QStringLiteral("保存文件"));
    QCOMPARE(r.folder, dir_.path());  // the program's folder, which the user may write to
    QCOMPARE(r.filter, QStringLiteral("*.dat"));
    QVERIFY(r.confirmOverwrite);

    QCOMPARE(contents(path("plain.dat")), contents(dataFile("defaults.dat")));
    QVERIFY(!QFile::exists(path("plain")));
    // Another extension is the user's choice.
    fx.dialogs.saveAnswers << path("plain.txt");
    f.MenuSaveFileClick();
    QCOMPARE(contents(path("plain.txt")), contents(dataFile("defaults.dat")));
    QVERIFY(!QFile::exists(path("plain.txt.dat")));
    QVERIFY(fx.dialogs.messages.isEmpty());
    QVERIFY(fx.port.writes.isEmpty());
    QCOMPARE(snapshot(f), before);
    QVERIFY(f.WindowEnabled());
  }

  void loadThenSaveIsByteIdentical_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("defaults") << dataFile("defaults.dat");
    QTest::newRow("varied") << dataFile("varied.dat");
  }
  void loadThenSaveIsByteIdentical() {
    QFETCH(QString, file);
    PanelFixture fx;
    Form1& f = fx.f();
    f.MusicPitchClick(2);
    f.MusicVocalClick(1);
    fx.dialogs.openAnswers << file;
    f.MenuOpenFileClick();
    fx.dialogs.saveAnswers << path("again.dat");
    f.MenuSaveFileClick();
    QCOMPARE(contents(path("again.dat")), contents(file));
  }

  // A second save under the same name replaces the first file entirely.
  void savingOverALongerFileReplacesIt() {
    PanelFixture fx;
    put(path("long.dat"), QByteArray(4000, 'z'));
    fx.dialogs.saveAnswers << path("long.dat");
    fx.f().MenuSaveFileClick();
    QCOMPARE(contents(path("long.dat")), contents(dataFile("defaults.dat")));
  }

  // A save that fails leaves what was there as it was, names the file and the reason,
  // and enables the window again. (Tests may run as root, whom permissions do not stop:
  // the failures here are real for anyone.)
  void failedSaveKeepsTheOldFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("diskFull");
    QTest::newRow("no such folder") << QStringLiteral("missing/preset.dat") << false;
    QTest::newRow("a folder of that name") << QStringLiteral("taken.dat") << false;
    QTest::newRow("full disk midway") << QStringLiteral("old.dat") << true;
  }
  void failedSaveKeepsTheOldFile() {
    QFETCH(QString, name);
    QFETCH(bool, diskFull);
    QTemporaryDir here;
    QDir(here.path()).mkdir(QStringLiteral("taken.dat"));
    const QByteArray old = contents(dataFile("varied.dat"));
    put(here.filePath(QStringLiteral("old.dat")), old);
    const QStringList entries =
        QDir(here.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    PanelFixture fx;
    Form1& f = fx.f();
    fx.dialogs.saveAnswers << here.filePath(name);
    bool disabledWhileShown = false;
    fx.dialogs.whileMessageShown = [&](const auto&) { disabledWhileShown = !f.WindowEnabled(); };
    {
      FullDisk full(diskFull);
      f.MenuSaveFileClick();
    }

    QCOMPARE(fx.dialogs.messages.size(), 1);
    const QString text = fx.dialogs.messages.first().text;
    QVERIFY2(text.startsWith(QStringLiteral("无法保存文件")), qPrintable(text));
    QVERIFY2(text.contains(QDir::toNativeSeparators(here.filePath(name))), qPrintable(text));
    QVERIFY2(!text.trimmed().endsWith(QStringLiteral("：")), qPrintable(text));
    QVERIFY(disabledWhileShown);
    QVERIFY(f.WindowEnabled());
    QCOMPARE(contents(here.filePath(QStringLiteral("old.dat"))), old);
    QVERIFY(QFileInfo(here.filePath(QStringLiteral("taken.dat"))).isDir());
    // No temporary file is left behind.
    QCOMPARE(QDir(here.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             entries);
  }

  // An installed program lives in a folder that its users may not write to: the
  // dialogs start in the documents folder then. Once a file has been chosen, in either
  // dialog, both start in its folder for the rest of the run; a cancel changes nothing.
  void dialogsStartWhereTheUserMayWrite() {
    QTemporaryDir home, program, chosen;
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Documents")));
    QVERIFY(QFile::copy(dataFile("varied.dat"), chosen.filePath(QStringLiteral("p.dat"))));
    for (const QTemporaryDir* d : {&home, &chosen}) ::chmod(QFile::encodeName(d->path()), 0755);
    ::chmod(QFile::encodeName(chosen.filePath(QStringLiteral("p.dat"))), 0644);
    ::chmod(QFile::encodeName(program.path()), 0555);
    const QByteArray savedHome = qgetenv("HOME"), savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_CONFIG_HOME");  // no user-dirs.dirs: the documents are ~/Documents

    PanelFixture fx;
    Form1& f = fx.f();
    f.setPresetFolder(presets::DialogFolder(program.path()));
    fx.dialogs.openAnswers << QString() << chosen.filePath(QStringLiteral("p.dat"));
    QStringList folders;
    {
      UnprivilegedUser user;
      if (user.ok() && !QFileInfo(program.path()).isWritable()) {
        f.MenuOpenFileClick();  // cancelled
        f.MenuSaveFileClick();  // cancelled
        f.MenuOpenFileClick();  // chooses p.dat
        f.MenuSaveFileClick();
        f.MenuOpenFileClick();
      }
      for (const auto* requests : {&fx.dialogs.openRequests, &fx.dialogs.saveRequests})
        for (const platform::FileDialogRequest& r : *requests) folders << r.folder;
    }
    qputenv("HOME", savedHome);
    if (!savedConfig.isNull()) qputenv("XDG_CONFIG_HOME", savedConfig);
    ::chmod(QFile::encodeName(program.path()), 0755);
    if (folders.isEmpty()) QSKIP("permissions do not stop this user from writing to a folder");

    const QString documents = home.filePath(QStringLiteral("Documents"));
    // The three opens, then the two saves.
    QCOMPARE(folders, (QStringList{documents, documents, chosen.path(), documents, chosen.path()}));
    QVERIFY(fx.dialogs.messages.isEmpty());
  }

  // A preset in a folder that the user may not write to, the file itself writable: no
  // temporary file can be made beside it, so it is rewritten in place. When that fails
  // midway, the old contents are written back; a message says when they could not be.
  void savingInAFolderTheUserMayNotWriteTo_data() {
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<bool>("diskFull");  // files may grow to 100 bytes only
    QTest::addColumn<bool>("damaged");
    QTest::newRow("rewritten in place") << contents(dataFile("varied.dat")) << false << false;
    QTest::newRow("full disk, old file given back") << QByteArray("01:180\r\n") << true << false;
    QTest::newRow("full disk, no room to give the old file back")
        << QByteArray(4000, 'z') << true << true;
  }
  void savingInAFolderTheUserMayNotWriteTo() {
    QFETCH(QByteArray, old);
    QFETCH(bool, diskFull);
    QFETCH(bool, damaged);
    QTemporaryDir here;
    const QString name = here.filePath(QStringLiteral("preset.dat"));
    put(name, old);
    ::chmod(QFile::encodeName(name), 0666);
    ::chmod(QFile::encodeName(here.path()), 0555);
    const QStringList entries =
        QDir(here.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    PanelFixture fx;
    Form1& f = fx.f();
    fx.dialogs.saveAnswers << name;
    bool locked = false;
    {
      UnprivilegedUser user;
      locked =
          user.ok() && !QFile(here.filePath(QStringLiteral("probe"))).open(QIODevice::WriteOnly);
      if (locked) {
        FullDisk full(diskFull);
        f.MenuSaveFileClick();
      }
    }
    ::chmod(QFile::encodeName(here.path()), 0755);
    if (!locked) QSKIP("permissions do not stop this user from writing to a folder");

    QCOMPARE(QDir(here.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             entries);
    QVERIFY(f.WindowEnabled());
    if (!diskFull) {
      QVERIFY(fx.dialogs.messages.isEmpty());
      QCOMPARE(contents(name), contents(dataFile("defaults.dat")));
      return;
    }
    QCOMPARE(fx.dialogs.messages.size(), 1);
    const QString text = fx.dialogs.messages.first().text;
    QVERIFY2(text.startsWith(QStringLiteral("无法保存文件")), qPrintable(text));
    QCOMPARE(text.endsWith(ui::texts::kPresetDamaged.in(true)), damaged);
    if (!damaged) QCOMPARE(contents(name), old);
  }

  // Saving under a name that is another user's link in a shared folder: refused with a
  // message naming the link; the file it points at stays as it was. (The rule itself is
  // the whole-file writer's test.)
  void savingThroughAPlantedLinkIsRefused() {
    if (::geteuid() != 0) QSKIP("planting another user's link needs root");
    QTemporaryDir here;
    const QString shared = here.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(shared));
    ::chmod(QFile::encodeName(shared).constData(), 01777);
    const QString target = here.filePath(QStringLiteral("root.dat"));
    put(target, "root's own");
    const QString link = shared + QStringLiteral("/x.dat");
    QVERIFY(QFile::link(target, link));
    QVERIFY(::lchown(QFile::encodeName(link).constData(), 65534, 65534) == 0);

    PanelFixture fx;
    Form1& f = fx.f();
    f.ChineseEnglishSwitch();
    fx.dialogs.saveAnswers << link;
    f.MenuSaveFileClick();
    QCOMPARE(fx.dialogs.messages.size(), 1);
    const QString text = fx.dialogs.messages.first().text;
    QVERIFY2(text.startsWith(QStringLiteral("Cannot save the file")), qPrintable(text));
    QVERIFY2(text.endsWith(ui::texts::kPresetUntrustedLink.in(false).arg(link)), qPrintable(text));
    QCOMPARE(contents(target), QByteArray("root's own"));
    QVERIFY(f.WindowEnabled());
  }

  // A valid file on a connected panel: the loader sends nothing itself; the tick sends
  // the 26 settings in the download's order, each only after the previous one was
  // acknowledged, and enables the window in the tick that takes the 26th answer.
  void validFileWhileConnectedReachesTheProcessor() {
    PanelFixture fx;
    Form1& f = fx.f();
    fx.makeConnected();
    fx.dialogs.openAnswers << dataFile("varied.dat");
    f.MenuOpenFileClick();
    QVERIFY(fx.port.writes.isEmpty());
    QVERIFY(!f.WindowEnabled());
    QCOMPARE(f.link().state().DownloadStep, uint8_t(1));

    fx.ticks(1);  // the first step goes out at once
    int sent = 0;
    for (const auto& [parameter, value] : kVariedDownload) {
      QCOMPARE(fx.port.writes.size(), sent + 1);
      QCOMPARE(fx.port.writes.last().toHex(' '), PanelFixture::frame(parameter, value).toHex(' '));
      ++sent;
      fx.ticks(20);  // no answer yet: nothing more goes out
      QCOMPARE(fx.port.writes.size(), sent);
      QVERIFY(!f.WindowEnabled());
      fx.port.receive(QByteArray(1, '\xAA'));
      if (sent < 26) fx.ticks(1);  // takes the answer and sends the next step
    }
    fx.ticks(1);
    QVERIFY(f.WindowEnabled());
    QCOMPARE(f.link().state().DownloadStep, uint8_t(0));
    QCOMPARE(fx.port.writes.size(), 26);
    QVERIFY(f.Connected());
  }
};

QTEST_MAIN(PresetFiles)
#include "test_preset_files.moc"
