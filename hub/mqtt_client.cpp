#include "hub/mqtt_client.h"

#include <mosquitto.h>

#include <QMetaObject>
#include <algorithm>
#include <chrono>

#include "hub/mqtt_tls.h"

namespace hub {
namespace {

void initialiseLibraryOnce() {
  static const int once = [] { return mosquitto_lib_init(); }();
  (void)once;
}

QString errorText(int rc) {
  if (rc == MOSQ_ERR_ERRNO) return QString::fromLocal8Bit(strerror(errno));
  return QString::fromUtf8(mosquitto_strerror(rc));
}

}  // namespace

MqttClient::MqttClient(MqttConnection connection, QObject* parent)
    : QObject(parent), c_(std::move(connection)) {}

MqttClient::~MqttClient() {
  stop();
  if (m_) mosquitto_destroy(m_);
}

bool MqttClient::start(QString& error) {
  initialiseLibraryOnce();
  m_ = mosquitto_new(c_.clientId.toUtf8().constData(), true, this);
  if (!m_) {
    error = QStringLiteral("cannot make an MQTT client: %1").arg(errorText(MOSQ_ERR_ERRNO));
    return false;
  }
  // Another thread publishes while this one runs the loop.
  mosquitto_threaded_set(m_, true);
  mosquitto_int_option(m_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_connect_callback_set(m_, &MqttClient::onConnect);
  mosquitto_message_callback_set(m_, &MqttClient::onMessage);
  mosquitto_publish_callback_set(m_, &MqttClient::onPublish);
  mosquitto_log_callback_set(m_, &MqttClient::onLog);
  int rc = MOSQ_ERR_SUCCESS;
  if (!c_.username.isEmpty())
    rc = mosquitto_username_pw_set(m_, c_.username.toUtf8().constData(),
                                   c_.password.toUtf8().constData());
  if (rc == MOSQ_ERR_SUCCESS && !c_.willTopic.isEmpty())
    rc = mosquitto_will_set(m_, c_.willTopic.toUtf8().constData(),
                            static_cast<int>(c_.willPayload.size()), c_.willPayload.constData(), 1,
                            true);
  if (rc == MOSQ_ERR_SUCCESS) rc = setUpMqttTls(m_, c_);
  if (rc != MOSQ_ERR_SUCCESS) {
    error = QStringLiteral("MQTT: %1").arg(errorText(rc));
    return false;
  }
  thread_ = std::thread([this] { run(); });
  return true;
}

void MqttClient::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void MqttClient::publish(const QString& topic, const QByteArray& payload, bool retain) {
  if (!m_) return;
  std::lock_guard lock(mutex_);
  std::string key = topic.toStdString();
  const auto [at, added] = waiting_.insert_or_assign(key, Waiting{payload, retain});
  if (added) order_.push_back(std::move(key));
  if (accepted_) sendWaiting();
}

void MqttClient::sendWaiting() {
  while (!order_.empty() && static_cast<int>(inFlight_.size()) < kMaxInFlight) {
    const std::string topic = std::move(order_.front());
    order_.pop_front();
    const auto it = waiting_.find(topic);
    const Waiting w = std::move(it->second);
    waiting_.erase(it);
    int mid = 0;
    // Its acknowledgement (onPublish) waits for this mutex: the id is noted first.
    if (mosquitto_publish(m_, &mid, topic.c_str(), static_cast<int>(w.payload.size()),
                          w.payload.constData(), 1, w.retain) == MOSQ_ERR_SUCCESS)
      inFlight_.insert(mid);
  }
}

int MqttClient::queued() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(inFlight_.size() + waiting_.size());
}

void MqttClient::onPublish(mosquitto*, void* self, int mid) {
  auto* client = static_cast<MqttClient*>(self);
  std::lock_guard lock(client->mutex_);
  client->inFlight_.erase(mid);
  if (client->accepted_) client->sendWaiting();
}

void MqttClient::subscribe(const QString& topic) {
  if (m_) mosquitto_subscribe(m_, nullptr, topic.toUtf8().constData(), 1);
}

void MqttClient::onConnect(mosquitto*, void* self, int rc) {
  auto* client = static_cast<MqttClient*>(self);
  if (rc != 0) {
    std::lock_guard lock(client->mutex_);
    client->refusal_ = QString::fromUtf8(mosquitto_connack_string(rc));
    return;
  }
  {
    std::lock_guard lock(client->mutex_);
    // A new session: what the last one left unacknowledged is no longer counted (the
    // library may send it again; the state after it is newer and goes after it).
    client->inFlight_.clear();
    client->accepted_ = true;
    client->sendWaiting();
  }
  QMetaObject::invokeMethod(client, &MqttClient::connected, Qt::QueuedConnection);
}

void MqttClient::onMessage(mosquitto*, void* self, const mosquitto_message* m) {
  auto* client = static_cast<MqttClient*>(self);
  const QString topic = QString::fromUtf8(m->topic);
  // A retained command is one left on the broker, sent again at every subscription (each
  // time the hub connects): a recall or a volume nobody asked for now. Only commands
  // published while the hub is subscribed are carried out. A retained status (Home
  // Assistant's "online") is news all the same.
  if (m->retain && topic.endsWith(QLatin1String("/set"))) return;
  const QByteArray payload(static_cast<const char*>(m->payload), m->payloadlen);
  QMetaObject::invokeMethod(
      client, [client, topic, payload] { emit client->message(topic, payload); },
      Qt::QueuedConnection);
}

void MqttClient::onLog(mosquitto*, void* self, int level, const char* text) {
  if (level != MOSQ_LOG_ERR) return;
  auto* client = static_cast<MqttClient*>(self);
  std::lock_guard lock(client->logMutex_);
  if (client->loggedErrors_.size() < 8) client->loggedErrors_ << QString::fromUtf8(text);
}

void MqttClient::run() {
  using namespace std::chrono;
  int pause = c_.firstRetryMsecs;
  const QByteArray host = c_.host.toUtf8();
  while (!stopping_) {
    {
      std::lock_guard lock(logMutex_);
      loggedErrors_.clear();
    }
    int rc = mosquitto_connect(m_, host.constData(), c_.port, c_.keepaliveSeconds);
    // The loop wakes for each message another thread publishes, and at least once a
    // second to keep the connection alive and to see a stop.
    while (rc == MOSQ_ERR_SUCCESS && !stopping_) rc = mosquitto_loop(m_, 1000, 1);
    const bool wasAccepted = accepted_.exchange(false);
    if (stopping_) {
      if (rc == MOSQ_ERR_SUCCESS) {
        // What the hub queued last (its going offline) goes out before the goodbye.
        const auto until = steady_clock::now() + seconds(1);
        while ((mosquitto_want_write(m_) || queued() > 0) && steady_clock::now() < until &&
               mosquitto_loop(m_, 100, 1) == MOSQ_ERR_SUCCESS) {
        }
        mosquitto_disconnect(m_);
        mosquitto_loop(m_, 100, 1);
      }
      break;
    }
    QString reason;
    {
      std::lock_guard lock(mutex_);
      reason = refusal_.isEmpty() ? errorText(rc) : refusal_;
      refusal_.clear();
    }
    {
      // A broker that refuses the handshake (it wants the hub's certificate) may end
      // it only after the library took it as done: then only the log tells.
      std::lock_guard lock(logMutex_);
      if (rc == MOSQ_ERR_TLS || loggedErrors_.filter(QLatin1String("OpenSSL Error")).size() > 0)
        reason = mqttTlsFailure(loggedErrors_, c_);
    }
    QMetaObject::invokeMethod(
        this, [this, reason] { emit disconnected(reason); }, Qt::QueuedConnection);
    if (wasAccepted) pause = c_.firstRetryMsecs;
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, milliseconds(pause), [this] { return stopping_.load(); });
    pause = std::min(pause * 2, c_.maxRetryMsecs);
  }
}

}  // namespace hub
