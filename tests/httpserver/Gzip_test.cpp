// Which clients get compressed answers, and that what they get unpacks to
// the uncompressed answer.
#include "httpserver/Gzip.h"

#include <gtest/gtest.h>

#include "httpserver/HttpRoutes.h"
#include "support/FakeHttpSource.h"
#include "support/Gunzip.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Returns the value of the first header whose name matches exactly, case included, or an empty
// array when there is none.
QByteArray Header(const HttpReply& reply, const QByteArray& name) {
  for (const auto& [key, value] : reply.headers)
    if (key == name) return value;
  return {};
}

TEST(Gzip, AcceptEncodingDecides) {
  // Covers case-insensitive names, x-gzip, the wildcard, q=0 as refusal, a named coding overriding
  // "*", and an unparsable q value counting as refusal.
  const struct {
    QByteArray header;
    bool gzip;
  } cases[] = {
      {"", false},
      {"gzip", true},
      {"GZip", true},
      {"x-gzip", true},
      {"gzip, deflate, br", true},  // what browsers send
      {"deflate, gzip;q=1.0, *;q=0.5", true},
      {"identity", false},
      {"br", false},
      {"gzip;q=0", false},
      {"gzip; q=0.000", false},
      {"*", true},
      {"*;q=0", false},
      {"gzip;q=0, *", false},  // a named coding overrides the wildcard
      {"gzip;q=oops", false},
  };
  for (const auto& c : cases) EXPECT_EQ(AcceptsGzip(c.header), c.gzip) << c.header.constData();
}

TEST(Gzip, RoundTripsEmptySmallAndLargeData) {
  QByteArray large;
  for (int i = 0; i < 20000; ++i)
    large += "quorvel_network_receive_bytes_total{device=\"eth" + QByteArray::number(i) +
             "\"} 123456789\n";
  // Even empty input must give a non-empty stream that starts with the gzip magic and unpacks back
  // to empty.
  for (const QByteArray& data : {QByteArray(), QByteArray("x"), large}) {
    const QByteArray packed = Gzip(data);
    ASSERT_FALSE(packed.isEmpty());
    EXPECT_TRUE(packed.startsWith("\x1f\x8b"));  // the gzip magic
    EXPECT_EQ(Gunzip(packed), data);
  }
  // The repetitive metrics lines must shrink to under a fifth of their size.
  EXPECT_LT(Gzip(large).size(), large.size() / 5);
}

class GzipRoutesTest : public testing::Test {
 protected:
  void SetUp() override {
    // Enough links for a /metrics text well over the threshold.
    for (int i = 0; i < 40; ++i) {
      LinkFigures link;
      link.name = u"eth"_s + QString::number(i);
      link.counted = true;
      link.todayReceived = 1000 + i;
      source_.links.push_back(link);
    }
  }

  // Routes one request with the given Accept-Encoding; cache defaults to null and method to GET,
  // so tests can also send a POST.
  HttpReply Get(const QString& path, const QByteArray& encoding, MetricsCache* cache = nullptr,
                const QByteArray& method = "GET") {
    HttpRequest request;
    request.method = method;
    request.path = path;
    request.acceptEncoding = encoding;
    return Route(request, source_, {}, cache);
  }

  FakeHttpSource source_;
};

TEST_F(GzipRoutesTest, LargeRepliesAreCompressedForClientsThatTakeIt) {
  for (const QString& path : {u"/metrics"_s, u"/api/v1/interfaces"_s, u"/"_s}) {
    const HttpReply plain = Get(path, {});
    const HttpReply packed = Get(path, "gzip");
    ASSERT_GE(plain.body.size(), 1024) << path.toStdString();
    EXPECT_EQ(Header(plain, "Content-Encoding"), QByteArray()) << path.toStdString();
    EXPECT_EQ(Header(packed, "Content-Encoding"), "gzip") << path.toStdString();
    // Vary is sent whether or not the body is compressed, so shared caches keep the two variants
    // apart.
    EXPECT_EQ(Header(packed, "Vary"), "Accept-Encoding") << path.toStdString();
    EXPECT_EQ(Header(plain, "Vary"), "Accept-Encoding") << path.toStdString();
    EXPECT_EQ(packed.contentType, plain.contentType);
    EXPECT_EQ(Gunzip(packed.body), plain.body) << path.toStdString();
  }
}

TEST_F(GzipRoutesTest, SmallRepliesAndErrorsGoAsTheyAre) {
  // A single link keeps the interface list under 1024 bytes; the unknown path and the days query
  // for an unknown interface give small error replies.
  source_.links.resize(1);
  for (const QString& path :
       {u"/api/v1/interfaces"_s, u"/nothing"_s, u"/api/v1/days?interface=x"_s}) {
    const HttpReply reply = Get(path, "gzip");
    ASSERT_LT(reply.body.size(), 1024) << path.toStdString();
    EXPECT_EQ(Header(reply, "Content-Encoding"), QByteArray()) << path.toStdString();
  }
  // A POST to /metrics gets no compression even with gzip accepted.
  EXPECT_EQ(Header(Get(u"/metrics"_s, "gzip", nullptr, "POST"), "Content-Encoding"), QByteArray());
}

TEST_F(GzipRoutesTest, TheCompressedMetricsFollowThePolls) {
  MetricsCache cache;
  const HttpReply first = Get(u"/metrics"_s, "gzip", &cache);
  // The figure changes, but the poll count does not, so the cache should keep serving the old
  // text.
  source_.links[0].todayReceived = 777777;
  // No poll since: the same text, compressed or not.
  EXPECT_EQ(Get(u"/metrics"_s, "gzip", &cache).body, first.body);
  // The plain answer comes from the same cached text that the compressed one was packed from.
  EXPECT_EQ(Get(u"/metrics"_s, {}, &cache).body, Gunzip(first.body));
  // A new poll count invalidates the cache, so the next reply carries 777777 in both forms.
  source_.polls.count = 1;
  const QByteArray after = Gunzip(Get(u"/metrics"_s, "gzip", &cache).body);
  EXPECT_TRUE(after.contains("quorvel_network_day_receive_bytes{device=\"eth0\"} 777777\n"));
  EXPECT_EQ(after, Get(u"/metrics"_s, {}, &cache).body);
}

}  // namespace
