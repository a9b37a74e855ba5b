#include "hub/web_files.h"

#include <QFile>

namespace hub {
namespace {

QByteArray contentTypeOf(const QString& path) {
  if (path.endsWith(QLatin1String(".html"))) return "text/html; charset=utf-8";
  if (path.endsWith(QLatin1String(".js"))) return "text/javascript; charset=utf-8";
  if (path.endsWith(QLatin1String(".css"))) return "text/css; charset=utf-8";
  if (path.endsWith(QLatin1String(".svg"))) return "image/svg+xml";
  return "application/octet-stream";
}

}  // namespace

std::optional<HttpResponse> webFile(const HttpRequest& request) {
  QString path = request.path == QLatin1String("/") ? QStringLiteral("/index.html") : request.path;
  // Browsers ask for it whether the page names an icon or not.
  if (path == QLatin1String("/favicon.ico")) path = QStringLiteral("/favicon.svg");
  // Only plain names below the page's folder: no "..", no hidden files.
  if (path.contains(QLatin1String("/.")) || path.contains(QLatin1Char('\\'))) return std::nullopt;
  QFile file(QStringLiteral(":/web") + path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  HttpResponse r;
  if (request.method != "GET") {
    r.status = 405;
    r.contentType = "text/plain; charset=utf-8";
    r.headers.emplaceBack("Allow", "GET, HEAD");
    r.body = "405 Method Not Allowed\n";
    return r;
  }
  r.contentType = contentTypeOf(path);
  r.body = file.readAll();
  // The page's own scripts, styles and API only, and the event stream of the same host
  // named outright (older browsers do not count ws: as 'self'). The caller checked the
  // Host header against the allowed names.
  const QByteArray host = request.header("host");
  QByteArray connect = "connect-src 'self'";
  if (!host.isEmpty()) connect += " ws://" + host + " wss://" + host;
  r.headers.emplaceBack("Content-Security-Policy",
                        "default-src 'self'; " + connect +
                            "; img-src 'self' data:; object-src 'none'; base-uri 'none'; "
                            "frame-ancestors 'none'; form-action 'none'");
  // (Every answer also carries no-store and nosniff.)
  r.headers.emplaceBack("Referrer-Policy", "no-referrer");
  return r;
}

}  // namespace hub
