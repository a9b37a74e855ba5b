/*
 * Turns a method, a path and a body into calls on a device's processor or on the preset store, and
 * answers through the responder it is given. handle() splits the path and picks a route; the route
 * checks rights, then method and input, and reads state at once or sends a change. Changes to a
 * device pass through lineRefusal() first, and their answer is built later, in the callback that
 * brings the outcome. Such callbacks outlive the request, so what they need is captured by value
 * or through shared pointers. Group actions call handle() again for each listed device, so the
 * same checks apply there.
 */
#include "hub/api.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <memory>

#include "hub/setting_values.h"
#include "link/catalogue.h"
#include "link/setting_text.h"

namespace hub {
namespace {

using Parts = QStringList;

ApiError err(const QString& code, const Caller& c, const QStringList& args = {}) {
  return apiError(code, c.language, args);
}

// On failure the error has already been sent, so a caller that gets nullopt must return without
// responding again. An empty body counts as a failure, since it does not parse. What comes back is
// an array or an object, so callers tell just these two apart.
std::optional<QJsonValue> parseBody(const QByteArray& body, const Caller& c,
                                    const Responder& respond) {
  QJsonParseError e;
  const QJsonDocument doc = QJsonDocument::fromJson(body, &e);
  if (doc.isNull()) {
    respond(errorResponse(err(QStringLiteral("invalid_body"), c, {e.errorString()})));
    return std::nullopt;
  }
  if (doc.isArray()) return QJsonValue(doc.array());
  return QJsonValue(doc.object());
}

// The 26 stored values of a preset from a device's current values.
std::array<int, presets::kRecordCount> storedValues(const Processor::Values& values) {
  // Walks the preset records in their own order, not by parameter number: slot i holds the value
  // of the parameter that record i names, converted from its byte to the stored form.
  std::array<int, presets::kRecordCount> stored{};
  for (int i = 0; i < presets::kRecordCount; ++i) {
    const presets::Record& r = presets::records()[i];
    stored[i] = presets::storedFromByte(r, values[r.parameter]);
  }
  return stored;
}

}  // namespace

HttpResponse methodNotAllowed(Language language, const QByteArray& allow) {
  HttpResponse r = errorResponse(apiError(QStringLiteral("method_not_allowed"), language));
  r.headers.emplaceBack("Allow", allow);
  return r;
}

HttpResponse jsonResponse(const QJsonObject& o, int status) {
  HttpResponse r;
  r.status = status;
  r.body = QJsonDocument(o).toJson(QJsonDocument::Compact);
  return r;
}

// Outcomes that have no error code of their own are told as "not_acknowledged", so this gives a
// usable error for whatever it is handed. Two of them get more: Offline adds the line's reason to
// the message in the caller's language, and Busy adds a time to wait.
ApiError outcomeError(Outcome outcome, const Processor& p, Language language) {
  const zq::session::ErrorCode* failure = zq::session::errorOf(outcome);
  ApiError e =
      apiError(QString::fromLatin1(failure ? failure->code : "not_acknowledged"), language);
  if (outcome == Outcome::Offline) {
    // With why, where the line tells.
    const zq::session::LineReason r = p.reason();
    if (r.code != zq::session::Reason::None)
      e.message += QLatin1Char(' ') + zq::session::reasonMessage(r, language == Language::Chinese);
  } else if (outcome == Outcome::Busy) {
    // Milliseconds are rounded up to whole seconds, so that a client does not come back too early:
    // 1 gives 1, 1000 gives 1 and 1001 gives 2. The lower bound of 1 covers a hold that has just
    // run out, where 0 would invite an immediate retry.
    e.retryAfterSeconds = std::max(1, (p.busyMsecs() + 999) / 1000);
  }
  return e;
}

Api::Api(QList<DeviceEntry> devices, PresetStore& presets)
    : devices_(std::move(devices)), presets_(presets) {}

// The pointer leads into devices_, which is filled by the constructor and not changed afterwards,
// so it holds as long as the Api does. An unknown id gives null, which callers must check.
const DeviceEntry* Api::device(const QString& id) const {
  for (const DeviceEntry& d : devices_)
    if (d.config.id == id) return &d;
  return nullptr;
}

QJsonValue reasonJson(const Processor& p, Language language, bool withRetry) {
  zq::session::LineReason r = p.reason();
  // A negative number of seconds means that no retry is known, and becomes null below. Leaving the
  // retry out is therefore done by overwriting it in this local copy.
  if (!withRetry) r.retryInSeconds = -1;
  if (r.code == zq::session::Reason::None) return QJsonValue();
  return QJsonObject{
      {QStringLiteral("code"), zq::session::reasonCode(r.code)},
      {QStringLiteral("message"), zq::session::reasonMessage(r, language == Language::Chinese)},
      {QStringLiteral("since"),
       r.since.isValid() ? QJsonValue(r.since.toUTC().toString(Qt::ISODateWithMs)) : QJsonValue()},
      {QStringLiteral("retryInSeconds"),
       r.retryInSeconds >= 0 ? QJsonValue(r.retryInSeconds) : QJsonValue()}};
}

// The part of a device's description that the list shows; deviceDetail() starts from it and adds
// to it. Anything added here from the processor also ends up in the cached detail, so it must be
// compared in DetailState too.
QJsonObject Api::deviceSummary(const DeviceEntry& d, Language language) const {
  const Processor& p = *d.processor;
  const QDateTime heard = p.lastHeard();
  return {{QStringLiteral("id"), d.config.id},
          {QStringLiteral("name"), QJsonObject{{QStringLiteral("zh"), d.config.nameZh},
                                               {QStringLiteral("en"), d.config.nameEn}}},
          {QStringLiteral("model"), wire::modelName(d.config.model)},
          {QStringLiteral("port"), d.config.address},
          {QStringLiteral("line"), p.lineName()},
          {QStringLiteral("reason"), reasonJson(p, language)},
          {QStringLiteral("lastHeard"),
           heard.isValid() ? QJsonValue(heard.toUTC().toString(Qt::ISODateWithMs)) : QJsonValue()}};
}

QJsonObject Api::deviceDetail(const DeviceEntry& d, Language language) const {
  const Processor& p = *d.processor;
  QJsonObject o = deviceSummary(d, language);
  // The state is unknown while the optional is empty, and is then given as null rather than false.
  // The same value goes into settingsJson() below, so both places in the answer agree.
  const std::optional<bool> muted = p.muted();
  o.insert(QStringLiteral("mute"), muted ? QJsonValue(*muted) : QJsonValue());
  o.insert(QStringLiteral("muteKnown"), p.muteKnown());
  o.insert(QStringLiteral("effectMode"),
           p.effectMode() > 0 ? QJsonValue(p.effectMode()) : QJsonValue());
  // The round trip is kept in microseconds and told in milliseconds with a fraction: 1500 gives
  // 1.5. A negative value means none was measured and becomes null, while 0 stays a number.
  const LineHealth h = p.health();
  o.insert(
      QStringLiteral("health"),
      QJsonObject{{QStringLiteral("roundTripMs"),
                   h.roundTripMicros >= 0 ? QJsonValue(h.roundTripMicros / 1000.0) : QJsonValue()},
                  {QStringLiteral("retransmissions"), h.retransmissions},
                  {QStringLiteral("refusals"), h.refusals}});
  // QJsonValue has no constructor for an unsigned 64-bit number, hence the cast to the signed
  // type.
  o.insert(QStringLiteral("sequence"), static_cast<qint64>(p.sequence()));
  o.insert(QStringLiteral("settings"), settingsJson(p.values(), muted, d.config.model));
  return o;
}

// Takes a snapshot of the processor's state, compares it with the one the stored JSON was built
// from, and rebuilds only on a difference. The comparison costs far less than building and
// serialising the settings again. Each processor has two slots, one for Chinese and one for
// English, so callers with different languages do not push each other's text out.
QByteArray Api::deviceDetailJson(const DeviceEntry& d, Language language) const {
  const Processor& p = *d.processor;
  DetailState now;
  now.language = language;
  const zq::session::LineReason reason = p.reason();
  now.reason = reason.code;
  now.reasonDetail = reason.detail;
  // Times are compared as milliseconds since the epoch, with -1 for an invalid date, so "not
  // known" is a state of its own and a change to or from it rebuilds the JSON.
  now.reasonSince = reason.since.isValid() ? reason.since.toMSecsSinceEpoch() : -1;
  now.retryInSeconds = reason.retryInSeconds;
  now.sequence = p.sequence();
  now.line = p.lineName();
  const std::optional<bool> muted = p.muted();
  now.mute = muted ? int(*muted) : -1;
  now.muteKnown = p.muteKnown();
  now.effectMode = p.effectMode();
  now.health = p.health();
  const QDateTime heard = p.lastHeard();
  now.lastHeard = heard.isValid() ? heard.toMSecsSinceEpoch() : -1;
  now.values = p.values();
  // The first request for a processor creates its pair of slots here. The reference stays good
  // during the rebuild because deviceDetail() does not touch details_; code that added an entry in
  // between could move the slot away.
  CachedDetail& cached = details_[&p][language == Language::Chinese ? 1 : 0];
  // The test for empty JSON is needed for a new slot: its default state might happen to equal the
  // present one, and an empty body would then be returned.
  if (cached.json.isEmpty() || !(cached.state == now)) {
    cached.state = now;
    cached.json = QJsonDocument(deviceDetail(d, language)).toJson(QJsonDocument::Compact);
  }
  return cached.json;
}

void Api::handle(const QByteArray& method, const QString& path, const QByteArray& body,
                 const Caller& caller, Responder respond) {
  // Empty parts are dropped, so a leading, doubled or trailing slash makes no difference:
  // "/devices/room1/" gives "devices" and "room1". The routes count on this, as they choose by the
  // number of parts.
  const Parts parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  auto notAllowed = [&] { respond(methodNotAllowed(caller.language, kReadOnly)); };
  if (parts.isEmpty()) return respond(errorResponse(err(QStringLiteral("not_found"), caller)));
  const QString top = parts[0];
  if (top == QLatin1String("devices")) {
    if (parts.size() == 1) {
      if (method != "GET") return notAllowed();
      QJsonArray list;
      // Devices the caller may not read are left out silently. A caller limited to room1 gets a
      // list of one, with no hint that there are others.
      for (const DeviceEntry& d : devices_)
        if (caller.grant.allows(d.config.id, false)) list.append(deviceSummary(d, caller.language));
      return respond(jsonResponse({{QStringLiteral("devices"), list}}));
    }
    return deviceRoute(method, parts, body, caller, respond);
  }
  if (top == QLatin1String("presets")) return presetRoute(method, parts, body, caller, respond);
  if (top == QLatin1String("groups")) return groupRoute(method, parts, body, caller, respond);
  if (top == QLatin1String("catalogue") && parts.size() == 1) {
    if (method != "GET") return notAllowed();
    return respond(jsonResponse(catalogueJson()));
  }
  respond(errorResponse(err(QStringLiteral("not_found"), caller)));
}

// Offline is tested before Busy, so a device that is both is reported as offline, the reason that
// waiting a few seconds may not cure. nullopt means a change may be sent now; it does not reserve
// the line.
std::optional<ApiError> Api::lineRefusal(const DeviceEntry& d, Language language) const {
  if (!d.processor->online()) return outcomeError(Outcome::Offline, *d.processor, language);
  if (!d.processor->takesChanges()) return outcomeError(Outcome::Busy, *d.processor, language);
  return std::nullopt;
}

// The common path of changes that end in one answer. The answer is sent either here, when the line
// refuses, or in the callback, but not in both. The callback copies `ok`, `replaced` and
// `respond`, because the references passed in may be gone when the outcome arrives.
void Api::whenAcknowledged(const DeviceEntry& d, const Caller& caller,
                           const std::function<void(Processor::Done)>& send,
                           const std::function<HttpResponse()>& ok, const Responder& respond,
                           const std::function<HttpResponse()>& replaced) {
  if (auto refusal = lineRefusal(d, caller.language)) return respond(errorResponse(*refusal));
  // The processor may be destroyed before the outcome arrives, and the QPointer then turns null.
  // The `replaced` functions read from the processor, so they are called only while it exists;
  // without it the answer is "device_offline".
  QPointer<Processor> p(d.processor);
  const Language language = caller.language;
  send([p, ok, respond, language, replaced](Outcome outcome) {
    // Unchanged counts as success: the device already stands as asked, so the caller gets the same
    // answer as after an acknowledgement.
    if (outcome == Outcome::Done || outcome == Outcome::Unchanged) return respond(ok());
    if (outcome == Outcome::Replaced && p) return respond(replaced ? replaced() : ok());
    if (!p) return respond(errorResponse(apiError(QStringLiteral("device_offline"), language)));
    respond(errorResponse(outcomeError(outcome, *p, language)));
  });
}

void Api::deviceRoute(const QByteArray& method, const Parts& parts, const QByteArray& body,
                      const Caller& caller, const Responder& respond) {
  const DeviceEntry* found = device(parts[1]);
  // A device the caller may not read is answered exactly like one that does not exist, so a
  // limited token cannot find out which ids are in use. Only a caller who can read the device
  // learns, in the next check, that writing is forbidden.
  if (!found || !caller.grant.allows(parts[1], false))
    return respond(errorResponse(err(QStringLiteral("unknown_device"), caller, {parts[1]})));
  const DeviceEntry& d = *found;
  Processor* p = d.processor;
  const bool write = method != "GET";
  if (write && !caller.grant.allows(d.config.id, true))
    return respond(errorResponse(err(QStringLiteral("forbidden"), caller)));
  auto notAllowed = [&](const QByteArray& allow) {
    respond(methodNotAllowed(caller.language, allow));
  };
  auto notFound = [&] { respond(errorResponse(err(QStringLiteral("not_found"), caller))); };
  // value() gives an empty string when the path ends at the id, where parts[2] would be out of
  // range.
  const QString what = parts.value(2);
  const wire::Model model = d.config.model;

  if (parts.size() == 2) {
    if (method != "GET") return notAllowed(kReadOnly);
    HttpResponse r;
    r.body = deviceDetailJson(d, caller.language);
    return respond(r);
  }
  if (what == QLatin1String("settings") && parts.size() == 3) {
    if (method == "GET") return respond(jsonResponse(settingsJson(p->values(), p->muted(), model)));
    if (method != "PATCH") return notAllowed("GET, HEAD, PATCH");
    const auto json = parseBody(body, caller, respond);
    if (!json) return;
    return setSettings(d, *json, caller, respond);
  }
  if (what == QLatin1String("settings") && parts.size() == 4) {
    const wire::Parameter* param = wire::bySettingName(parts[3]);
    if (!param)
      return respond(errorResponse(err(QStringLiteral("unknown_setting"), caller, {parts[3]})));
    if (!wire::availableOn(*param, model))
      return respond(errorResponse(err(QStringLiteral("not_on_model"), caller,
                                       {wire::settingName(*param), wire::modelName(model)})));
    // Used for the GET at once and again after the acknowledgement, when it reads the processor's
    // values anew. The captures are therefore copies of pointers and the model, not references to
    // this call's locals.
    auto current = [p, param, model] {
      QJsonObject o = settingJson(*param, p->values()[param->number], model);
      o.insert(QStringLiteral("name"), wire::settingName(*param));
      return o;
    };
    if (method == "GET") return respond(jsonResponse(current()));
    if (method != "PUT") return notAllowed("GET, HEAD, PUT");
    const auto json = parseBody(body, caller, respond);
    if (!json) return;
    // The line is tested before the value, since the value is judged against the processor's
    // current values. A bad value sent to an offline device is thus reported as offline.
    // whenAcknowledged() tests once more before it sends.
    if (auto refusal = lineRefusal(d, caller.language)) return respond(errorResponse(*refusal));
    // "exact" says how a replaced change is answered; the rest is the value.
    QJsonObject request = json->toObject();
    // Taken out of the object so that requestedByte() sees only the value's own members. A body
    // that is an array has no such member and is passed on as it came.
    const QJsonValue exactValue = request.take(QStringLiteral("exact"));
    const ValueRequest v = requestedByte(*param, json->isObject() ? QJsonValue(request) : *json,
                                         p->values(), model, caller.language);
    if (v.error) return respond(errorResponse(*v.error));
    const int number = param->number;
    const int byte = *v.byte;
    // A later change of the same setting may take this one's place before the line is
    // free: the answer says so, with the value sent instead, or is an error for a
    // caller who wants this value or none.
    const bool exact = exactValue.toBool();
    const Language language = caller.language;
    // Reads requestedValue(), not values(): the later change that took this one's place may not be
    // acknowledged yet, so the current value could still be the old one. With `exact` the same
    // description travels under "sent" beside the error, and the status is the error's.
    auto replaced = [p, param, model, number, exact, language] {
      QJsonObject o = settingJson(*param, p->requestedValue(number), model);
      o.insert(QStringLiteral("name"), wire::settingName(*param));
      o.insert(QStringLiteral("outcome"), QStringLiteral("replaced"));
      if (!exact) return jsonResponse(o);
      const ApiError e =
          apiError(QStringLiteral("replaced"), language,
                   {wire::settingName(*param), o.value(QStringLiteral("text")).toString()});
      QJsonObject body = errorJson(e);
      body.insert(QStringLiteral("sent"), o);
      return jsonResponse(body, e.status);
    };
    return whenAcknowledged(
        d, caller,
        [p, number, byte, caller](Processor::Done done) {
          p->set(number, byte, caller.source, done);
        },
        [current] {
          QJsonObject o = current();
          o.insert(QStringLiteral("outcome"), QStringLiteral("acknowledged"));
          return jsonResponse(o);
        },
        respond, replaced);
  }
  if (what == QLatin1String("mute") && parts.size() == 3) {
    // Serves both the GET and the answer to a PUT. It reads the processor when it is called, so
    // after an acknowledgement it tells the state as it then is, not the value that was asked for.
    auto state = [p] {
      const auto m = p->muted();
      return jsonResponse({{QStringLiteral("on"), m ? QJsonValue(*m) : QJsonValue()},
                           {QStringLiteral("known"), p->muteKnown()}});
    };
    if (method == "GET") return respond(state());
    if (method != "PUT") return notAllowed("GET, HEAD, PUT");
    const auto json = parseBody(body, caller, respond);
    if (!json) return;
    const QJsonValue on = json->toObject().value(QStringLiteral("on"));
    // "on" must be a boolean and the only member, so {"on": 1} and {"on": true, "off": false} are
    // both refused instead of being read loosely. An array becomes an empty object here and is
    // refused as well.
    if (!on.isBool() || json->toObject().size() != 1)
      return respond(errorResponse(err(QStringLiteral("invalid_body"), caller,
                                       {QStringLiteral("{\"on\": true} or {\"on\": false}")})));
    const bool want = on.toBool();
    return whenAcknowledged(
        d, caller,
        [p, want, caller](Processor::Done done) { p->setMute(want, caller.source, done); }, state,
        respond);
  }
  if (what == QLatin1String("effect-modes") && parts.size() == 5) {
    if (method != "POST") return notAllowed("POST");
    bool ok = false;
    // toInt() gives 0 for text that is no number, and `ok` tells the two apart. The mode is
    // checked before the action: mode 9 with an unknown action is "value_out_of_range", mode 3
    // with the same action is "not_found".
    const int mode = parts[3].toInt(&ok);
    if (!ok || mode < 1 || mode > 5)
      return respond(errorResponse(err(QStringLiteral("value_out_of_range"), caller,
                                       {QStringLiteral("effect mode"), QStringLiteral("1 .. 5")})));
    const bool recall = parts[4] == QLatin1String("recall");
    if (!recall && parts[4] != QLatin1String("store")) return notFound();
    return whenAcknowledged(
        d, caller,
        [p, mode, recall, caller](Processor::Done done) {
          if (recall)
            p->recallEffectMode(mode, caller.source, done);
          else
            p->storeEffectMode(mode, caller.source, done);
        },
        [mode] {
          return jsonResponse({{QStringLiteral("effectMode"), mode}});
        },
        respond);
  }
  if ((what == QLatin1String("reset") || what == QLatin1String("store-initial-values")) &&
      parts.size() == 3) {
    if (method != "POST") return notAllowed("POST");
    const bool reset = what == QLatin1String("reset");
    return whenAcknowledged(
        d, caller,
        [p, reset, caller](Processor::Done done) {
          if (reset)
            p->reset(caller.source, done);
          else
            p->storeInitialValues(caller.source, done);
        },
        [] {
          return jsonResponse({{QStringLiteral("acknowledged"), true}});
        },
        respond);
  }
  // A preset file's bytes (checked as a stored one is) sent to the device, the bulk
  // download; `answer` is what the acknowledgement is told with.
  auto download = [&](const QByteArray& content, const QJsonObject& answer) {
    QString reason;
    // Nothing reaches the device unless the whole content passes. Stored files go through this as
    // well as uploaded bytes, since a file may have been changed on disk after it was saved.
    const auto stored = PresetStore::check(content, reason);
    if (!stored)
      return respond(errorResponse(err(QStringLiteral("invalid_preset"), caller, {reason})));
    const auto values = *stored;
    whenAcknowledged(
        d, caller,
        [p, values, caller](Processor::Done done) { p->download(values, caller.source, done); },
        [answer] { return jsonResponse(answer); }, respond);
  };
  if (what == QLatin1String("preset") && parts.size() == 3) {
    if (method != "POST") return notAllowed("POST");
    return download(body, {{QStringLiteral("acknowledged"), true}});
  }
  if ((what == QLatin1String("load-preset") || what == QLatin1String("save-preset")) &&
      parts.size() == 3) {
    if (method != "POST") return notAllowed("POST");
    const auto json = parseBody(body, caller, respond);
    if (!json) return;
    const QJsonValue given = json->toObject().value(QStringLiteral("preset"));
    if (!given.isString())
      return respond(errorResponse(
          err(QStringLiteral("invalid_body"), caller, {QStringLiteral("{\"preset\": \"name\"}")})));
    const QString name = given.toString();
    if (!PresetStore::validName(name))
      return respond(errorResponse(err(QStringLiteral("invalid_name"), caller, {name})));
    if (what == QLatin1String("save-preset")) {
      // Presets are shared by the devices, so saving one needs a grant for any device, not just
      // for this one. The right to write has already been checked at the top of the route.
      if (!caller.grant.anyDevice)
        return respond(errorResponse(err(QStringLiteral("forbidden"), caller)));
      // Saving sends nothing to the device, but it takes its values from the processor, so it is
      // refused while the line is offline or does not take changes. The answer comes at once,
      // without an acknowledgement to wait for.
      if (auto refusal = lineRefusal(d, caller.language)) return respond(errorResponse(*refusal));
      QString reason;
      if (!presets_.write(name, presets::presetText(storedValues(p->values())), reason))
        return respond(errorResponse(err(QStringLiteral("cannot_save"), caller, {reason})));
      return respond(jsonResponse({{QStringLiteral("preset"), name}}, 201));
    }
    const auto content = presets_.read(name);
    if (!content)
      return respond(errorResponse(err(QStringLiteral("unknown_preset"), caller, {name})));
    return download(*content,
                    {{QStringLiteral("preset"), name}, {QStringLiteral("acknowledged"), true}});
  }
  notFound();
}

// Works in three steps: resolve the names, turn the values into bytes, then send them one after
// the other. The first two can fail and answer with a single error before anything is sent; once
// sending starts, the answer is a list with one result per setting.
void Api::setSettings(const DeviceEntry& d, const QJsonValue& body, const Caller& caller,
                      const Responder& respond) {
  // The order is the array's, or the catalogue's for an object (whose keys JSON leaves
  // unordered).
  QList<std::pair<const wire::Parameter*, QJsonValue>> wanted;
  // Sends the error itself when it returns false, so the caller must return at once. A setting may
  // be added more than once; both entries are kept and sent in order.
  auto add = [&](const QString& name, const QJsonValue& v) -> bool {
    const wire::Parameter* param = wire::bySettingName(name);
    if (!param) {
      respond(errorResponse(err(QStringLiteral("unknown_setting"), caller, {name})));
      return false;
    }
    if (!wire::availableOn(*param, d.config.model)) {
      respond(errorResponse(err(QStringLiteral("not_on_model"), caller,
                                {wire::settingName(*param), wire::modelName(d.config.model)})));
      return false;
    }
    wanted.append({param, v});
    return true;
  };
  if (body.isArray()) {
    for (const QJsonValue& item : body.toArray()) {
      // An item that is not an object becomes an empty one and fails the test for a name. Once the
      // name is taken out, the rest is the value: {"name": "X", "value": 3} leaves {"value": 3}.
      QJsonObject request = item.toObject();
      const QJsonValue name = request.take(QStringLiteral("name"));
      if (!name.isString())
        return respond(errorResponse(
            err(QStringLiteral("invalid_body"), caller,
                {QStringLiteral("each item is {\"name\": \"Setting\", \"value\": …}")})));
      if (!add(name.toString(), request)) return;
    }
  } else {
    const QJsonObject o = body.toObject();
    for (const wire::Parameter& param : wire::catalogue())
      if (wire::isSetting(param) && o.contains(wire::settingName(param)))
        if (!add(wire::settingName(param), o.value(wire::settingName(param)))) return;
    // The loop over the catalogue passes by keys it does not know, so without this second look a
    // misspelt setting would be ignored and the answer would still report success.
    for (const QString& key : o.keys())
      if (!wire::bySettingName(key))
        return respond(errorResponse(err(QStringLiteral("unknown_setting"), caller, {key})));
  }
  if (auto refusal = lineRefusal(d, caller.language)) return respond(errorResponse(*refusal));
  // Each value is checked as it will stand after the ones before it (a limit raised
  // first lets a volume go higher); nothing is sent unless all are valid.
  Processor::Values values = d.processor->values();
  auto plan = std::make_shared<QList<std::pair<int, int>>>();
  for (const auto& [param, v] : wanted) {
    const ValueRequest r = requestedByte(*param, v, values, d.config.model, caller.language);
    if (r.error) return respond(errorResponse(*r.error));
    values[param->number] = *r.byte;
    plan->append({param->number, *r.byte});
  }
  // The sending outlives this call, so the plan, the results and the step function are held by
  // shared pointers. The step function holds a pointer to itself, which keeps it alive between
  // acknowledgements until the last step clears it.
  auto results = std::make_shared<QJsonArray>();
  auto next = std::make_shared<std::function<void(qsizetype)>>();
  QPointer<Processor> p(d.processor);
  const wire::Model model = d.config.model;
  *next = [p, plan, results, next, respond, caller, model](qsizetype i) {
    // The end is reached in three ways: the plan is done, a failure jumped here, or the processor
    // is gone. An empty plan comes here directly and gives an empty list with status 200.
    if (i == plan->size() || !p) {
      // Those never sent are listed as such.
      for (qsizetype k = results->size(); k < plan->size(); ++k)
        results->append(QJsonObject{
            {QStringLiteral("name"), wire::settingName(*wire::byNumber((*plan)[k].first))},
            {QStringLiteral("acknowledged"), false},
            {QStringLiteral("sent"), false}});
      // Entries count as successful by having an "outcome", which acknowledged and replaced ones
      // get and failed or unsent ones lack. With three settings of which the second fails, the
      // list holds one success, one error and one unsent entry, and the status is 207.
      bool all = true;
      for (const QJsonValue& r : *results) all = all && r[QStringLiteral("outcome")].isString();
      respond(jsonResponse({{QStringLiteral("results"), *results}}, all ? 200 : 207));
      *next = nullptr;  // breaks the cycle of shared pointers
      return;
    }
    const auto [number, byte] = (*plan)[i];
    p->set(
        number, byte, caller.source, [p, plan, results, next, caller, model, i, number](Outcome o) {
          const wire::Parameter& param = *wire::byNumber(number);
          // Replaced: a later change of the setting went in its place, and is given.
          const bool replaced = o == Outcome::Replaced;
          const bool done = o == Outcome::Done || replaced;
          QJsonObject r{{QStringLiteral("name"), wire::settingName(param)},
                        {QStringLiteral("acknowledged"), o == Outcome::Done},
                        {QStringLiteral("sent"), !replaced}};
          if (done)
            r.insert(QStringLiteral("outcome"),
                     replaced ? QStringLiteral("replaced") : QStringLiteral("acknowledged"));
          if (!done && p)
            r.insert(QStringLiteral("error"),
                     errorJson(outcomeError(o, *p, caller.language))[QStringLiteral("error")]);
          // Without a processor there is no value or error to read, so the entry keeps just its
          // name and flags; the next step then sees the null pointer and ends the sequence.
          if (p)
            r.insert(QStringLiteral("value"),
                     settingJson(param, replaced ? p->requestedValue(number) : p->values()[number],
                                 model));
          // Must come before the next step, which takes the number of results as the number of
          // settings dealt with and fills in the rest from there.
          results->append(r);
          // After a failure the rest are not sent: the line is gone or held.
          (*next)(done ? i + 1 : plan->size());
        });
  };
  (*next)(0);
}

void Api::presetRoute(const QByteArray& method, const Parts& parts, const QByteArray& body,
                      const Caller& caller, const Responder& respond) {
  const bool write = method != "GET";
  // Reading presets is open to whoever has a grant, but changing them affects all devices, so a
  // token limited to some devices may not do it even if it can write to those.
  if (write && !(caller.grant.anyDevice && !caller.grant.readOnly))
    return respond(errorResponse(err(QStringLiteral("forbidden"), caller)));
  if (parts.size() == 1) {
    if (method != "GET") return respond(methodNotAllowed(caller.language, kReadOnly));
    QJsonArray list;
    for (const QString& n : presets_.names()) list.append(n);
    return respond(jsonResponse({{QStringLiteral("presets"), list}}));
  }
  if (parts.size() != 2) return respond(errorResponse(err(QStringLiteral("not_found"), caller)));
  const QString name = parts[1];
  if (!PresetStore::validName(name))
    return respond(errorResponse(err(QStringLiteral("invalid_name"), caller, {name})));
  if (method == "GET") {
    const auto content = presets_.read(name);
    if (!content)
      return respond(errorResponse(err(QStringLiteral("unknown_preset"), caller, {name})));
    // A file placed in the store by other means may be larger than an upload could be, so the size
    // is tested on reading too.
    if (content->size() > PresetStore::kMaxBytes)
      return respond(errorResponse(err(QStringLiteral("invalid_preset"), caller,
                                       {QStringLiteral("the file is larger than 64 KiB")})));
    HttpResponse r;
    r.contentType = "text/plain; charset=us-ascii";
    r.body = *content;
    return respond(r);
  }
  if (method == "PUT") {
    QString reason;
    // The content is checked before the write, so a bad upload leaves a preset already stored
    // under that name as it was.
    if (!PresetStore::check(body, reason))
      return respond(errorResponse(err(QStringLiteral("invalid_preset"), caller, {reason})));
    if (!presets_.write(name, body, reason))
      return respond(errorResponse(err(QStringLiteral("cannot_save"), caller, {reason})));
    return respond(jsonResponse({{QStringLiteral("preset"), name}}, 201));
  }
  if (method == "DELETE") {
    if (!presets_.remove(name))
      return respond(errorResponse(err(QStringLiteral("unknown_preset"), caller, {name})));
    HttpResponse r;
    r.status = 204;
    return respond(r);
  }
  respond(methodNotAllowed(caller.language, "GET, HEAD, PUT, DELETE"));
}

// Checks the whole request first, then passes one request per device to handle() and gathers the
// answers into one. An error found here means that no device was sent anything; after that,
// failures are reported per device and do not stop the others.
void Api::groupRoute(const QByteArray& method, const Parts& parts, const QByteArray& body,
                     const Caller& caller, const Responder& respond) {
  if (parts.size() != 2 ||
      (parts[1] != QLatin1String("mute") && parts[1] != QLatin1String("load-preset")))
    return respond(errorResponse(err(QStringLiteral("not_found"), caller)));
  if (method != "POST") return respond(methodNotAllowed(caller.language, "POST"));
  const auto json = parseBody(body, caller, respond);
  if (!json) return;
  const QJsonObject o = json->toObject();
  QStringList ids;
  // A missing or wrongly typed "devices" gives an empty array and is caught below. An entry that
  // is not a string becomes an empty id, which then has to pass the device check like the rest.
  for (const QJsonValue& v : o.value(QStringLiteral("devices")).toArray()) ids << v.toString();
  if (ids.isEmpty())
    return respond(errorResponse(err(QStringLiteral("invalid_body"), caller,
                                     {QStringLiteral("\"devices\": [\"id\", …] is missing")})));
  // All ids are checked before the first is acted on, so one unknown or forbidden device stops the
  // action for the whole group.
  for (const QString& id : ids) {
    if (!device(id) || !caller.grant.allows(id, false))
      return respond(errorResponse(err(QStringLiteral("unknown_device"), caller, {id})));
    if (!caller.grant.allows(id, true))
      return respond(errorResponse(err(QStringLiteral("forbidden"), caller)));
  }
  QByteArray itemPath, itemBody;
  if (parts[1] == QLatin1String("mute")) {
    if (!o.value(QStringLiteral("on")).isBool())
      return respond(errorResponse(err(QStringLiteral("invalid_body"), caller,
                                       {QStringLiteral("{\"on\": true} or {\"on\": false}")})));
    itemPath = "mute";
    itemBody =
        QJsonDocument(QJsonObject{{QStringLiteral("on"), o.value(QStringLiteral("on"))}}).toJson();
  } else if (o.value(QStringLiteral("content")).isString()) {
    // The preset file itself, as POST /devices/{id}/preset takes it.
    itemPath = "preset";
    itemBody = o.value(QStringLiteral("content")).toString().toUtf8();
  } else {
    // "content" wins when both are given. A missing "preset" is not caught here: load-preset finds
    // no string and answers "invalid_body" for each device.
    itemPath = "load-preset";
    itemBody =
        QJsonDocument(QJsonObject{{QStringLiteral("preset"), o.value(QStringLiteral("preset"))}})
            .toJson();
  }
  // Each device has a line of its own: all go at once, and the answer waits for all.
  auto results = std::make_shared<QMap<QString, QJsonObject>>();
  // Set to the full number before the loop, because handle() may answer at once. Were it counted
  // up as requests go out, an immediate refusal from the first device would bring it to zero and
  // end the answer early. It counts list entries, so a repeated id counts twice.
  auto left = std::make_shared<int>(static_cast<int>(ids.size()));
  for (const QString& id : ids) {
    const QByteArray m = itemPath == "mute" ? "PUT" : "POST";
    handle(m, QStringLiteral("/devices/%1/%2").arg(id, QString::fromLatin1(itemPath)), itemBody,
           caller, [results, left, id, ids, respond](HttpResponse r) {
             QJsonObject item{{QStringLiteral("device"), id}, {QStringLiteral("status"), r.status}};
             if (r.status >= 300)
               item.insert(QStringLiteral("error"),
                           QJsonDocument::fromJson(r.body).object().value(QStringLiteral("error")));
             // Answers arrive in whatever order the lines finish, so they are kept by id and put
             // back into the order of the request at the end. Statuses 200 and 400 give 207 for
             // the whole; 200 is given only when all are below 300.
             results->insert(id, item);
             if (--*left > 0) return;
             QJsonArray list;
             bool all = true;
             for (const QString& i : ids) {
               list.append(results->value(i));
               all = all && results->value(i)[QStringLiteral("status")].toInt() < 300;
             }
             respond(jsonResponse({{QStringLiteral("results"), list}}, all ? 200 : 207));
           });
  }
}

}  // namespace hub
