#pragma once
// One HTTP/1.1 request over a Unix socket (a zq-hub's), read back whole: Qt's network
// access manager speaks HTTP over TCP only.
#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

namespace ctl {

struct LocalHttpReply {
  int status = 0;  // 0: no answer, `error` says why
  QByteArray body;
  QString error;
};

// Sends the request (`path` with its query, the headers beside Host, Content-Length and
// Connection) and waits, on the event loop, for the whole answer or `timeoutMsecs`.
LocalHttpReply localHttpRequest(const QString& socketPath, const QByteArray& method,
                                const QByteArray& path,
                                const QList<std::pair<QByteArray, QByteArray>>& headers,
                                const QByteArray& body, int timeoutMsecs);

}  // namespace ctl
