// zq-hub as the packaged service starts it: the unit's own lines read from the unit
// the package installs, and the configuration folder handed to the program as systemd
// hands it over (each file a credential named after the folder's credential and its
// path, mode 0400, in $CREDENTIALS_DIRECTORY).
#include <signal.h>
#include <sys/stat.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "hub/hub.h"
#include "hub/options.h"

namespace {

constexpr int kWait = 10'000;

struct Unit {
  QString configFolder;  // /etc/ and ConfigurationDirectory=
  int configFolderMode = -1;
  QString credentialId, credentialFolder;  // LoadCredential=ID:FOLDER
  QStringList exec;                        // ExecStart=, split as systemd splits it here
};

Unit readUnit() {
  QFile file(QStringLiteral(ZQ_HUB_UNIT));
  if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", ZQ_HUB_UNIT);
  Unit u;
  for (const QByteArray& raw : file.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    const QString key = line.section(QLatin1Char('='), 0, 0);
    const QString value = line.section(QLatin1Char('='), 1);
    if (key == QLatin1String("ConfigurationDirectory"))
      u.configFolder = QStringLiteral("/etc/") + value;
    else if (key == QLatin1String("ConfigurationDirectoryMode"))
      u.configFolderMode = value.toInt(nullptr, 8);
    else if (key == QLatin1String("LoadCredential")) {
      u.credentialId = value.section(QLatin1Char(':'), 0, 0);
      u.credentialFolder = value.section(QLatin1Char(':'), 1);
    } else if (key == QLatin1String("ExecStart"))
      u.exec = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  }
  return u;
}

// What systemd makes of LoadCredential=ID:FOLDER: every regular file below FOLDER
// (links left out) as ID_PATH with '/' made '_', readable by the service alone.
void layOutAsCredentials(const QString& folder, const QString& id, const QString& to) {
  QDir().mkpath(to);
  QDirIterator it(folder, QDir::Files | QDir::NoSymLinks | QDir::Hidden,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString from = it.next();
    const QString name =
        id + QLatin1Char('_') +
        QDir(folder).relativeFilePath(from).replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString copy = QDir(to).filePath(name);
    QVERIFY(QFile::copy(from, copy));
    QCOMPARE(::chmod(QFile::encodeName(copy).constData(), 0400), 0);
  }
}

void writeFile(const QString& path, const QByteArray& text, mode_t mode = 0600) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text);
  f.close();
  QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// The unit's command line with the credentials folder at `credentials`, without the
// program itself.
QStringList execArguments(const Unit& unit, const QString& credentials) {
  QStringList arguments;
  for (QString a : unit.exec.mid(1))
    arguments << a.replace(QStringLiteral("${CREDENTIALS_DIRECTORY}"), credentials);
  return arguments;
}

}  // namespace

class HubService : public QObject {
  Q_OBJECT
  const Unit unit_ = readUnit();

 private slots:
  void init() {
    qunsetenv("CREDENTIALS_DIRECTORY");
    qunsetenv("CONFIGURATION_DIRECTORY");
  }

  // The program gets the configuration folder's files as credentials, and the folder
  // stays closed to everyone but root.
  void unitHandsTheConfigurationFolderOver() {
    QVERIFY(unit_.configFolder.size() > 5);
    QCOMPARE(unit_.credentialFolder, unit_.configFolder);
    // The hub finds the original of a copy by the credential's name: the folder's.
    QCOMPARE(unit_.credentialId, QFileInfo(unit_.configFolder).fileName());
    QVERIFY2(unit_.configFolderMode >= 0 && (unit_.configFolderMode & 07) == 0,
             "the configuration folder would be open to every user");
    QCOMPARE(unit_.exec.value(0).section(QLatin1Char('/'), -1), QStringLiteral("zq-hub"));
    QVERIFY(unit_.exec.contains(QStringLiteral("${CREDENTIALS_DIRECTORY}/") + unit_.credentialId +
                                QStringLiteral("_hub.json")));
  }

  // Files named relatively in hub.json are found beside it whether the program reads
  // the folder itself or gets it as credentials; a secret every user can read is
  // refused in both cases, though systemd's copy of it is private.
  void filesBesideTheConfiguration_data() {
    QTest::addColumn<bool>("asCredentials");
    QTest::addColumn<int>("tokensMode");
    QTest::newRow("the folder itself") << false << 0600;
    QTest::newRow("as credentials") << true << 0600;
    QTest::newRow("the folder itself, tokens for all") << false << 0644;
    QTest::newRow("as credentials, tokens for all") << true << 0644;
  }
  void filesBesideTheConfiguration() {
    QFETCH(bool, asCredentials);
    QFETCH(int, tokensMode);
    QTemporaryDir dir;
    const QString etc = dir.filePath(QFileInfo(unit_.configFolder).fileName());
    writeFile(etc + QStringLiteral("/hub.json"), R"({
      "tokens": [{"token": "inline-token-of-the-hub"}],
      "tokenFile": "tokens",
      "tls": {"certificate": "tls/hub.pem", "key": "tls/hub.key"},
      "mqtt": {"broker": "127.0.0.1:8883", "credentialsFile": "mqtt-login",
               "caFile": "tls/ca.pem"}})");
    writeFile(etc + QStringLiteral("/tokens"), "tablet-token-from-the-file read-only\n",
              static_cast<mode_t>(tokensMode));
    writeFile(etc + QStringLiteral("/mqtt-login"), "zq-hub\nthe password\n");
    const QByteArray pem = "-----BEGIN CERTIFICATE-----\nAA==\n-----END CERTIFICATE-----\n";
    writeFile(etc + QStringLiteral("/tls/ca.pem"), pem, 0644);
    writeFile(etc + QStringLiteral("/tls/hub.pem"), pem, 0644);
    writeFile(etc + QStringLiteral("/tls/hub.key"), "-----BEGIN PRIVATE KEY-----\n");

    QStringList arguments{QStringLiteral("--config"), etc + QStringLiteral("/hub.json")};
    QString folder = etc, prefix;
    if (asCredentials) {
      folder = dir.filePath(QStringLiteral("credentials"));
      prefix = unit_.credentialId + QLatin1Char('_');
      layOutAsCredentials(etc, unit_.credentialId, folder);
      qputenv("CREDENTIALS_DIRECTORY", QFile::encodeName(folder));
      qputenv("CONFIGURATION_DIRECTORY", QFile::encodeName(etc));
      arguments = execArguments(unit_, folder);
    }
    const hub::CommandLine line = hub::parseCommandLine(QStringList{"zq-hub"} + arguments);
    if (tokensMode & S_IROTH) {
      QCOMPARE(line.error, QStringLiteral("the token file %1/tokens can be read by every user: "
                                          "chmod o-r it first")
                               .arg(etc));
      return;
    }
    QVERIFY2(line.error.isEmpty(), qPrintable(line.error));
    const hub::HubConfig& c = line.config;
    QCOMPARE(c.tokens.size(), 2);
    QCOMPARE(c.tokens[1].token, QByteArray("tablet-token-from-the-file"));
    QVERIFY(c.tokens[1].readOnly);
    QVERIFY(c.mqtt);
    QCOMPARE(c.mqtt->username, QStringLiteral("zq-hub"));
    QCOMPARE(c.mqtt->password, QStringLiteral("the password"));
    const auto beside = [&](QString name) {
      return QDir(folder).filePath(asCredentials ? prefix + name.replace(QLatin1Char('/'), '_')
                                                 : name);
    };
    QCOMPARE(c.mqtt->caFile, beside(QStringLiteral("tls/ca.pem")));
    QCOMPARE(c.privateKey, beside(QStringLiteral("tls/hub.key")));
    QVERIFY(QFile::exists(c.certificate));
  }

  // A key the configuration does not know stops the program at every level, naming the
  // key, where it stands and the file, and the known key it most likely misspells; an
  // address in the file is spoken of as its key, not as an option.
  void unknownKeysAreRefused_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message");
    const QByteArray device = R"("id": "r2", "port": "tcp://127.0.0.1:4002")";
    QTest::newRow("top") << QByteArray(R"({"devics": []})")
                         << R"(unknown configuration key "devics"; did you mean "devices"?)";
    QTest::newRow("device")
        << QByteArray(R"({"devices": [{)" + device +
                      R"(, "muteInReports": true, "modle": "zq-4"}]})")
        << R"(unknown configuration key "modle" in devices[0] ("r2"); did you mean "model"?)";
    QTest::newRow("device name") << QByteArray(R"({"devices": [{)" + device +
                                               R"(, "name": {"zh": "二号", "eng": "Two"}}]})")
                                 << R"("eng" in devices[0] ("r2").name; did you mean "en"?)";
    QTest::newRow("token")
        << QByteArray(R"({"tokens": [{"token": "0123456789abcdef0", "device": ["r2"]}]})")
        << R"("device" in tokens[0]; did you mean "devices"?)";
    QTest::newRow("limits") << QByteArray(R"({"limits": {"bodybytes": 4096}})")
                            << R"("bodybytes" in limits; did you mean "bodyBytes"?)";
    QTest::newRow("tls")
        << QByteArray(R"({"tls": {"chain": "a.pem"}})")
        << R"(unknown configuration key "chain" in tls (known there: certificate, key))";
    QTest::newRow("mqtt") << QByteArray(R"({"mqtt": {"broker": "127.0.0.1:1883", "prefx": "zq"}})")
                          << R"("prefx" in mqtt; did you mean "prefix"?)";
    QTest::newRow("listen value") << QByteArray(R"({"listen": ["127.0.0.1"]})")
                                  << R"(the key "listen" wants ADDRESS:PORT)";
  }
  void unknownKeysAreRefused() {
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hub.json"));
    writeFile(path, json);
    hub::HubConfig c;
    const std::optional<QString> error = hub::readConfigFile(path, c);
    QVERIFY(error);
    QVERIFY2(error->startsWith(path + QLatin1Char(':')) && error->contains(message),
             qPrintable(*error));
    QVERIFY2(!error->contains(QLatin1String("--")), qPrintable(*error));
  }

  // A secret (a token file, a configuration with tokens in it) is read only when no other
  // user may read or write it, or put another file in its place.
  void secretFilesMustBePrivate_data() {
    QTest::addColumn<QString>("file");  // "tokens", or "hub.json" holding a token
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<QString>("error");  // empty: read
    QTest::newRow("private") << "tokens" << 0600 << 0700 << QString();
    QTest::newRow("owner read only, folder others may read")
        << "tokens" << 0400 << 0755 << QString();
    QTest::newRow("every user reads")
        << "tokens" << 0644 << 0700 << "can be read by every user: chmod o-r it first";
    QTest::newRow("every user writes")
        << "tokens" << 0602 << 0700 << "can be written by every user: chmod o-w it first";
    QTest::newRow("its group reads")
        << "tokens" << 0640 << 0700 << "can be read or written by its group";
    QTest::newRow("its group writes")
        << "tokens" << 0620 << 0700 << "can be read or written by its group";
    QTest::newRow("a folder others may write to")
        << "tokens" << 0600 << 0777 << "which other users may write to";
    QTest::newRow("a folder its group may write to")
        << "tokens" << 0600 << 0770 << "which other users may write to";
    QTest::newRow("a sticky folder") << "tokens" << 0600 << 01777 << QString();
    QTest::newRow("configuration with tokens, private") << "hub.json" << 0600 << 0700 << QString();
    QTest::newRow("configuration with tokens, for all")
        << "hub.json" << 0644 << 0700 << "holds tokens, and";
  }
  void secretFilesMustBePrivate() {
    QFETCH(QString, file);
    QFETCH(int, mode);
    QFETCH(int, folderMode);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("etc"));
    const QString path = folder + QLatin1Char('/') + file;
    writeFile(path,
              file == QLatin1String("tokens")
                  ? QByteArray("tablet-token-from-the-file\n")
                  : QByteArray(R"({"tokens": [{"token": "inline-token-of-the-hub"}]})"),
              static_cast<mode_t>(mode));
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), static_cast<mode_t>(folderMode)), 0);
    hub::HubConfig c;
    const std::optional<QString> e = file == QLatin1String("tokens")
                                         ? hub::readTokenFile(path, c.tokens)
                                         : hub::readConfigFile(path, c);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    if (error.isEmpty()) {
      QVERIFY2(!e, qPrintable(e.value_or(QString())));
      QCOMPARE(c.tokens.size(), 1);
    } else {
      QVERIFY2(e && e->contains(error), qPrintable(e.value_or(QString())));
    }
  }

  // The HTTPS key is a secret as the token file is.
  void tlsKeyEveryUserMayReadIsRefused_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("error");
    QTest::newRow("private") << 0600 << QStringLiteral("the certificate or the key is not PEM");
    QTest::newRow("for all") << 0644 << QStringLiteral("can be read by every user");
  }
  void tlsKeyEveryUserMayReadIsRefused() {
    QFETCH(int, mode);
    QFETCH(QString, error);
    QTemporaryDir dir;
    hub::HubConfig c;
    c.listen = {{QHostAddress(QHostAddress::LocalHost), 0}};
    c.certificate = dir.filePath(QStringLiteral("hub.pem"));
    c.privateKey = dir.filePath(QStringLiteral("hub.key"));
    writeFile(c.certificate, "not a certificate\n", 0644);
    writeFile(c.privateKey, "not a key\n", static_cast<mode_t>(mode));
    hub::Hub hub(c, {});
    QString message;
    QVERIFY(!hub.listen(message));
    QVERIFY2(message.contains(error), qPrintable(message));
  }

  // A fresh install: the folder holds hub.json alone, and the program starts and ends
  // cleanly on SIGTERM, as systemd stops it.
  void startsWithHubJsonAlone() {
    QTemporaryDir dir;
    const QString etc = dir.filePath(QStringLiteral("etc")),
                  credentials = dir.filePath(QStringLiteral("credentials"));
    writeFile(etc + QStringLiteral("/hub.json"), R"({"listen": ["127.0.0.1:0"]})", 0644);
    layOutAsCredentials(etc, unit_.credentialId, credentials);
    QDir().mkpath(dir.filePath(QStringLiteral("run")));
    QDir().mkpath(dir.filePath(QStringLiteral("state")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CREDENTIALS_DIRECTORY"), credentials);
    env.insert(QStringLiteral("RUNTIME_DIRECTORY"), dir.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("STATE_DIRECTORY"), dir.filePath(QStringLiteral("state")));
    QProcess hubProcess;
    hubProcess.setProcessEnvironment(env);
    hubProcess.start(QStringLiteral(ZQ_HUB_PATH), execArguments(unit_, credentials));
    QVERIFY(hubProcess.waitForStarted(kWait));
    QByteArray out;
    const QDeadlineTimer deadline(kWait);
    while (!out.contains("listening on http://127.0.0.1:") && !deadline.hasExpired() &&
           hubProcess.state() == QProcess::Running) {
      hubProcess.waitForReadyRead(50);
      out += hubProcess.readAllStandardOutput();
    }
    QVERIFY2(out.contains("listening on http://127.0.0.1:"),
             (out + hubProcess.readAllStandardError()).constData());
    ::kill(static_cast<pid_t>(hubProcess.processId()), SIGTERM);
    QVERIFY(hubProcess.waitForFinished(kWait));
    QCOMPARE(hubProcess.exitCode(), 0);
  }

  // An empty folder (the first start, before the admin wrote hub.json): a message that
  // says what to do.
  void noHubJsonSaysWhereItGoes() {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("credentials")));
    qputenv("CREDENTIALS_DIRECTORY",
            QFile::encodeName(dir.filePath(QStringLiteral("credentials"))));
    const hub::CommandLine line = hub::parseCommandLine(
        QStringList{"zq-hub"} + execArguments(unit_, dir.filePath(QStringLiteral("credentials"))));
    QVERIFY2(line.error.contains(QStringLiteral("put hub.json there and restart")),
             qPrintable(line.error));
  }
};

QTEST_GUILESS_MAIN(HubService)
#include "test_hub_service.moc"
