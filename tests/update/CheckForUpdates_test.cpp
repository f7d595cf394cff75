// The version check and the fetch under it, against a loopback HTTP server.
#include "update/CheckForUpdates.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTcpServer>
#include <cmath>

#include "support/HttpTestServer.h"
#include "support/QStringStream.h"
#include "support/QtPrinters.h"

using namespace Qt::Literals::StringLiterals;
using qvtest::HttpAnswer;
using qvtest::HttpTestServer;

namespace {

// Fixed day each check is told is today; TDateTime counts days with the time of day as fraction,
// so kToday - 29 lies 29 days earlier and kToday + 0.75 later on the same day.
const TDateTime kToday = EncodeDate(2026, 12, 13);

// Each test gets its own loopback server, bound in SetUp before any request; Check points the
// version URL at that server's /version.txt.
class CheckForUpdatesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.Listen()); }
  // The default lastUpdate of 0 lies far before kToday, so the check is never skipped as already
  // done today.
  UpdateCheckOutcome Check(VersionNumbers own, TDateTime lastUpdate = 0) {
    UpdateCheckInput input;
    input.versionUrl = server.Url(u"/version.txt"_s);
    input.ownVersion = own;
    input.lastUpdate = lastUpdate;
    input.today = kToday;
    // Bounds how long a silent connection can hold up the test.
    input.fetch.stallTimeoutMs = 5000;
    return CheckForUpdates(input);
  }
  HttpTestServer server;
};

TEST_F(CheckForUpdatesTest, ComparesTheServersVersionWithTheOwn) {
  struct Case {
    QByteArray serverText;
    VersionNumbers own;
    int result;
  };
  const Case cases[] = {
      {"3.0.1.608", {3, 0, 2, 100}, 1},
      {"3.0.1.608\r\n", {3, 0, 1, 608}, 2},
      {"3.0.1.608", {3, 0, 1, 607}, 3},
      {"3.0.x.5", {3, 0, 0, 5}, 2},
      {"3.1", {3, 0, 0, 0}, 0},
      {"<html>portal</html>", {3, 0, 0, 0}, 0},
      {"", {3, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    server.Set(u"/version.txt"_s, {200, c.serverText});
    const UpdateCheckOutcome out = Check(c.own);
    EXPECT_EQ(out.result, c.result) << c.serverText.constData();
    // The file was read: the check counts as today's.
    ASSERT_TRUE(out.lastUpdate.has_value());
    EXPECT_EQ(*out.lastUpdate, kToday);
    EXPECT_FALSE(out.switchOff);
    // A log message is written exactly for the texts that gave result 0.
    EXPECT_EQ(out.logMessage.isEmpty(), c.result != 0) << out.logMessage;
  }
  // Each request, one per case, carried the fixed agent string.
  for (const QByteArray& agent : server.UserAgents()) EXPECT_EQ(agent, "Quorvel_Update_Agent");
}

TEST_F(CheckForUpdatesTest, FailuresSetTheDateOfTheLastCheckByStatus) {
  struct Case {
    HttpAnswer answer;
    bool switchOff;
    std::optional<TDateTime> lastUpdate;
  };
  // A redirect is not followed and switches updates off with today as the date; 404 and 503 set
  // the date to kToday - 29, one day short of the thirty the automatic check waits, so the next
  // try comes a day later; a cut-short answer leaves the date unset.
  const Case cases[] = {
      {{302, "moved", "http://127.0.0.1:1/elsewhere"}, true, kToday},
      {{404, "no such file"}, false, kToday - 29},
      {{503, "busy"}, false, kToday - 29},
      {{200, "3.0.1.608", {}, 0, 0, 200}, false, std::nullopt},  // truncated: no answer
  };
  for (const Case& c : cases) {
    server.Set(u"/version.txt"_s, c.answer);
    // kToday - 40 is old enough that the check asks the server.
    const UpdateCheckOutcome out = Check({1, 0, 0, 0}, kToday - 40);
    EXPECT_EQ(out.result, 0) << c.answer.status;
    EXPECT_EQ(out.switchOff, c.switchOff) << c.answer.status;
    EXPECT_EQ(out.lastUpdate, c.lastUpdate) << c.answer.status;
    // Each failure logs under the same fixed prefix, with the fetch's message after it.
    EXPECT_TRUE(out.logMessage.startsWith(
        u"Exception in function 'Verinfo->TVerInfo::CheckForUpdates(58) - Error, while trying to read version-file)| Message: "_s))
        << out.logMessage;
  }
}

TEST_F(CheckForUpdatesTest, NoServerLeavesTheDateAlone) {
  QTcpServer closed;  // a port that was free a moment ago
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const quint16 port = closed.serverPort();
  // With the listener closed, connecting to the port is expected to fail, so no answer arrives and
  // the date must stay unset.
  closed.close();
  UpdateCheckInput input;
  input.versionUrl = u"http://127.0.0.1:%1/version.txt"_s.arg(port);
  input.today = kToday;
  const UpdateCheckOutcome out = CheckForUpdates(input);
  EXPECT_EQ(out.result, 0);
  EXPECT_FALSE(out.lastUpdate.has_value());
  EXPECT_FALSE(out.logMessage.isEmpty());
}

TEST_F(CheckForUpdatesTest, SecondCheckOnTheSameDayAsksNobody) {
  server.Set(u"/version.txt"_s, {200, "9.0.0.0"});
  // kToday + 0.75 falls on the same day as kToday, so the check returns 4 without any request
  // reaching the server.
  const UpdateCheckOutcome out = Check({1, 0, 0, 0}, kToday + 0.75);
  EXPECT_EQ(out.result, 4);
  EXPECT_FALSE(out.lastUpdate.has_value());
  EXPECT_TRUE(server.Requests().isEmpty());
}

TEST_F(CheckForUpdatesTest, FetchBoundsTheBodyAndReportsProgress) {
  server.Set(u"/big"_s, {200, QByteArray(5000, 'x'), {}, 1000, 20});
  FetchOptions options;
  // One byte under the body's size: the fetch fails with a "larger" message and keeps no partial
  // body; at 5000 the limit is met exactly and passes.
  options.maxBytes = 4999;
  FetchResult result = Fetch(QUrl(server.Url(u"/big"_s)), options);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.body.isEmpty());
  EXPECT_TRUE(result.error.contains(u"larger"_s)) << result.error;

  options.maxBytes = 5000;
  QList<std::pair<qint64, qint64>> steps;
  QBuffer sink;
  sink.open(QIODevice::WriteOnly);
  // With a sink the body goes to the device, and the callback gets (received, total) pairs that
  // must never go down and must end at 5000 of 5000.
  result = Fetch(QUrl(server.Url(u"/big"_s)), options, &sink, [&](qint64 received, qint64 total) {
    steps.append({received, total});
  });
  EXPECT_TRUE(result.ok) << result.error;
  EXPECT_EQ(sink.data(), QByteArray(5000, 'x'));
  ASSERT_GE(steps.size(), 2);  // slow chunks: several steps
  EXPECT_EQ(steps.back(), std::make_pair(qint64{5000}, qint64{5000}));
  for (qsizetype i = 1; i < steps.size(); ++i) EXPECT_GE(steps[i].first, steps[i - 1].first);
}

TEST_F(CheckForUpdatesTest, FetchRefusesOtherSchemes) {
  // Any non-HTTP scheme, an empty URL and a bare dash each fail with a message.
  for (const QString& url : {u"file:///etc/passwd"_s, u"ftp://127.0.0.1/x"_s, u""_s, u"-"_s}) {
    const FetchResult result = Fetch(QUrl(url), FetchOptions{});
    EXPECT_FALSE(result.ok) << url;
    EXPECT_FALSE(result.error.isEmpty()) << url;
  }
}

}  // namespace
