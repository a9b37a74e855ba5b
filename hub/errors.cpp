/*
 * Turns an error code into a status and a worded message, then into the JSON body and HTTP
 * response that carry them.
 */
#include "hub/errors.h"

#include <QJsonDocument>

#include "session/error_codes.h"

namespace hub {

Language languageOf(const QByteArray& acceptLanguage) {
  // Only the order counts, not q-values: "fr, zh-CN;q=0.5, en" gives Chinese.
  for (const QByteArray& part : acceptLanguage.split(',')) {
    const QByteArray tag = part.trimmed().toLower();
    if (tag.startsWith("zh")) return Language::Chinese;
    if (tag.startsWith("en")) return Language::English;
  }
  return Language::English;
}

ApiError apiError(const QString& code, Language language, const QStringList& arguments) {
  const zq::session::ErrorCode* e = zq::session::errorCode(code);
  // A code that is not in the table, or has no HTTP status there, becomes a 500 that names it, in
  // English for either language.
  if (!e || e->httpStatus == 0)
    return {500, QStringLiteral("internal"), QStringLiteral("internal error: %1").arg(code)};
  QString message = e->message.in(language == Language::Chinese);
  for (const QString& a : arguments) message = message.arg(a);
  ApiError error{e->httpStatus, code, message};
  // Reaches the client only as errorResponse's Retry-After header; errorJson leaves it out.
  if (e->httpStatus == 503) error.retryAfterSeconds = 1;
  return error;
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
