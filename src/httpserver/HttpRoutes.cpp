#include "httpserver/HttpRoutes.h"

#include <exception>

#include "base/QuorvelError.h"
#include "httpserver/HttpSource.h"
#include "httpserver/JsonApi.h"
#include "httpserver/WebPage.h"

using namespace Qt::Literals::StringLiterals;

std::vector<MetricFamily> CollectFamilies(HttpSource& source,
                                          const std::vector<FamilyCollector>& collectors) {
  std::vector<MetricFamily> families;
  CollectLinkFamilies(source.Links(), families);
  CollectProgramFamilies(source.Polls(), source.Version(), source.DbVersion(), families);
  const QDate today = source.Today();
  if (const std::optional<AppPeriodTotals> apps = source.Applications(today, today))
    CollectApplicationFamilies(*apps, families);
  for (const FamilyCollector& collect : collectors) collect(source, families);
  return families;
}

namespace {

HttpReply Plain(int status, const QByteArray& text) {
  return HttpReply{status, "text/plain; charset=utf-8", text + '\n', {}};
}

QByteArray MetricsText(HttpSource& source, const std::vector<FamilyCollector>& collectors,
                       bool openMetrics, MetricsCache* cache) {
  if (!cache) return RenderMetrics(CollectFamilies(source, collectors), openMetrics);
  const std::uint64_t poll = source.Polls().count;
  const int format = openMetrics ? 1 : 0;
  if (cache->poll[format] != poll) {
    cache->text[format] = RenderMetrics(CollectFamilies(source, collectors), openMetrics);
    cache->poll[format] = poll;
  }
  return cache->text[format];
}

HttpReply Answer(const HttpRequest& request, HttpSource& source,
                 const std::vector<FamilyCollector>& collectors, MetricsCache* cache) {
  const QString& path = request.path;
  if (path == u"/metrics"_s) {
    const bool openMetrics = AcceptsOpenMetrics(request.accept);
    return HttpReply{200,
                     openMetrics ? kOpenMetricsType : kPrometheusTextType,
                     MetricsText(source, collectors, openMetrics, cache),
                     {}};
  }
  if (path == u"/api/v1/interfaces"_s) return JsonInterfaces(source);
  if (path == u"/api/v1/days"_s) return JsonDays(source, request.query);
  if (path == u"/api/v1/months"_s) return JsonMonths(source, request.query);
  if (path == u"/api/v1/applications"_s) return JsonApplications(source, request.query);
  if (path == u"/"_s) {
    return HttpReply{200, "text/html; charset=utf-8", WebPageHtml(source), {}};
  }
  if (path.startsWith(u"/api/"_s)) return JsonError(404, u"no such resource"_s);
  return Plain(404, "Not Found");
}

}  // namespace

HttpReply Route(const HttpRequest& request, HttpSource& source,
                const std::vector<FamilyCollector>& collectors, MetricsCache* cache) {
  if (request.method != "GET" && request.method != "HEAD") {
    HttpReply reply = Plain(405, "Method Not Allowed");
    reply.headers.append(QPair<QByteArray, QByteArray>("Allow", "GET, HEAD"));
    return reply;
  }
  if (request.hasBody) return Plain(413, "A request to this server carries no body");
  try {
    HttpReply reply = Answer(request, source, collectors, cache);
    // The figures change with every poll.
    reply.headers.append(QPair<QByteArray, QByteArray>("Cache-Control", "no-store"));
    return reply;
  } catch (const std::exception& e) {
    // The database could not be read: said as such, never as empty figures.
    if (request.path.startsWith(u"/api/"_s)) return JsonError(503, MessageOf(e));
    return Plain(503, "Service Unavailable: " + MessageOf(e).toUtf8());
  }
}
