/*
 * Inflates a whole gzip stream held in memory into one byte array with zlib, and keeps the result
 * only when the stream reached its proper end.
 */
#include "support/Gunzip.h"

#include <zlib.h>

QByteArray Gunzip(const QByteArray& data) {
  z_stream stream{};
  // 15 window bits plus 16: a gzip header and trailer.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return {};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
  stream.avail_in = static_cast<uInt>(data.size());
  QByteArray out;
  char buffer[65536];
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, static_cast<qsizetype>(sizeof buffer - stream.avail_out));
  }
  inflateEnd(&stream);
  // Input that stops short ends the loop with Z_BUF_ERROR and damaged input with Z_DATA_ERROR, so
  // both give an empty array.
  return result == Z_STREAM_END ? out : QByteArray();
}
