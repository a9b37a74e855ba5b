/*
 * Swaps a response's body for its gzip form where that is allowed and pays off. compressFor rules
 * out responses by status, size and content type, then looks at the request's Accept-Encoding, and
 * takes the gzip bytes from one cache shared by its calls. When compression fails or saves
 * nothing, the plain body stays and no Content-Encoding is added.
 */
#include "hub/compression.h"

#include <zlib.h>

#include <QCryptographicHash>
#include <QHash>
#include <QList>

namespace hub {
namespace {

bool compressible(const QByteArray& contentType) {
  return contentType.startsWith("text/") || contentType.startsWith("application/json") ||
         contentType.startsWith("image/svg+xml");
}

bool takesGzip(const QByteArray& acceptEncoding) {
  for (const QByteArray& part : acceptEncoding.split(',')) {
    const QList<QByteArray> words = part.trimmed().split(';');
    if (words.value(0).trimmed().toLower() != "gzip") continue;
    // "gzip;q=0" refuses it.
    const QByteArray q = words.value(1).trimmed().toLower();
    return !(q.startsWith("q=") && q.mid(2).toDouble() == 0.0);
  }
  return false;
}

// The latest bodies compressed, by their digest: a few, of bounded size.
class Cache {
 public:
  QByteArray compressed(const QByteArray& body) {
    const QByteArray key = QCryptographicHash::hash(body, QCryptographicHash::Sha1);
    if (const auto it = entries_.constFind(key); it != entries_.constEnd()) return *it;
    QByteArray out = gzip(body);
    // The oldest insertion goes, as a hit does not renew an entry. order_ and entries_ must hold
    // the same keys.
    if (order_.size() >= kEntries) entries_.remove(order_.takeFirst());
    order_.append(key);
    entries_.insert(key, out);
    return out;
  }

 private:
  static constexpr qsizetype kEntries = 32;
  QHash<QByteArray, QByteArray> entries_;
  QList<QByteArray> order_;
};

}  // namespace

QByteArray gzip(const QByteArray& data) {
  z_stream s{};
  // 15 window bits, +16 for the gzip header and trailer.
  if (deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return {};
  // deflateBound covers the worst case, so a single deflate call with Z_FINISH has room to end the
  // stream.
  QByteArray out(static_cast<qsizetype>(deflateBound(&s, static_cast<uLong>(data.size()))),
                 Qt::Uninitialized);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&s, Z_FINISH);
  out.resize(static_cast<qsizetype>(s.total_out));
  deflateEnd(&s);
  return result == Z_STREAM_END ? out : QByteArray();
}

void compressFor(const HttpRequest& request, HttpResponse& response) {
  if (response.status != 200 || response.body.size() < kCompressFromBytes ||
      !compressible(response.contentType))
    return;
  // Added before the gzip test, so that a cache on the way keeps plain and gzip answers apart.
  response.headers.emplaceBack("Vary", "Accept-Encoding");
  if (!takesGzip(request.header("accept-encoding"))) return;
  static Cache cache;
  const QByteArray compressed = cache.compressed(response.body);
  if (compressed.isEmpty() || compressed.size() >= response.body.size()) return;
  response.body = compressed;
  response.headers.emplaceBack("Content-Encoding", "gzip");
}

}  // namespace hub
