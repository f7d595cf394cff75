/*
 * Turns a parsed request into a reply. Route first refuses other methods and bodies, then Answer
 * picks the handler by exact path. /metrics goes through MetricsReply, which can keep the rendered
 * and compressed text per format until the poll count changes. Back in Route, any reply of 1 KiB
 * or more that is not yet compressed is gzipped when the client accepts it, and every reply that
 * gets this far gets no-store and Vary headers. An exception from the source becomes a 503, as
 * JSON under /api/ and as plain text elsewhere.
 */
#include "httpserver/HttpRoutes.h"

#include <algorithm>
#include <exception>

#include "base/QuorvelError.h"
#include "httpserver/Gzip.h"
#include "httpserver/HttpSource.h"
#include "httpserver/JsonApi.h"
#include "httpserver/WebPage.h"

using namespace Qt::Literals::StringLiterals;

// Collectors run last, on the same vector, so they see the families added before them.
std::vector<MetricFamily> CollectFamilies(HttpSource& source,
                                          const std::vector<FamilyCollector>& collectors) {
  std::vector<MetricFamily> families;
  CollectLinkFamilies(source.Links(), families);
  CollectProgramFamilies(source.Polls(), source.Version(), source.DbVersion(), families);
  const QDate today = source.Today();
  // Today is passed as both ends, so only the current day's applications are counted; nothing is
  // added when the source does not count applications.
  if (const std::optional<AppPeriodTotals> apps = source.Applications(today, today))
    CollectApplicationFamilies(*apps, families);
  for (const FamilyCollector& collect : collectors) collect(source, families);
  return families;
}

namespace {

HttpReply Plain(int status, const QByteArray& text) {
  return HttpReply{status, "text/plain; charset=utf-8", text + '\n', {}};
}

// Bodies smaller than this go as they are: compressing them saves little.
constexpr qsizetype kGzipFrom = 1024;

// Route looks for this header to tell that a reply is already compressed.
void SetGzipped(HttpReply& reply, const QByteArray& compressed) {
  reply.body = compressed;
  reply.headers.append(QPair<QByteArray, QByteArray>("Content-Encoding", "gzip"));
}

// The /metrics reply, compressed when `gzip`; with a cache both forms are made
// at most once per poll.
HttpReply MetricsReply(HttpSource& source, const std::vector<FamilyCollector>& collectors,
                       bool openMetrics, bool gzip, MetricsCache* cache) {
  HttpReply reply{200, openMetrics ? kOpenMetricsType : kPrometheusTextType, {}, {}};
  if (!cache) {
    reply.body = RenderMetrics(CollectFamilies(source, collectors), openMetrics);
    return reply;
  }
  // The poll count is the cache key: slot 0 holds the Prometheus text and slot 1 the OpenMetrics
  // text. The all-ones start value makes the first scrape render.
  const std::uint64_t poll = source.Polls().count;
  const int format = openMetrics ? 1 : 0;
  if (cache->poll[format] != poll) {
    cache->text[format] = RenderMetrics(CollectFamilies(source, collectors), openMetrics);
    // The old compressed form belongs to the old text, so it is dropped and made again when first
    // asked for.
    cache->gzip[format].clear();
    cache->poll[format] = poll;
  }
  reply.body = cache->text[format];
  if (gzip && reply.body.size() >= kGzipFrom) {
    if (cache->gzip[format].isEmpty()) cache->gzip[format] = Gzip(reply.body);
    // When Gzip fails the cache stays empty and the plain text goes out; the next accepting scrape
    // tries again.
    if (!cache->gzip[format].isEmpty()) SetGzipped(reply, cache->gzip[format]);
  }
  return reply;
}

HttpReply Answer(const HttpRequest& request, HttpSource& source,
                 const std::vector<FamilyCollector>& collectors, MetricsCache* cache) {
  const QString& path = request.path;
  if (path == u"/metrics"_s) {
    return MetricsReply(source, collectors, AcceptsOpenMetrics(request.accept),
                        AcceptsGzip(request.acceptEncoding), cache);
  }
  if (path == u"/api/v1/interfaces"_s) return JsonInterfaces(source);
  if (path == u"/api/v1/days"_s) return JsonDays(source, request.query);
  if (path == u"/api/v1/months"_s) return JsonMonths(source, request.query);
  if (path == u"/api/v1/applications"_s) return JsonApplications(source, request.query);
  if (path == u"/"_s) {
    return HttpReply{200, "text/html; charset=utf-8", WebPageHtml(source), {}};
  }
  // Unknown paths under /api/ get a JSON error, and every other unknown path gets plain text.
  if (path.startsWith(u"/api/"_s)) return JsonError(404, u"no such resource"_s);
  return Plain(404, "Not Found");
}

}  // namespace

HttpReply Route(const HttpRequest& request, HttpSource& source,
                const std::vector<FamilyCollector>& collectors, MetricsCache* cache) {
  // The method is checked before the body and the path, so a POST to an unknown path gets 405, not
  // 404.
  if (request.method != "GET" && request.method != "HEAD") {
    HttpReply reply = Plain(405, "Method Not Allowed");
    reply.headers.append(QPair<QByteArray, QByteArray>("Allow", "GET, HEAD"));
    return reply;
  }
  if (request.hasBody) return Plain(413, "A request to this server carries no body");
  try {
    HttpReply reply = Answer(request, source, collectors, cache);
    // Keeps a /metrics reply that is already compressed from being compressed twice.
    const bool gzipped = std::any_of(reply.headers.begin(), reply.headers.end(),
                                     [](const auto& h) { return h.first == "Content-Encoding"; });
    // A 1500-byte JSON body sent to a client with "gzip" goes compressed, while a 1023-byte one
    // goes as it is; a failed compression also leaves the body plain.
    if (!gzipped && reply.body.size() >= kGzipFrom && AcceptsGzip(request.acceptEncoding)) {
      const QByteArray compressed = Gzip(reply.body);
      if (!compressed.isEmpty()) SetGzipped(reply, compressed);
    }
    // The figures change with every poll; the body depends on Accept-Encoding.
    reply.headers.append(QPair<QByteArray, QByteArray>("Cache-Control", "no-store"));
    reply.headers.append(QPair<QByteArray, QByteArray>("Vary", "Accept-Encoding"));
    return reply;
  } catch (const std::exception& e) {
    // The database could not be read: said as such, never as empty figures.
    if (request.path.startsWith(u"/api/"_s)) return JsonError(503, MessageOf(e));
    // Outside /api/ the exception's message is sent as plain text after the status words.
    return Plain(503, "Service Unavailable: " + MessageOf(e).toUtf8());
  }
}
