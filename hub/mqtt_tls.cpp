#include "hub/mqtt_tls.h"

#include <mosquitto.h>

#include "hub/mqtt_client.h"

namespace hub {
namespace {

// Where Debian keeps the CAs the system trusts, one file each, as OpenSSL looks them up.
constexpr char kSystemCaFolder[] = "/etc/ssl/certs";

// A key locked by a pass phrase fails to load rather than OpenSSL asking for it on a
// terminal, which would stop the connection's thread for good.
int noPassphrase(char*, int, int, void*) { return 0; }

constexpr char kForwardSecretCiphers[] = "ECDHE+AESGCM:ECDHE+CHACHA20:DHE+AESGCM:DHE+CHACHA20";

}  // namespace

int setUpMqttTls(mosquitto* m, const MqttConnection& c) {
  if (!c.tls) return MOSQ_ERR_SUCCESS;
  const QByteArray ca = c.caFile.toUtf8(), cert = c.certFile.toUtf8(), key = c.keyFile.toUtf8();
  if (ca.isEmpty()) {
    // The system's CAs: OpenSSL's own places (which SSL_CERT_FILE and SSL_CERT_DIR
    // may move), and Debian's folder named as well: given the first alone,
    // libmosquitto 2.0.11 connects once and then refuses every reconnect ("used
    // without specifying cafile, capath or psk").
    const int rc = mosquitto_int_option(m, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    if (rc != MOSQ_ERR_SUCCESS) return rc;
  }
  const int rc = mosquitto_tls_set(m, ca.isEmpty() ? nullptr : ca.constData(),
                                   ca.isEmpty() ? kSystemCaFolder : nullptr,
                                   cert.isEmpty() ? nullptr : cert.constData(),
                                   key.isEmpty() ? nullptr : key.constData(), &noPassphrase);
  if (rc != MOSQ_ERR_SUCCESS) return rc;
  // TLS 1.2 and later; of 1.2 only the ciphers whose keys are agreed afresh, with
  // authenticated encryption (TLS 1.3's are all such).
  return mosquitto_tls_opts_set(m, 1, "tlsv1.2", kForwardSecretCiphers);
}

QString mqttTlsFailure(const QStringList& loggedErrors, const MqttConnection& c) {
  const QString all = loggedErrors.join(QLatin1Char('\n'));
  if (all.contains(QLatin1String("host name verification failed")))
    return QStringLiteral("TLS: the broker's certificate is not for the host name %1").arg(c.host);
  if (all.contains(QLatin1String("alert certificate required")))
    return QStringLiteral("TLS: the broker asks for the hub's own certificate (certFile, keyFile)");
  if (all.contains(QLatin1String("certificate verify failed")))
    return QStringLiteral("TLS: the broker's certificate is not signed by %1, or is out of date")
        .arg(c.caFile.isEmpty() ? QStringLiteral("a CA the system trusts")
                                : QStringLiteral("the CA in ") + c.caFile);
  // Otherwise OpenSSL's words without its codes ("OpenSSL Error[0]: error:0A00045C:SSL
  // routines::tlsv13 alert certificate required"), or the library's.
  QString last = loggedErrors.isEmpty() ? QString() : loggedErrors.last();
  const qsizetype codes = last.lastIndexOf(QLatin1String("::"));
  if (codes >= 0) last = last.mid(codes + 2);
  if (last.startsWith(QLatin1String("Error: "))) last = last.mid(7);
  return QStringLiteral("TLS: ") + (last.isEmpty() ? QStringLiteral("the handshake failed") : last);
}

}  // namespace hub
