// What each request is answered with, without a socket.
#include "httpserver/HttpRoutes.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "support/FakeHttpSource.h"
#include "support/QtPrinters.h"

using namespace Qt::Literals::StringLiterals;

namespace {

class HttpRoutesTest : public testing::Test {
 protected:
  // There is one counted link, eth0, with 1500 received and 300 sent today. Its stored days are 28
  // Feb and 10 Mar, so ranges starting at 1 Mar drop the first and keep the second.
  void SetUp() override {
    LinkFigures eth0;
    eth0.name = u"eth0"_s;
    eth0.counted = true;
    eth0.todayReceived = 1500;
    eth0.todaySent = 300;
    source_.links = {eth0};
    source_.days[u"eth0"_s] = {{QDate(2024, 2, 28), 10, 20}, {QDate(2024, 3, 10), 1500, 300}};
  }

  // The path is fully percent-decoded and the query is parsed from the same URL; hasBody stands
  // for a body sent with the request. Route runs with no collectors and no cache.
  HttpReply Get(const QString& target, const QByteArray& method = "GET", bool body = false) {
    const QUrl url(u"http://localhost"_s + target);
    HttpRequest request;
    request.method = method;
    request.path = url.path(QUrl::FullyDecoded);
    request.query = QUrlQuery(url);
    request.hasBody = body;
    return Route(request, source_, {});
  }

  FakeHttpSource source_;
};

TEST_F(HttpRoutesTest, StatusAndTypeOfEachRequest) {
  const struct {
    QByteArray method;
    QString target;
    bool body;
    int status;
    QByteArray type;
  } cases[] = {
      {"GET", u"/metrics"_s, false, 200, "text/plain; version=0.0.4; charset=utf-8"},
      {"HEAD", u"/metrics"_s, false, 200, "text/plain; version=0.0.4; charset=utf-8"},
      {"GET", u"/"_s, false, 200, "text/html; charset=utf-8"},
      {"GET", u"/api/v1/interfaces"_s, false, 200, "application/json"},
      {"GET", u"/api/v1/days?interface=eth0&from=2024-02-01&to=2024-03-10"_s, false, 200,
       "application/json"},
      {"GET", u"/api/v1/days?interface=eth0"_s, false, 200, "application/json"},
      {"GET", u"/api/v1/months?interface=eth0"_s, false, 200, "application/json"},
      // Nothing over HTTP changes anything.
      {"POST", u"/metrics"_s, false, 405, "text/plain; charset=utf-8"},
      {"PUT", u"/api/v1/interfaces"_s, false, 405, "text/plain; charset=utf-8"},
      {"DELETE", u"/"_s, false, 405, "text/plain; charset=utf-8"},
      {"OPTIONS", u"/"_s, false, 405, "text/plain; charset=utf-8"},
      {"GET", u"/metrics"_s, true, 413, "text/plain; charset=utf-8"},
      // Only the routes.
      {"GET", u"/metrics/"_s, false, 404, "text/plain; charset=utf-8"},
      {"GET", u"/index.html"_s, false, 404, "text/plain; charset=utf-8"},
      {"GET", u"/../etc/passwd"_s, false, 404, "text/plain; charset=utf-8"},
      {"GET", u"/api/v2/interfaces"_s, false, 404, "application/json"},
      // The API's own errors.
      {"GET", u"/api/v1/days"_s, false, 400, "application/json"},
      {"GET", u"/api/v1/days?interface=eth0&from=2024-13-01"_s, false, 400, "application/json"},
      {"GET", u"/api/v1/days?interface=eth0&from=2024-3-1"_s, false, 400, "application/json"},
      {"GET", u"/api/v1/days?interface=eth0&to=yesterday"_s, false, 400, "application/json"},
      {"GET", u"/api/v1/days?interface=eth0&from=2024-03-10&to=2024-03-01"_s, false, 400,
       "application/json"},
      {"GET", u"/api/v1/days?interface=wlan9"_s, false, 404, "application/json"},
      {"GET", u"/api/v1/months"_s, false, 400, "application/json"},
      {"GET", u"/api/v1/months?interface=wlan9"_s, false, 404, "application/json"},
      // Not counted per application (the fixture's source has no split).
      {"GET", u"/api/v1/applications"_s, false, 404, "application/json"},
      {"GET", u"/api/v1/applications?from=2024-03-32"_s, false, 400, "application/json"},
  };
  // Every case checks both status and content type. Errors outside the API are plain text, while
  // an unknown path under /api/ (v2) still gets JSON.
  for (const auto& c : cases) {
    const HttpReply reply = Get(c.target, c.method, c.body);
    EXPECT_EQ(reply.status, c.status) << c.method.constData() << ' ' << c.target.toStdString();
    EXPECT_EQ(reply.contentType, c.type) << c.method.constData() << ' ' << c.target.toStdString();
  }
}

TEST_F(HttpRoutesTest, MethodNotAllowedNamesTheAllowedOnes) {
  const HttpReply reply = Get(u"/metrics"_s, "POST");
  // The 405 reply carries exactly one header, Allow, which names GET and HEAD.
  ASSERT_EQ(reply.headers.size(), 1);
  EXPECT_EQ(reply.headers[0], (QPair<QByteArray, QByteArray>{"Allow", "GET, HEAD"}));
}

TEST_F(HttpRoutesTest, DaysAreTheStoredDaysOfTheRangeWithIsoDates) {
  const HttpReply reply = Get(u"/api/v1/days?interface=eth0&from=2024-03-01&to=2024-03-10"_s);
  // The range 1–10 Mar drops 28 Feb and keeps 10 Mar, and from is echoed back as it was given.
  const QJsonObject json = QJsonDocument::fromJson(reply.body).object();
  EXPECT_EQ(json[u"from"_s].toString(), u"2024-03-01"_s);
  const QJsonArray days = json[u"days"_s].toArray();
  ASSERT_EQ(days.size(), 1);
  EXPECT_EQ(days[0][u"date"_s].toString(), u"2024-03-10"_s);
  // Whole numbers, not 1500.0 or "1500".
  EXPECT_TRUE(reply.body.contains("\"received\":1500"));
  EXPECT_FALSE(reply.body.contains("1500."));
}

TEST_F(HttpRoutesTest, DaysWithoutARangeAreTheLast30) {
  // With no range the reply spans the 30 days that end today. 2024 is a leap year, so 29 days
  // before 10 Mar is 10 Feb, and both stored days fall inside.
  const QJsonObject json =
      QJsonDocument::fromJson(Get(u"/api/v1/days?interface=eth0"_s).body).object();
  EXPECT_EQ(json[u"from"_s].toString(), u"2024-02-10"_s);
  EXPECT_EQ(json[u"to"_s].toString(), u"2024-03-10"_s);
  EXPECT_EQ(json[u"days"_s].toArray().size(), 2);
}

TEST_F(HttpRoutesTest, ApplicationsAreOfTodayUnlessAPeriodIsGiven) {
  // An empty AppPeriodTotals lets the route answer 200, and the fake keeps the last dates it was
  // asked for.
  source_.applications = AppPeriodTotals{};
  const struct {
    QString target;
    QDate from, to;
  } cases[] = {
      {u"/api/v1/applications"_s, QDate(2024, 3, 10), QDate(2024, 3, 10)},
      {u"/api/v1/applications?to=2024-03-01"_s, QDate(2024, 3, 1), QDate(2024, 3, 1)},
      {u"/api/v1/applications?from=2024-02-01"_s, QDate(2024, 2, 1), QDate(2024, 3, 10)},
      {u"/api/v1/applications?from=2024-02-01&to=2024-02-29"_s, QDate(2024, 2, 1),
       QDate(2024, 2, 29)},
  };
  // Only to gives that single day. Only from runs to today, 10 Mar. Neither gives today alone.
  for (const auto& c : cases) {
    const HttpReply reply = Get(c.target);
    EXPECT_EQ(reply.status, 200) << c.target.toStdString();
    EXPECT_EQ(source_.applicationsFrom, c.from) << c.target.toStdString();
    EXPECT_EQ(source_.applicationsTo, c.to) << c.target.toStdString();
  }
}

TEST_F(HttpRoutesTest, AnUnreadableDatabaseIsAnErrorNotEmptyFigures) {
  // failing makes the fake's reads fail. Every route, the page included, must answer 503 with the
  // database's message, not with zeros.
  source_.failing = true;
  for (const QString& target :
       {u"/metrics"_s, u"/api/v1/interfaces"_s, u"/api/v1/applications"_s, u"/"_s}) {
    const HttpReply reply = Get(target);
    EXPECT_EQ(reply.status, 503) << target.toStdString();
    EXPECT_TRUE(reply.body.contains("database is locked")) << target.toStdString();
  }
}

TEST_F(HttpRoutesTest, OpenMetricsWhenAskedFor) {
  HttpRequest request;
  request.method = "GET";
  request.path = u"/metrics"_s;
  // OpenMetrics comes first and text/plain has q=0.5, so OpenMetrics is chosen and its text ends
  // with "# EOF".
  request.accept = "application/openmetrics-text;version=1.0.0,text/plain;version=0.0.4;q=0.5";
  const HttpReply reply = Route(request, source_, {});
  EXPECT_EQ(reply.contentType, "application/openmetrics-text; version=1.0.0; charset=utf-8");
  EXPECT_TRUE(reply.body.endsWith("# EOF\n"));
}

TEST_F(HttpRoutesTest, CollectorsAddTheirFamilies) {
  // A collector gets the source and appends families to the output. This one adds a gauge with no
  // labels and the value 7.
  const FamilyCollector billing = [](HttpSource&, std::vector<MetricFamily>& out) {
    out.push_back({u"quorvel_extra"_s, u"An added family."_s, u"gauge"_s, {{{}, {}, 7, true}}});
  };
  HttpRequest request;
  request.method = "GET";
  request.path = u"/metrics"_s;
  const HttpReply reply = Route(request, source_, {billing});
  EXPECT_TRUE(reply.body.contains("# TYPE quorvel_extra gauge\nquorvel_extra 7\n"));
}

TEST_F(HttpRoutesTest, ThePageEscapesNamesAndUsesNoOutsideResources) {
  source_.links[0].name = u"<script>x</script>"_s;
  // Days are keyed by the link's name, so the renamed link is given its own empty entry.
  source_.days[u"<script>x</script>"_s] = {};
  const QByteArray html = Get(u"/"_s).body;
  // The name may appear only escaped. The chart is inline SVG, and nothing is fetched from an http
  // or https address or through a src attribute.
  EXPECT_FALSE(html.contains("<script>"));
  EXPECT_TRUE(html.contains("&lt;script&gt;x&lt;/script&gt;"));
  EXPECT_TRUE(html.contains("<svg"));
  EXPECT_FALSE(html.contains("http://"));
  EXPECT_FALSE(html.contains("https://"));
  EXPECT_FALSE(html.contains("src="));
}

// An unused dial-up record (no connection, nothing today) is left off the
// page; the JSON still lists it, as programs reading it may expect.
TEST_F(HttpRoutesTest, ThePageLeavesOutAnUnusedDialupRecord) {
  LinkFigures dialup;
  dialup.name = u"Dial-up connection"_s;
  dialup.kind = u"dialup"_s;
  dialup.counted = true;
  // shown false leaves the record off the page only; setting it back to true brings it back.
  dialup.shown = false;
  source_.links.push_back(dialup);
  EXPECT_FALSE(Get(u"/"_s).body.contains("Dial-up connection"));
  EXPECT_TRUE(Get(u"/api/v1/interfaces"_s).body.contains("Dial-up connection"));
  source_.links[1].shown = true;
  EXPECT_TRUE(Get(u"/"_s).body.contains("Dial-up connection"));
}

}  // namespace

namespace {

TEST_F(HttpRoutesTest, MetricsAreMadeOncePerPollAndFormat) {
  // With the cache passed to Route, a scrape reuses the text built since the last poll.
  MetricsCache cache;
  HttpRequest request;
  request.method = "GET";
  request.path = u"/metrics"_s;
  const auto scrape = [&](const QByteArray& accept) {
    request.accept = accept;
    return Route(request, source_, {}, &cache).body;
  };
  const QByteArray before = scrape({});
  EXPECT_TRUE(before.contains("quorvel_network_day_receive_bytes{device=\"eth0\"} 1500\n"));
  // The figures change, but without a new poll the cached default-format text comes back
  // unchanged.
  source_.links[0].todayReceived = 2000;
  // No poll since: the same text, in each format.
  EXPECT_EQ(scrape({}), before);
  // OpenMetrics has its own cached text. It is built now, so it already shows 2000.
  EXPECT_TRUE(scrape("application/openmetrics-text").contains("} 2000\n"));
  // A new poll count makes the cache stale, so the default text is built again and shows 2000.
  source_.polls.count = 1;
  EXPECT_TRUE(scrape({}).contains("quorvel_network_day_receive_bytes{device=\"eth0\"} 2000\n"));
}

}  // namespace
