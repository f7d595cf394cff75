#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>
#include <cstdint>
#include <vector>

#include "httpserver/MetricFamilies.h"

class HttpSource;

// A request as the routes see it; the HTTP library has parsed it.
struct HttpRequest {
  QByteArray method;  // "GET", "HEAD", ...
  QString path;       // decoded, without the query
  QUrlQuery query;
  QByteArray accept;          // the Accept header
  QByteArray acceptEncoding;  // the Accept-Encoding header
  bool hasBody = false;
};

struct HttpReply {
  int status = 200;
  QByteArray contentType;
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> headers;  // beyond type and length
};

// The last /metrics text of each format with the poll it was made after: the
// figures change only with a poll, so scrapes between two polls share it.
struct MetricsCache {
  std::uint64_t poll[2] = {~std::uint64_t{0}, ~std::uint64_t{0}};
  QByteArray text[2];
  QByteArray gzip[2];  // `text` compressed, made with the first scrape that accepts it
};

// Answers one request: GET or HEAD of "/metrics", "/api/v1/interfaces",
// "/api/v1/days", "/api/v1/months", "/api/v1/applications" or "/"; 405 for
// any other method, 413 for a body, 404 for any other path, errors of the API
// as JSON. A HEAD gets the same reply as GET; the listener leaves its body
// out. Nothing changes data. With `cache`, /metrics is made once per poll and
// format. A reply of 1 KiB or more goes gzip-compressed to a client whose
// Accept-Encoding takes it (Prometheus asks for it), so a scrape of many
// links costs a tenth of the bytes.
HttpReply Route(const HttpRequest& request, HttpSource& source,
                const std::vector<FamilyCollector>& collectors, MetricsCache* cache = nullptr);

// The families of /metrics: the links', the program's, today's applications'
// (when counted), then the collectors'.
std::vector<MetricFamily> CollectFamilies(HttpSource& source,
                                          const std::vector<FamilyCollector>& collectors);
