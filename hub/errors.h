#pragma once
// The API's errors: a stable code for programs, an HTTP status, and a message in the
// request's language (Chinese when Accept-Language asks for it first, else English).
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "hub/http_message.h"

namespace hub {

enum class Language { English, Chinese };
// The first language of an Accept-Language header that the hub speaks.
Language languageOf(const QByteArray& acceptLanguage);

struct ApiError {
  int status = 500;
  QString code;     // "device_offline"
  QString message;  // in the request's language
  int retryAfterSeconds = 0;
};

// The error of `code` with its message's arguments filled in. Codes:
//   not_found, unknown_device, unknown_setting, unknown_preset, method_not_allowed,
//   unauthorized, bad_token, forbidden, origin_forbidden, invalid_body, invalid_value,
//   value_out_of_range (%1 setting, %2 accepted values), above_limit (%1, %2 limit),
//   not_on_model (%1 setting, %2 model), invalid_preset (%1 reason), device_offline,
//   device_busy, not_acknowledged, body_too_large, cannot_save (%1 reason)
ApiError apiError(const QString& code, Language language, const QStringList& arguments = {});

QJsonObject errorJson(const ApiError& error);
HttpResponse errorResponse(const ApiError& error);

}  // namespace hub
