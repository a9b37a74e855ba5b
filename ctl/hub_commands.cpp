#include "ctl/hub_commands.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>
#include <QWebSocket>
#include <array>
#include <cstdio>

#include "ctl/changes.h"
#include "ctl/commands.h"
#include "ctl/json_form.h"
#include "ctl/setting_lines.h"
#include "link/catalogue.h"
#include "link/parameters.h"
#include "platform/whole_file.h"
#include "presets/preset_format.h"

namespace ctl {
namespace {

constexpr Text kHubUnreachable{"无法连接 zq-hub %1：%2", "cannot reach zq-hub at %1: %2"};
constexpr Text kHubChooseDevice{"zq-hub 有 %1 台设备（%2）：请用 --device 选择一台",
                                "zq-hub has %1 devices (%2): choose one with --device"};
constexpr Text kHubTokenFile{"无法读取令牌文件 %1", "cannot read the token file %1"};
constexpr Text kHubNotYet{"命令 %1 尚不能经由 zq-hub 执行", "%1 cannot go through zq-hub yet"};

struct Answer {
  int status = 0;  // HTTP status; 0: no answer
  QJsonObject body;
  QString networkError;
};

class Hub {
 public:
  Hub(const Options& o, Console& console) : o_(o), console_(console) {
    base_ = QUrl(o.hub);
    if (base_.path().endsWith(QLatin1Char('/'))) base_.setPath(base_.path().chopped(1));
  }
  bool readToken(int* status) {
    if (o_.hubTokenFile.isEmpty()) return true;
    QFile f(o_.hubTokenFile);
    if (!f.open(QIODevice::ReadOnly)) {
      console_.error(codes::kPortDenied, console_.text(kHubTokenFile).arg(o_.hubTokenFile));
      *status = kPortProblem;
      return false;
    }
    token_ = f.readLine().trimmed();
    return true;
  }
  QNetworkRequest eventsRequest(const QString& id) const {
    QUrl url = base_;
    url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss")
                                                         : QStringLiteral("ws"));
    url.setPath(base_.path() + QStringLiteral("/api/v1/events"));
    url.setQuery(QStringLiteral("device=") + QString::fromUtf8(QUrl::toPercentEncoding(id)));
    QNetworkRequest request(url);
    if (!token_.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token_);
    return request;
  }
  Answer call(const QByteArray& method, const QString& path, const QJsonObject& body = {}) {
    QUrl url = base_;
    url.setPath(base_.path() + QStringLiteral("/api/v1") + path);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    request.setRawHeader("Accept-Language", console_.chinese() ? "zh" : "en");
    if (!token_.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token_);
    const QByteArray data =
        method == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    QNetworkReply* reply = manager_.sendCustomRequest(request, method, data);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) loop.exec();
    Answer a;
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.body = QJsonDocument::fromJson(reply->readAll()).object();
    if (a.status == 0) a.networkError = reply->errorString();
    reply->deleteLater();
    return a;
  }
  // The exit status a failed answer gives, with its message.
  int failure(const Answer& a) {
    if (a.status == 0) {
      console_.error(codes::kPortOther, console_.text(kHubUnreachable).arg(o_.hub, a.networkError));
      return kPortProblem;
    }
    const QJsonObject e = a.body.value(QStringLiteral("error")).toObject();
    const QByteArray code = e.value(QStringLiteral("code")).toString().toUtf8();
    console_.error(code.isEmpty() ? "hub-error" : code.constData(),
                   e.value(QStringLiteral("message")).toString(QString::number(a.status)));
    switch (a.status) {
      case 400:
      case 422:
        return kRefused;
      case 401:
      case 403:
      case 404:
        return kPortProblem;  // not permitted, or no such device: as a port would be
      default:
        return kNoAnswer;  // 409 offline or lent, 503 busy, 504 no acknowledgement
    }
  }

 private:
  const Options& o_;
  Console& console_;
  QUrl base_;
  QByteArray token_;
  QNetworkAccessManager manager_;
};

using Values = std::array<int, 39>;

Values valuesOf(const QJsonObject& settings) {
  Values v;
  v.fill(-1);
  for (const wire::Parameter& p : wire::catalogue()) {
    if (!wire::isSetting(p)) continue;
    const QJsonValue b =
        settings.value(wire::settingName(p)).toObject().value(QStringLiteral("byte"));
    if (b.isDouble()) v[p.number] = b.toInt();
  }
  return v;
}

int ports(const Options& o, Hub& hub, Console& console) {
  const Answer a = hub.call("GET", QStringLiteral("/devices"));
  if (a.status != 200) return hub.failure(a);
  const QJsonArray devices = a.body.value(QStringLiteral("devices")).toArray();
  if (o.json) {
    QJsonObject r = json::head(QStringLiteral("ports"));
    r.insert(QStringLiteral("hub"), o.hub);
    r.insert(QStringLiteral("devices"), devices);
    console.out(json::line(r));
    return kDone;
  }
  for (const QJsonValue& d : devices) {
    const QJsonObject x = d.toObject();
    console.out(QStringLiteral("%1 %2 %3 %4")
                    .arg(x.value(QStringLiteral("id")).toString(), -12)
                    .arg(x.value(QStringLiteral("model")).toString(), -8)
                    .arg(x.value(QStringLiteral("line")).toString(), -10)
                    .arg(x.value(QStringLiteral("port")).toString()));
  }
  return kDone;
}

// The device the options name, or the hub's only one; 0, or the exit status.
int deviceId(const Options& o, Hub& hub, Console& console, QString* out) {
  QString id = o.device;
  if (id.isEmpty()) {
    const Answer list = hub.call("GET", QStringLiteral("/devices"));
    if (list.status != 200) return hub.failure(list);
    const QJsonArray devices = list.body.value(QStringLiteral("devices")).toArray();
    if (devices.size() != 1) {
      QStringList ids;
      for (const QJsonValue& d : devices)
        ids << d.toObject().value(QStringLiteral("id")).toString();
      console.error(
          codes::kUsage,
          console.text(kHubChooseDevice).arg(devices.size()).arg(ids.join(QStringLiteral(", "))));
      return kUsage;
    }
    id = devices.first().toObject().value(QStringLiteral("id")).toString();
  }
  *out = id;
  return 0;
}

int speak(Options& o, Hub& hub, Console& console, QJsonObject& result) {
  // The changes are checked before anything is asked of the hub.
  int status = kDone;
  QList<Change> changes;
  if (o.command == QLatin1String("set")) {
    const auto parsed = parseChanges(o.arguments, o.raw, o.model, console, &status);
    if (!parsed) return status;
    changes = *parsed;
  }
  QString id;
  if (const int failed = deviceId(o, hub, console, &id)) return failed;
  const QString device =
      QStringLiteral("/devices/") + QString::fromUtf8(QUrl::toPercentEncoding(id));
  const Answer detail = hub.call("GET", device);
  if (detail.status != 200) return hub.failure(detail);
  if (const auto m = wire::modelFromName(detail.body.value(QStringLiteral("model")).toString()))
    o.model = *m;
  result.insert(QStringLiteral("port"),
                QJsonObject{{QStringLiteral("hub"), o.hub}, {QStringLiteral("device"), id}});
  const QJsonObject settings = detail.body.value(QStringLiteral("settings")).toObject();
  const Values values = valuesOf(settings);
  const QJsonValue mute = settings.value(kMuteName);
  const QString& c = o.command;

  if (c == QLatin1String("show")) {
    QJsonArray list;
    for (const wire::Parameter& p : wire::catalogue()) {
      if (!wire::isSetting(p) || !wire::availableOn(p, o.model)) continue;
      list.append(json::setting(p, values[p.number], o.model));
      if (!o.json) console.out(settingLine(o, p, values[p.number]));
    }
    result.insert(QStringLiteral("mute"), mute.toBool());
    result.insert(QStringLiteral("settings"), list);
    if (!o.json) console.out(muteLine(mute.toBool()));
    return kDone;
  }
  if (c == QLatin1String("get")) {
    QJsonArray list;
    QStringList lines;
    for (const QString& name : o.arguments) {
      if (name.compare(kMuteName, Qt::CaseInsensitive) == 0) {
        if (!mute.isBool()) {
          console.error(codes::kReportLacks, console.text(texts::kReportLacks).arg(kMuteName));
          return kNoAnswer;
        }
        result.insert(QStringLiteral("mute"), mute.toBool());
        lines << muteLine(mute.toBool());
        continue;
      }
      const wire::Parameter* p = wire::bySettingName(name);
      if (!p) {
        console.error(codes::kUnknownSetting, console.text(texts::kUnknownSetting).arg(name));
        return kUsage;
      }
      if (!wire::availableOn(*p, o.model)) {
        console.error(codes::kFiveChannelOnly,
                      console.text(texts::kFiveChannelOnly).arg(wire::settingName(*p)));
        return kRefused;
      }
      if (values[p->number] < 0) {
        console.error(codes::kReportLacks,
                      console.text(texts::kReportLacks).arg(wire::settingName(*p)));
        return kNoAnswer;
      }
      list.append(json::setting(*p, values[p->number], o.model));
      lines << settingLine(o, *p, values[p->number]);
    }
    result.insert(QStringLiteral("settings"), list);
    if (!o.json)
      for (const QString& l : lines) console.out(l);
    return kDone;
  }
  if (c == QLatin1String("set")) {
    const auto resolved = resolveChanges(changes, values, console, &status);
    if (!resolved) return status;
    QJsonArray list;
    for (const ResolvedChange& change : *resolved) {
      const Answer a = hub.call(
          "PUT", device + QStringLiteral("/settings/") + wire::settingName(*change.parameter),
          {{QStringLiteral("byte"), change.value}});
      if (a.status != 200) {
        status = hub.failure(a);
        break;
      }
      QJsonObject s = json::setting(*change.parameter, change.value, o.model);
      if (!change.held.isEmpty()) s.insert(QStringLiteral("held"), change.held);
      list.append(s);
    }
    result.insert(QStringLiteral("settings"), list);
    return status;
  }
  if (c == QLatin1String("mute")) {
    const QString word = o.arguments.value(0, QStringLiteral("toggle")).toLower();
    if (word != QLatin1String("on") && word != QLatin1String("off") &&
        word != QLatin1String("toggle")) {
      console.error(codes::kUsage,
                    console.text(texts::kArguments).arg(c, console.text(texts::kMuteWord)));
      return kUsage;
    }
    if (!mute.isBool()) {
      console.error(codes::kReportLacks, console.text(texts::kReportLacks).arg(kMuteName));
      return kNoAnswer;
    }
    const bool now = mute.toBool();
    const bool wanted = word == QLatin1String("toggle") ? !now : word == QLatin1String("on");
    if (wanted != now) {
      const Answer a =
          hub.call("PUT", device + QStringLiteral("/mute"), {{QStringLiteral("on"), wanted}});
      if (a.status != 200) return hub.failure(a);
    }
    result.insert(QStringLiteral("mute"), wanted);
    result.insert(QStringLiteral("sent"), wanted != now);
    if (!o.json) console.out(QStringLiteral("Mute %1").arg(muteText(wanted)));
    return kDone;
  }
  if (c == QLatin1String("recall") || c == QLatin1String("store")) {
    bool ok = false;
    const int n = o.arguments.value(0).toInt(&ok);
    if (!ok || n < 1 || n > 5) {
      console.error(codes::kNoSuchMode, console.text(texts::kNoSuchMode).arg(o.arguments.value(0)));
      return ok ? kRefused : kUsage;
    }
    result.insert(QStringLiteral("mode"), n);
    const Answer a = hub.call("POST", device + QStringLiteral("/effect-modes/%1/%2").arg(n).arg(c));
    return a.status == 200 ? kDone : hub.failure(a);
  }
  if (c == QLatin1String("save")) {
    // The preset file as on a port: the settings the hub follows, in the panel's format.
    std::array<int, presets::kRecordCount> stored{};
    for (int i = 0; i < presets::kRecordCount; ++i) {
      const presets::Record& r = presets::records()[i];
      int value = values[r.parameter];
      // The stereo model has no surround mode; the panel then saves its first option.
      if (value < 0 && !wire::availableOn(*wire::byNumber(r.parameter), o.model))
        value = wire::byNumber(r.parameter)->minByte;
      if (value < 0) {
        console.error(
            codes::kReportLacks,
            console.text(texts::kReportLacks).arg(wire::settingName(*wire::byNumber(r.parameter))));
        return kNoAnswer;
      }
      stored[i] = presets::storedFromByte(r, value);
    }
    const QByteArray text = presets::presetText(stored);
    const QString& path = o.arguments[0];
    result.insert(QStringLiteral("file"), path);
    if (path == QLatin1String("-")) {
      if (o.json)
        result.insert(QStringLiteral("preset"), QString::fromLatin1(text));
      else if (std::fwrite(text.constData(), 1, size_t(text.size()), stdout) != size_t(text.size()))
        return kRefused;
      std::fflush(stdout);
      return kDone;
    }
    const platform::WholeFileWrite w = platform::writeWholeFile(path, text);
    if (w.written) return kDone;
    QString reason = w.reason.isEmpty() ? console.text(texts::kIncomplete) : w.reason;
    if (!w.untrustedLink.isEmpty())
      reason = console.text(texts::kUntrustedLink).arg(w.untrustedLink);
    console.error(codes::kCannotWrite, console.text(texts::kCannotWrite).arg(path, reason));
    return kRefused;
  }
  // reset, store-init
  const Answer a = hub.call(
      "POST", device + (c == QLatin1String("reset") ? QStringLiteral("/reset")
                                                    : QStringLiteral("/store-initial-values")));
  return a.status == 200 ? kDone : hub.failure(a);
}

QEventLoop* watching = nullptr;
bool watchStopped = false;

// Each change the hub tells of, as watch on a port prints it, with its source (the
// processor's own report, or which client made it).
int watchThroughHub(Options& o, Hub& hub, Console& console) {
  QString id;
  if (const int failed = deviceId(o, hub, console, &id)) return failed;
  const QString device =
      QStringLiteral("/devices/") + QString::fromUtf8(QUrl::toPercentEncoding(id));
  const Answer detail = hub.call("GET", device);
  if (detail.status != 200) return hub.failure(detail);
  if (const auto m = wire::modelFromName(detail.body.value(QStringLiteral("model")).toString()))
    o.model = *m;
  QWebSocket socket;
  QEventLoop loop;
  int status = kDone;
  auto head = [](const QString& source) {
    QJsonObject line = json::head(QStringLiteral("watch"));
    line.insert(QStringLiteral("source"), source);
    return line;
  };
  QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& text) {
    const QJsonObject e = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString type = e.value(QStringLiteral("type")).toString();
    const QString source = e.value(QStringLiteral("source")).toString();
    if (type == QLatin1String("change")) {
      const QString name = e.value(QStringLiteral("setting")).toString();
      if (name == kMuteName) {
        const bool muted = e.value(QStringLiteral("value")).toBool();
        if (o.json) {
          QJsonObject line = head(source);
          line.insert(QStringLiteral("mute"), muted);
          console.out(json::line(line));
        } else {
          console.out(muted ? QStringLiteral("Mute ON") : QStringLiteral("Mute OFF"));
        }
        return;
      }
      const wire::Parameter* p = wire::bySettingName(name);
      const int value = e.value(QStringLiteral("byte")).toInt(-1);
      if (!p || value < 0) return;
      if (o.json) {
        QJsonObject line = head(source);
        line.insert(QStringLiteral("setting"), json::setting(*p, value, o.model));
        console.out(json::line(line));
      } else {
        console.out(QStringLiteral("%1 %2").arg(wire::settingName(*p), shown(o, *p, value)));
      }
    } else if (type == QLatin1String("line") && o.json) {
      const QString line = e.value(QStringLiteral("line")).toString();
      QJsonObject out = head(QStringLiteral("link"));
      out.insert(QStringLiteral("link"), line == QLatin1String("online")
                                             ? QStringLiteral("connected")
                                             : QStringLiteral("lost"));
      console.out(json::line(out));
    }
  });
  QObject::connect(&socket, &QWebSocket::disconnected, [&] {
    if (!watchStopped) {
      console.error(codes::kLinkLost,
                    console.text(kHubUnreachable)
                        .arg(o.hub, socket.closeReason().isEmpty() ? socket.errorString()
                                                                   : socket.closeReason()));
      status = socket.closeCode() == QWebSocketProtocol::CloseCodePolicyViolated ? kPortProblem
                                                                                 : kNoAnswer;
    }
    loop.quit();
  });
  socket.open(hub.eventsRequest(id));
  watching = &loop;
  if (!watchStopped) loop.exec();
  watching = nullptr;
  // Closing the socket would call the handlers above, whose loop is gone by then.
  QObject::disconnect(&socket, nullptr, nullptr, nullptr);
  socket.close();
  return status;
}

}  // namespace

void stopHubWatch() {
  watchStopped = true;
  if (watching) watching->quit();
}

bool goesThroughHub(const QString& command) {
  static const QStringList through{
      QStringLiteral("ports"), QStringLiteral("show"),  QStringLiteral("get"),
      QStringLiteral("set"),   QStringLiteral("mute"),  QStringLiteral("recall"),
      QStringLiteral("store"), QStringLiteral("reset"), QStringLiteral("store-init"),
      QStringLiteral("watch"), QStringLiteral("save")};
  return through.contains(command);
}

int runThroughHub(const Options& options, Console& console) {
  Options o = options;
  if (!goesThroughHub(o.command)) {
    console.error(codes::kUsage, console.text(kHubNotYet).arg(o.command));
    return kUsage;
  }
  Hub hub(o, console);
  int status = kDone;
  if (!hub.readToken(&status)) return status;
  if (o.command == QLatin1String("ports")) return ports(o, hub, console);
  if (o.command == QLatin1String("watch")) {
    // A watch prints its changes as they come; a result only when it fails.
    status = watchThroughHub(o, hub, console);
    if (status != kDone && o.json)
      console.out(json::line(resultJson(o.command, o.model, status, console, {})));
    return status;
  }
  QJsonObject result;
  status = speak(o, hub, console, result);
  if (o.json) console.out(json::line(resultJson(o.command, o.model, status, console, result)));
  return status;
}

}  // namespace ctl
