#pragma once
// Debian's mosquitto for tests: the broker, started by a test on a free loopback port
// with a password file (and over TLS with throw-away certificates made by openssl), and
// mosquitto_sub / mosquitto_pub as Home Assistant or a script would use them.
#include <pwd.h>
#include <unistd.h>

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <optional>

#include "support/local_ports.h"
#include "support/program.h"

namespace test {

// A tool of the system (mosquitto lives in /usr/sbin); empty when it is missing.
inline QString program(const char* name) {
  return QStandardPaths::findExecutable(QString::fromLatin1(name),
                                        {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
}

// A private file holding `content`.
inline void writeFile(const QString& path, const QByteArray& content) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(content);
  f.close();
  f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

// Throw-away certificates, made once for the run: a CA and another, the broker's
// certificate for 127.0.0.1 and localhost signed by each, one signed by the CA for
// another host name, and the hub's own; besides, files the hub must refuse.
struct Certificates {
  QTemporaryDir dir;
  QString error;  // why openssl could not make them
  QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
  void openssl(const QStringList& arguments) {
    if (!error.isEmpty()) return;
    QProcess p;
    p.start(program("openssl"), arguments);
    if (!p.waitForFinished(kProgramWaitMs) || p.exitCode() != 0)
      error = arguments.join(QLatin1Char(' ')) + QLatin1String(": ") +
              QString::fromLocal8Bit(p.readAllStandardError());
  }
  QStringList newKey(const char* name) const {
    return {QStringLiteral("-newkey"),
            QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:P-256"),
            QStringLiteral("-nodes"),
            QStringLiteral("-keyout"),
            path(name) + ".key",
            QStringLiteral("-subj"),
            QStringLiteral("/CN=") + QLatin1String(name)};
  }
  void authority(const char* name) {
    openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-days"),
                        QStringLiteral("2"), QStringLiteral("-out"), path(name) + ".pem"} +
            newKey(name));
  }
  void signedBy(const char* name, const char* ca, const QByteArray& names) {
    openssl(QStringList{QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-out"),
                        path(name) + ".csr"} +
            newKey(name));
    writeFile(path(name) + ".ext", names.isEmpty() ? "" : "subjectAltName=" + names + '\n');
    openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
             path(name) + ".csr", QStringLiteral("-CA"), path(ca) + ".pem",
             QStringLiteral("-CAkey"), path(ca) + ".key", QStringLiteral("-set_serial"),
             QString::number(qHash(QLatin1String(name)) & 0xffffff), QStringLiteral("-days"),
             QStringLiteral("2"), QStringLiteral("-extfile"), path(name) + ".ext",
             QStringLiteral("-out"), path(name) + ".pem"});
    QFile::setPermissions(path(name) + ".key", QFile::ReadOwner | QFile::WriteOwner);
  }
  Certificates() {
    authority("ca");
    authority("other-ca");
    signedBy("broker", "ca", "DNS:localhost,IP:127.0.0.1");
    signedBy("broker-other-ca", "other-ca", "DNS:localhost,IP:127.0.0.1");
    signedBy("broker-other-host", "ca", "DNS:elsewhere.example");
    signedBy("hub", "ca", {});
    openssl({QStringLiteral("pkey"), QStringLiteral("-in"), path("hub.key"),
             QStringLiteral("-aes256"), QStringLiteral("-passout"), QStringLiteral("pass:x"),
             QStringLiteral("-out"), path("hub-locked.key")});
    QFile::setPermissions(path("hub-locked.key"), QFile::ReadOwner | QFile::WriteOwner);
    QFile::copy(path("hub.key"), path("hub-open.key"));
    QFile::setPermissions(path("hub-open.key"), QFile::ReadOwner | QFile::WriteOwner |
                                                    QFile::ReadGroup | QFile::ReadOther);
    QFile::copy(path("ca.pem"), path("unreadable-ca.pem"));
    QFile::setPermissions(path("unreadable-ca.pem"), {});
  }
};

inline const Certificates& certificates() {
  static const Certificates made;
  return made;
}

// The broker, with one user ("hub", password "secret") and no anonymous clients, keeping
// what is retained over a restart as a broker in service does; over TLS with the given
// certificate (of certificates()), asking for the client's where told to.
struct Broker {
  struct Tls {
    const char* certificate = "broker";
    bool clientCertificate = false;
  };
  QTemporaryDir dir;
  quint16 port = freePort();
  std::optional<Tls> tls;
  std::unique_ptr<Program> server;
  explicit Broker(std::optional<Tls> withTls = {}) : tls(withTls) {
    QProcess passwd;
    passwd.start(program("mosquitto_passwd"), {QStringLiteral("-c"), QStringLiteral("-b"),
                                               dir.filePath(QStringLiteral("passwd")),
                                               QStringLiteral("hub"), QStringLiteral("secret")});
    passwd.waitForFinished(kProgramWaitMs);
    QString conf =
        // Run as root, mosquitto would become the user "mosquitto", who cannot read the
        // test's private folder: it stays the test's own user.
        QStringLiteral(
            "listener %1 127.0.0.1\nallow_anonymous false\npassword_file %2\n"
            "user %3\npersistence true\npersistence_location %4/\n")
            .arg(port)
            .arg(dir.filePath(QStringLiteral("passwd")))
            .arg(QString::fromLocal8Bit(getpwuid(getuid())->pw_name))
            .arg(dir.path());
    if (tls) {
      const Certificates& c = certificates();
      conf += QStringLiteral("cafile %1\ncertfile %2.pem\nkeyfile %2.key\nrequire_certificate %3\n")
                  .arg(c.path("ca.pem"), c.path(tls->certificate),
                       tls->clientCertificate ? QStringLiteral("true") : QStringLiteral("false"));
    }
    writeFile(dir.filePath(QStringLiteral("mosquitto.conf")), conf.toUtf8());
    start();
  }
  void start() {
    server = std::make_unique<Program>(
        program("mosquitto"),
        QStringList{QStringLiteral("-c"), dir.filePath(QStringLiteral("mosquitto.conf"))});
    QElapsedTimer t;
    t.start();
    while (!listening(port) && t.elapsed() < kProgramWaitMs) QTest::qWait(20);
  }
  void stop() {
    server.reset();
    QElapsedTimer t;
    t.start();
    while (listening(port) && t.elapsed() < kProgramWaitMs) QTest::qWait(20);
  }
  QStringList login() const {
    QStringList l{QStringLiteral("-p"),  QString::number(port), QStringLiteral("-u"),
                  QStringLiteral("hub"), QStringLiteral("-P"),  QStringLiteral("secret")};
    if (!tls) return l;
    const Certificates& c = certificates();
    l << QStringLiteral("--cafile") << c.path("ca.pem");
    if (tls->clientCertificate)
      l << QStringLiteral("--cert") << c.path("hub.pem") << QStringLiteral("--key")
        << c.path("hub.key");
    return l;
  }
  // A subscriber to everything, printing "topic payload" lines.
  std::unique_ptr<Program> subscribe() const {
    return std::make_unique<Program>(
        program("mosquitto_sub"),
        login() + QStringList{QStringLiteral("-v"), QStringLiteral("-t"), QStringLiteral("#")});
  }
  void publish(const QString& topic, const QByteArray& payload, bool retain = false) const {
    QProcess pub;
    pub.start(program("mosquitto_pub"),
              login() +
                  QStringList{QStringLiteral("-t"), topic, QStringLiteral("-m"),
                              QString::fromUtf8(payload)} +
                  (retain ? QStringList{QStringLiteral("-r")} : QStringList{}));
    pub.waitForFinished(kProgramWaitMs);
  }
};

}  // namespace test
