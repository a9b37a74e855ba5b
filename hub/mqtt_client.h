#pragma once
// One connection to an MQTT broker, kept up by a thread of its own: libmosquitto's
// connect (name lookup, TCP and TLS handshakes) blocks, and a slow or absent broker
// must never hold up the event loop that ticks the processors' lines. The thread
// connects, runs the library's loop and reconnects with a growing pause; what it hears
// comes to the event loop as queued signals, so the hub's objects are only ever touched
// there. Publishing from the event loop only queues the message for the thread.
//
// The queue is bounded. At most kMaxInFlight messages are handed to the library until
// the broker acknowledges them; the rest wait here, the latest payload per topic only
// (a newer one takes an older one's place). Every topic but the error topic is
// retained state, so the broker ends with the same state, and a broker that stalls or a
// line that died unnoticed (until the keep-alive tells) costs no more memory than one
// message per topic.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

struct mosquitto;
struct mosquitto_message;

namespace hub {

struct MqttConnection {
  QString host;
  int port = 1883;
  QString clientId;
  QString username;  // empty: anonymous
  QString password;
  bool tls = false;           // see mqtt_tls.h
  QString caFile;             // empty with tls: the CAs the system trusts
  QString certFile, keyFile;  // the hub's own certificate, for a broker that asks for one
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
  // Safe to call while not connected: the message waits for the connection, the latest
  // per topic (state is also sent whole again on every connect).
  void publish(const QString& topic, const QByteArray& payload, bool retain);
  void subscribe(const QString& topic);
  // Messages not yet acknowledged by the broker: handed to the library, and waiting.
  int queued() const;

  static constexpr int kMaxInFlight = 16;

 signals:
  void connected();
  // The broker refused the connection or it broke: why, in words.
  void disconnected(const QString& reason);
  void message(const QString& topic, const QByteArray& payload);

 private:
  void run();
  static void onConnect(mosquitto*, void* self, int rc);
  static void onMessage(mosquitto*, void* self, const mosquitto_message* m);
  static void onPublish(mosquitto*, void* self, int mid);
  static void onLog(mosquitto*, void* self, int level, const char* text);
  // Hands waiting messages to the library while fewer than kMaxInFlight are in flight.
  // With mutex_ held.
  void sendWaiting();

  struct Waiting {
    QByteArray payload;
    bool retain = false;
  };

  MqttConnection c_;
  mosquitto* m_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> accepted_{false};  // the broker accepted the last connect
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  QString refusal_;  // the broker's answer to the last connect, when it refused
  // Guarded by mutex_:
  std::deque<std::string> order_;  // topics waiting, in the order they first came
  std::unordered_map<std::string, Waiting> waiting_;
  std::set<int> inFlight_;  // message ids the broker has yet to acknowledge
  // The library's errors since the last connect began (the reason a TLS handshake
  // failed is only told there), guarded by a mutex of their own: the library may log
  // while mutex_ is held.
  std::mutex logMutex_;
  QStringList loggedErrors_;
};

}  // namespace hub
