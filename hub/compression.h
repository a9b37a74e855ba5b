#pragma once
// Answers compressed for the clients that take it (Accept-Encoding: gzip): the page's
// files, the catalogue and the API's larger answers go to phones on a venue's weak
// wireless in a fraction of their size. The same body is compressed once (a small cache
// of the latest), since the page's files and the catalogue never change while the hub
// runs.
#include "hub/http_message.h"

namespace hub {

// Bodies smaller than this gain too little from compression to be worth it.
inline constexpr qsizetype kCompressFromBytes = 1024;

// Compresses `response` in place when the request takes gzip and the body is text worth
// it; says so in Content-Encoding and Vary either way for what could have been.
void compressFor(const HttpRequest& request, HttpResponse& response);

// The gzip form (RFC 1952) of `data`.
QByteArray gzip(const QByteArray& data);

}  // namespace hub
