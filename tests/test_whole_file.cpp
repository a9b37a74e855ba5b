// Writing a file whole: never through a symbolic link that another user could have
// planted, and a file replaced keeps its owner and mode.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/whole_file.h"
#include "support/unprivileged_user.h"

namespace {

uid_t uidOf(const char* name, uid_t otherwise) {
  const passwd* pw = ::getpwnam(name);
  return pw ? pw->pw_uid : otherwise;
}
const uid_t kNobody = uidOf("nobody", 65534);
const uid_t kDaemon = uidOf("daemon", 1);
const uid_t kBin = uidOf("bin", 2);
gid_t nobodyGroup() {
  const passwd* pw = ::getpwnam("nobody");
  return pw ? pw->pw_gid : 65534;
}

QByteArray contents(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return "<unreadable>";
  return f.readAll();
}

bool put(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray native(const QString& path) { return QFile::encodeName(path); }

struct stat statOf(const QString& path) {
  struct stat s {};
  ::stat(native(path).constData(), &s);
  return s;
}

}  // namespace

class WholeFile : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    if (::geteuid() != 0) QSKIP("planting another user's link needs root");
  }

  // A link in a folder: shared (sticky and writable by all, as /tmp), private (the
  // writer's own, 0700) or another user's that all may write to. It points at a file
  // of the writer's, at a file that does not exist, or at the file's folder (the name
  // goes on through it).
  void linksAnotherUserPlanted_data() {
    QTest::addColumn<bool>("asNobody");   // the writer: nobody, or root
    QTest::addColumn<QString>("folder");  // "shared", "private", "nobody's"
    QTest::addColumn<QString>("owner");   // of the link: "writer", "other", "nobody"
    QTest::addColumn<QString>("points");  // "file", "missing", "folder"
    QTest::addColumn<bool>("followed");
    QTest::newRow("root, another user's link in a shared folder") << false << "shared"
                                                                  << "other"
                                                                  << "file" << false;
    QTest::newRow("root, another user's link to a missing file") << false << "shared"
                                                                 << "other"
                                                                 << "missing" << false;
    QTest::newRow("root, another user's link to a folder on the way") << false << "shared"
                                                                      << "other"
                                                                      << "folder" << false;
    QTest::newRow("root, its own link in a shared folder") << false << "shared"
                                                           << "writer"
                                                           << "file" << true;
    QTest::newRow("root, another user's link in its private folder") << false << "private"
                                                                     << "other"
                                                                     << "file" << true;
    QTest::newRow("root, the folder owner's link") << false << "nobody's"
                                                   << "nobody"
                                                   << "file" << true;
    QTest::newRow("nobody, another user's link in a shared folder") << true << "shared"
                                                                    << "other"
                                                                    << "file" << false;
    QTest::newRow("nobody, another user's link to a missing file") << true << "shared"
                                                                   << "other"
                                                                   << "missing" << false;
    QTest::newRow("nobody, its own link in a shared folder") << true << "shared"
                                                             << "writer"
                                                             << "file" << true;
  }
  void linksAnotherUserPlanted() {
    QFETCH(bool, asNobody);
    QFETCH(QString, folder);
    QFETCH(QString, owner);
    QFETCH(QString, points);
    QFETCH(bool, followed);
    const uid_t writer = asNobody ? kNobody : 0;
    const uid_t other = asNobody ? kDaemon : kNobody;

    QTemporaryDir base;
    ::chmod(native(base.path()).constData(), 0755);
    QDir dir(base.path());
    for (const char* name : {"shared", "private", "nobody's", "victim"}) QVERIFY(dir.mkdir(name));
    ::chmod(native(dir.filePath("shared")).constData(), 01777);
    ::chown(native(dir.filePath("private")).constData(), writer, static_cast<gid_t>(-1));
    ::chmod(native(dir.filePath("private")).constData(), 0700);
    ::chown(native(dir.filePath("nobody's")).constData(), kNobody, static_cast<gid_t>(-1));
    ::chmod(native(dir.filePath("nobody's")).constData(), 0777);
    // The file a planted link would have the writer replace.
    const QString victim = dir.filePath("victim");
    ::chown(native(victim).constData(), writer, static_cast<gid_t>(-1));
    const QString target = dir.filePath("victim/target.dat");
    QVERIFY(put(target, "old"));
    ::chown(native(target).constData(), writer, static_cast<gid_t>(-1));

    const QString link = dir.filePath(folder + "/x.dat");
    const QString pointsAt = points == "file"      ? target
                             : points == "missing" ? dir.filePath("victim/missing.dat")
                                                   : victim;
    QVERIFY(QFile::link(pointsAt, link));
    const uid_t linkOwner = owner == "writer" ? writer : owner == "other" ? other : kNobody;
    QVERIFY(::lchown(native(link).constData(), linkOwner, static_cast<gid_t>(-1)) == 0);
    const QString name = points == "folder" ? link + "/target.dat" : link;

    platform::WholeFileWrite w;
    if (asNobody) {
      UnprivilegedUser user;
      QVERIFY2(user.ok(), qPrintable(user.why()));
      w = platform::writeWholeFile(name, "new");
    } else {
      w = platform::writeWholeFile(name, "new");
    }

    QCOMPARE(w.written, followed);
    QVERIFY(QFileInfo(link).isSymLink());  // the link itself is never replaced
    const QByteArray reached = contents(points == "missing" ? pointsAt : target);
    if (followed) {
      QVERIFY(w.untrustedLink.isEmpty());
      QCOMPARE(reached, QByteArray("new"));
    } else {
      QCOMPARE(w.untrustedLink, link);
      QCOMPARE(reached, QByteArray(points == "missing" ? "<unreadable>" : "old"));
    }
  }

  // The path changes between the check and the write (the seam runs after the check):
  // a folder on the way becomes another user's link (root saving into a folder nobody
  // made in a shared one), or the file becomes one where it is rewritten in place
  // (nobody's preset in a folder nobody may not write to but a group may). The writer
  // follows neither: it checks again, refuses the new link, and what it points at stays.
  void pathSwappedBetweenCheckAndWrite_data() {
    QTest::addColumn<bool>("asNobody");
    QTest::newRow("root, a folder on the way becomes nobody's link") << false;
    QTest::newRow("nobody, the file rewritten in place becomes bin's link") << true;
  }
  void pathSwappedBetweenCheckAndWrite() {
    QFETCH(bool, asNobody);
    QTemporaryDir base;
    ::chmod(native(base.path()).constData(), 0755);
    QDir dir(base.path());
    // The file the swapped link would have the writer replace.
    QVERIFY(dir.mkdir("victim"));
    const QString victim = dir.filePath("victim/x.dat");
    QVERIFY(put(victim, "old"));
    ::chown(native(victim).constData(), kNobody, static_cast<gid_t>(-1));

    QString folder, swapped, owner;  // where the file is saved; what becomes a link
    uid_t linkOwner = 0;
    if (!asNobody) {
      QVERIFY(dir.mkpath("shared/d"));
      ::chmod(native(dir.filePath("shared")).constData(), 01777);
      ::chown(native(dir.filePath("shared/d")).constData(), kNobody, static_cast<gid_t>(-1));
      folder = dir.filePath("shared/d");
      swapped = folder;
      linkOwner = kNobody;
    } else {
      QVERIFY(dir.mkdir("group's"));
      folder = dir.filePath("group's");
      ::chown(native(folder).constData(), kDaemon, 0);
      ::chmod(native(folder).constData(), 0775);
      swapped = folder + "/x.dat";
      linkOwner = kBin;
    }
    const QString name = folder + "/x.dat";
    QVERIFY(put(name, "mine"));
    ::chown(native(name).constData(), kNobody, static_cast<gid_t>(-1));
    const QString swapTarget = asNobody ? victim : dir.filePath("victim");

    int checks = 0;
    const auto swap = [&] {
      if (++checks > 1) return;
      // As root, who may change any folder (nobody's saved user id is root's).
      const uid_t was = ::geteuid();
      QVERIFY(::seteuid(0) == 0);
      QVERIFY(QFile::rename(swapped, swapped + ".away"));
      QVERIFY(QFile::link(swapTarget, swapped));
      QVERIFY(::lchown(native(swapped).constData(), linkOwner, static_cast<gid_t>(-1)) == 0);
      QVERIFY(::seteuid(was) == 0);
    };
    platform::WholeFileWrite w;
    {
      UnprivilegedUser user(asNobody);
      QVERIFY2(user.ok(), qPrintable(user.why()));
      QVERIFY(asNobody == !QFileInfo(folder).isWritable());  // rewritten in place or not
      w = platform::writeWholeFile(name, "new", swap);
    }

    QCOMPARE(checks, 1);  // the check made again refused the link before any write
    QVERIFY(!w.written);
    QCOMPARE(w.untrustedLink, swapped);
    QCOMPARE(contents(victim), QByteArray("old"));
    QVERIFY(QFileInfo(swapped).isSymLink());
    const QString moved = asNobody ? swapped + ".away" : swapped + ".away/x.dat";
    QCOMPARE(contents(moved), QByteArray("mine"));
  }

  // A device or a named pipe under the name is written to, never replaced by a file
  // (root may create files in /dev); a pipe that no one reads refuses at once.
  void devicesAreWrittenToNeverReplaced() {
    platform::WholeFileWrite w = platform::writeWholeFile(QStringLiteral("/dev/null"), "new");
    QVERIFY2(w.written, qPrintable(w.reason));
    QVERIFY(S_ISCHR(statOf(QStringLiteral("/dev/null")).st_mode));
    QTemporaryDir base;
    const QString pipe = QDir(base.path()).filePath("pipe.dat");
    QVERIFY(::mkfifo(native(pipe).constData(), 0600) == 0);
    w = platform::writeWholeFile(pipe, "new");
    QVERIFY(!w.written);
    QCOMPARE(w.reason, qt_error_string(ENXIO));
    QVERIFY(S_ISFIFO(statOf(pipe).st_mode));
  }

  // A save over an existing file keeps its owner and mode: root saving over another
  // user's preset leaves it that user's; a private preset stays private.
  void replacedFileKeepsOwnerAndMode_data() {
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<int>("mode");
    QTest::newRow("root over nobody's file") << false << 0640;
    QTest::newRow("nobody over its own private file") << true << 0600;
  }
  void replacedFileKeepsOwnerAndMode() {
    QFETCH(bool, asNobody);
    QFETCH(int, mode);
    QTemporaryDir base;
    ::chown(native(base.path()).constData(), kNobody, static_cast<gid_t>(-1));
    ::chmod(native(base.path()).constData(), 0755);
    const QString file = QDir(base.path()).filePath("p.dat");
    QVERIFY(put(file, "old"));
    ::chown(native(file).constData(), kNobody, nobodyGroup());
    ::chmod(native(file).constData(), static_cast<mode_t>(mode));
    platform::WholeFileWrite w;
    if (asNobody) {
      UnprivilegedUser user;
      QVERIFY2(user.ok(), qPrintable(user.why()));
      ::umask(022);
      w = platform::writeWholeFile(file, "new");
    } else {
      w = platform::writeWholeFile(file, "new");
    }
    QVERIFY(w.written);
    QCOMPARE(contents(file), QByteArray("new"));
    const struct stat after = statOf(file);
    QCOMPARE(after.st_uid, kNobody);
    QCOMPARE(after.st_gid, nobodyGroup());
    QCOMPARE(int(after.st_mode & 07777), mode);
  }
};

QTEST_MAIN(WholeFile)
#include "test_whole_file.moc"
