/*
 * Decides from an Accept-Encoding header whether a gzip body may be sent, and compresses a whole
 * body in one zlib call. AcceptsGzip splits the header into comma-separated entries and keeps the
 * quality of the last gzip or x-gzip entry and of the last wildcard, with Quality reading each
 * entry's q parameter. Gzip stands apart from the other two and answers empty when zlib fails.
 */
#include "httpserver/Gzip.h"

#include <zlib.h>

#include <QList>

namespace {

// The quality of one Accept-Encoding entry ("gzip;q=0.5" → 0.5; none → 1).
double Quality(const QByteArray& entry) {
  // Part 0 is the coding itself, so the parameters start at index 1, and only the first q
  // parameter counts; "gzip;q=0.5" gives 0.5.
  const QList<QByteArray> parts = entry.split(';');
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const QByteArray param = parts[i].trimmed();
    if (param.startsWith("q=") || param.startsWith("Q=")) {
      bool ok = false;
      const double q = param.mid(2).trimmed().toDouble(&ok);
      // An unreadable q such as "q=abc" counts as 0, so it refuses the coding.
      return ok ? q : 0.0;
    }
  }
  return 1.0;
}

}  // namespace

// -1 marks a coding the header never lists; an empty header leaves both at -1 and answers false.
bool AcceptsGzip(const QByteArray& acceptEncoding) {
  double gzip = -1, any = -1;
  for (const QByteArray& raw : acceptEncoding.split(',')) {
    const QByteArray entry = raw.trimmed();
    const qsizetype semicolon = entry.indexOf(';');
    const QByteArray coding = (semicolon < 0 ? entry : entry.left(semicolon)).trimmed().toLower();
    if (coding == "gzip" || coding == "x-gzip") gzip = Quality(entry);
    if (coding == "*") any = Quality(entry);
  }
  // A named coding overrides the wildcard, "q=0" refuses it.
  if (gzip >= 0) return gzip > 0;
  return any > 0;
}

// Compresses in a single deflate call with Z_FINISH, so the output buffer must hold the whole
// stream at once.
QByteArray Gzip(const QByteArray& data) {
  z_stream stream{};
  // 15 window bits plus 16: a gzip header and trailer instead of zlib's.
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return {};
  QByteArray out;
  // deflateBound gives the worst-case size for this input, and the 32 extra bytes leave room
  // beyond it, so one call can reach Z_STREAM_END.
  out.resize(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))) + 32);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  // total_out is read before deflateEnd frees the stream; the buffer is then cut to what was
  // written.
  const uLong written = stream.total_out;
  deflateEnd(&stream);
  if (result != Z_STREAM_END) return {};
  out.resize(static_cast<qsizetype>(written));
  return out;
}
