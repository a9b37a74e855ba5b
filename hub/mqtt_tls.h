#pragma once
// TLS to the broker: the CAs its certificate must be signed by (a file, or the
// system's), the hub's own certificate for a broker that asks for one, and the
// broker's certificate checked against the host name the hub connects to.
// libmosquitto checks the name unless told not to (mosquitto_tls_insecure_set), which
// the hub never does.
#include <QString>
#include <QStringList>

struct mosquitto;

namespace hub {

struct MqttConnection;

// Sets up TLS where the connection asks for it; a libmosquitto result.
int setUpMqttTls(mosquitto* m, const MqttConnection& c);
// Why a TLS connection failed, in words, from the errors libmosquitto logged meanwhile.
QString mqttTlsFailure(const QStringList& loggedErrors, const MqttConnection& c);

}  // namespace hub
