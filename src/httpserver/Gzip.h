#pragma once

#include <QByteArray>

// Whether an Accept-Encoding header lets the answer be sent gzip-compressed:
// "gzip" (or "*") listed without "q=0".
bool AcceptsGzip(const QByteArray& acceptEncoding);

// `data` as a gzip stream (RFC 1952), at zlib's fastest level: text of
// figures still shrinks to about a tenth. Empty only when zlib fails, which
// leaves the caller to send `data` as it is.
QByteArray Gzip(const QByteArray& data);
