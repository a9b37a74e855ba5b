#include "hub/errors.h"

#include <QJsonDocument>

namespace hub {
namespace {

struct ErrorText {
  const char* code;
  int status;
  const char* chinese;
  const char* english;
};

// One line per code; the codes never change once published.
constexpr ErrorText kErrors[] = {
    {"not_found", 404, "没有这个地址。", "There is no such path."},
    {"unknown_device", 404, "没有这个设备：%1。", "There is no device \"%1\"."},
    {"unknown_setting", 404, "没有这个设置：%1。", "There is no setting \"%1\"."},
    {"unknown_preset", 404, "没有这个预设：%1。", "There is no preset \"%1\"."},
    {"method_not_allowed", 405, "此地址不支持该方法。", "This path does not take that method."},
    {"unauthorized", 401, "需要令牌（Authorization: Bearer …）。",
     "A token is needed (Authorization: Bearer …)."},
    {"bad_token", 401, "令牌无效。", "The token is not valid."},
    {"forbidden", 403, "此令牌不允许这样做。", "This token does not allow that."},
    {"host_forbidden", 403, "不接受发往 %1 的请求（请用 IP 地址或已配置的名称）。",
     "Requests to %1 are not accepted (use an IP address or a configured name)."},
    {"origin_forbidden", 403, "不允许来自 %1 的网页访问。",
     "Web pages from %1 are not allowed in."},
    {"invalid_body", 400, "请求内容无效：%1", "The request's body is not valid: %1"},
    {"invalid_value", 422, "%1 的值无效：%2", "Not a value of %1: %2"},
    {"value_out_of_range", 422, "%1 的值超出范围，可用的值：%2。",
     "The value is out of range for %1; it takes %2."},
    {"above_limit", 422, "%1 不能高于其上限 %2。", "%1 cannot be above its limit, %2."},
    {"not_on_model", 422, "%2 型号没有 %1。", "The %2 has no %1."},
    {"not_sendable", 422, "面板不能为该设置发送此值。",
     "The panel cannot send that value for the setting."},
    {"invalid_preset", 422, "预设文件无效：%1", "The preset file is not valid: %1"},
    {"invalid_name", 422, "名称无效：%1（字母、数字、-、_，最多 64 个）",
     "Not a valid name: %1 (letters, digits, '-', '_', at most 64)"},
    {"device_offline", 409, "设备已脱机。", "The device is offline."},
    {"mute_unknown", 409, "设备尚未报告静音状态。",
     "The device has not yet told whether it is muted."},
    {"replaced", 409, "%1 的这次更改在发送之前已被之后的更改取代（发送的是 %2）。",
     "A later change of %1 took this one's place before it was sent (%2 was sent)."},
    {"device_busy", 503, "设备正在接收或报告全部设置，请稍后再试。",
     "The device is busy with a download or a report; try again shortly."},
    {"hub_busy", 503, "集线器正忙于其他连接，请稍后再试。",
     "The hub is busy with other connections; try again shortly."},
    {"not_acknowledged", 504, "设备没有确认该命令。",
     "The device did not acknowledge the command."},
    {"upgrade_required", 426, "此地址只接受 WebSocket 连接。",
     "Only a WebSocket upgrade is served here."},
    {"body_too_large", 413, "请求内容过大。", "The request's body is too large."},
    {"cannot_save", 500, "无法保存：%1", "Cannot save: %1"},
};

}  // namespace

Language languageOf(const QByteArray& acceptLanguage) {
  for (const QByteArray& part : acceptLanguage.split(',')) {
    const QByteArray tag = part.trimmed().toLower();
    if (tag.startsWith("zh")) return Language::Chinese;
    if (tag.startsWith("en")) return Language::English;
  }
  return Language::English;
}

ApiError apiError(const QString& code, Language language, const QStringList& arguments) {
  for (const ErrorText& e : kErrors) {
    if (code != QLatin1String(e.code)) continue;
    QString message = QString::fromUtf8(language == Language::Chinese ? e.chinese : e.english);
    for (const QString& a : arguments) message = message.arg(a);
    ApiError error{e.status, code, message};
    if (e.status == 503) error.retryAfterSeconds = 1;
    return error;
  }
  return {500, QStringLiteral("internal"), QStringLiteral("internal error: %1").arg(code)};
}

QJsonObject errorJson(const ApiError& error) {
  return {{QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), error.code},
                                                {QStringLiteral("message"), error.message}}}};
}

HttpResponse errorResponse(const ApiError& error) {
  HttpResponse r;
  r.status = error.status;
  r.body = QJsonDocument(errorJson(error)).toJson(QJsonDocument::Compact);
  if (error.retryAfterSeconds > 0)
    r.headers.emplaceBack("Retry-After", QByteArray::number(error.retryAfterSeconds));
  return r;
}

}  // namespace hub
