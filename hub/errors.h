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

// The error of `code` (one of the API's in session/error_codes.h) with its message's
// arguments filled in.
ApiError apiError(const QString& code, Language language, const QStringList& arguments = {});

QJsonObject errorJson(const ApiError& error);
HttpResponse errorResponse(const ApiError& error);

}  // namespace hub
