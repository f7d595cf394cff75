#pragma once

#include <QByteArray>

// A gzip stream unpacked, as an HTTP client does with "Content-Encoding:
// gzip"; empty when `data` is no complete gzip stream.
QByteArray Gunzip(const QByteArray& data);
