#pragma once
// One connection to an MQTT broker, kept up by a thread of its own: libmosquitto's
// connect (name lookup, TCP and TLS handshakes) blocks, and a slow or absent broker
// must never hold up the event loop that ticks the processors' lines. The thread
// connects, runs the library's loop and reconnects with a growing pause; what it hears
// comes to the event loop as queued signals, so the hub's objects are only ever touched
// there. Publishing from the event loop only queues the message for the thread.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

struct mosquitto;
struct mosquitto_message;

namespace hub {

struct MqttConnection {
  QString host;
  int port = 1883;
  QString clientId;
  QString username;  // empty: anonymous
  QString password;
  QString caFile;  // TLS with this CA, when given
  int keepaliveSeconds = 30;
  QString willTopic;  // the broker sends willPayload there if the hub vanishes
  QByteArray willPayload;
  int firstRetryMsecs = 500;  // the pause after a failure doubles up to maxRetryMsecs
  int maxRetryMsecs = 30'000;
};

class MqttClient : public QObject {
  Q_OBJECT
 public:
  explicit MqttClient(MqttConnection connection, QObject* parent = nullptr);
  ~MqttClient() override;

  // Starts the thread; false and the reason when the library refuses the options.
  bool start(QString& error);
  // Sends what is queued (within a second), disconnects and ends the thread.
  void stop();
  // Safe to call while not connected: the message is then dropped (state is sent
  // whole again on every connect).
  void publish(const QString& topic, const QByteArray& payload, bool retain);
  void subscribe(const QString& topic);

 signals:
  void connected();
  // The broker refused the connection or it broke: why, in words.
  void disconnected(const QString& reason);
  void message(const QString& topic, const QByteArray& payload);

 private:
  void run();
  static void onConnect(mosquitto*, void* self, int rc);
  static void onMessage(mosquitto*, void* self, const mosquitto_message* m);

  MqttConnection c_;
  mosquitto* m_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> accepted_{false};  // the broker accepted the last connect
  std::mutex mutex_;
  std::condition_variable wake_;
  QString refusal_;  // the broker's answer to the last connect, when it refused
};

}  // namespace hub
