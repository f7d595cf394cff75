// The listener on loopback: real records on a real database, the bounds it
// keeps, and its metrics as Prometheus's own checker reads them.
#include "httpserver/HttpListener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

#include "httpserver/RecordHttpSource.h"
#include "storage/Connection.h"
#include "storage/DayTable.h"
#include "support/FixedClock.h"
#include "support/StoreTestSupport.h"
#include "traffic/apps/AppLedger.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// A blocking client socket on loopback, every wait bounded.
class Client {
 public:
  explicit Client(quint16 port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  // Closes the descriptor whether or not the connect succeeded. Copying is deleted so that two
  // Clients never close the same descriptor.
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  // Returns true only when one send call passes every byte. MSG_NOSIGNAL makes a write to a socket
  // the server has already closed return an error instead of raising SIGPIPE, which would end the
  // whole test process.
  bool Send(const QByteArray& bytes) {
    return ::send(fd_, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL) ==
           bytes.size();
  }
  // What arrives until the server closes, a whole reply has come (headers
  // and Content-Length bytes; `head` for a reply without its body), or
  // nothing more comes for `waitMs`.
  QByteArray Read(int waitMs = 5000, bool head = false) {
    QByteArray data;
    // closed_ is reset on each call, so closed() reports only on the latest Read.
    closed_ = false;
    for (;;) {
      // Once the blank line after the headers has arrived, Content-Length decides whether the
      // reply is whole. Without that header the loop keeps reading until the server closes or the
      // wait runs out.
      const qsizetype end = data.indexOf("\r\n\r\n");
      if (end >= 0) {
        // The lower-cased copy has the same length as data, so its offsets index data directly.
        // The check at < end ignores the text when it appears only in the body.
        const qsizetype at = data.toLower().indexOf("content-length:");
        if (at >= 0 && at < end) {
          const qsizetype lineEnd = data.indexOf("\r\n", at);
          // 15 is the length of "content-length:", and the value runs to the end of its line.
          // Example: headers ending at end = 100 with a length of 20 need data.size() >= 124 (100
          // + 4 + 20).
          const qsizetype length = data.mid(at + 15, lineEnd - at - 15).trimmed().toLongLong();
          // With head set, the headers alone finish the reply, because a HEAD answer carries
          // Content-Length but no body.
          if (head || data.size() >= end + 4 + length) return data;
        }
      }
      pollfd p{fd_, POLLIN, 0};
      // A timeout or a poll error returns what has come so far and leaves closed_ false. This is
      // how a test tells silence from a close.
      if (::poll(&p, 1, waitMs) <= 0) return data;
      char buffer[65536];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      // recv returning 0 is an orderly close by the server. An error is counted as a close too.
      if (n <= 0) {
        closed_ = true;
        return data;
      }
      data.append(buffer, n);
    }
  }
  bool closed() const { return closed_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
};

// The body is whatever follows the first CRLFCRLF. For a whole reply read by Read, that is exactly
// Content-Length bytes.
QByteArray Body(const QByteArray& reply) { return reply.mid(reply.indexOf("\r\n\r\n") + 4); }

class HttpListenerTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own database file inside a fresh temporary directory, so no figures carry
    // over from one test to the next.
    db_.SetConnectionString(store_test::ConnectionString(dir_.filePath(u"t.db"_s)));
    db_.Open();
    const struct {
      QString table, name;
      bool counted;
    } links[] = {{u"0003"_s, u"eth0"_s, true}, {u"0004"_s, u"docker0"_s, false}};
    for (const auto& link : links) {
      ASSERT_TRUE(CreateTrafficTable(db_, link.table));
      auto nic = std::make_unique<TNic>(db_, settings_);
      nic->SetTableName(link.table);
      nic->SetName(link.name);
      // The MAC ends with the table's last digit, which gives 02:00:00:00:00:03 for eth0, the
      // value the info metric expects.
      nic->SetMac(u"02:00:00:00:00:0"_s + link.table.right(1));
      nic->SetType(6);
      nic->Prefs().ShowLivedata = link.counted;
      // Each record reads the fixed clock, so "today" is the same day for the records and for the
      // source.
      nic->SetClock(&clock_);
      records_.push_back(std::move(nic));
    }
    // The source is built over the records, database, clock and poll statistics that the fixture
    // holds, and these must outlive it.
    source_ = std::make_unique<RecordHttpSource>(records_, db_, clock_, polls_);
    source_->SetVersions(u"1.2.3.4"_s, u"2.37"_s);
  }

  // Port 0 lets the system pick a free port. Ports().value(0) is the first bound port, or 0 if
  // none was bound. A failed Switch fails the test with its error text.
  quint16 Listen(HttpListener::Limits limits = {}) {
    listener_ = std::make_unique<HttpListener>(*source_, std::vector<FamilyCollector>{}, limits);
    Settings::Http http;
    http.port = 0;
    QString error;
    EXPECT_TRUE(listener_->Switch(http, true, &error)) << error.toStdString();
    return listener_->Ports().value(0);
  }

  // Each call opens a new connection and reads with the default 5 s bound. The Host header makes
  // it a complete HTTP/1.1 request.
  QByteArray Get(quint16 port, const QByteArray& target) {
    Client client(port);
    EXPECT_TRUE(client.Send("GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n"));
    return client.Read();
  }

  // Members are destroyed in reverse order: the listener stops first, then the source, records and
  // database go, and the temporary directory with the database file goes last.
  QTemporaryDir dir_;
  Connection db_;
  NicSettings settings_;
  // 2024-03-10 is "today" in every test. It decides the day, the month and the default ranges
  // behind the expected figures.
  FixedClock clock_{store_test::At(2024, 3, 10)};
  NicVector records_;
  PollStatistics polls_;
  std::unique_ptr<RecordHttpSource> source_;
  std::unique_ptr<HttpListener> listener_;
};

TEST_F(HttpListenerTest, MetricsPassPromtoolAndJsonMatchesTheDatabase) {
  // Two months of stored days, a day stored in two rows, and unsaved bytes.
  for (const char* row :
       {"('2024-01-31', 1000, 2000)", "('2024-02-29', 30000, 40000)", "('2024-03-01', 500, 600)",
        "('2024-03-10', 70, 80)", "('2024-03-10', 7, 8)"})
    db_.Execute(u"INSERT INTO 0003 VALUES "_s + QString::fromLatin1(row));
  // docker0 gets a row of its own; because it is not counted, nothing of it may reach the eth0
  // figures or the metrics.
  db_.Execute(u"INSERT INTO 0004 VALUES ('2024-03-10', 9, 9)"_s);
  // These are unsaved bytes held by the record and not yet in the table. They add to the total,
  // the day and the month.
  records_[0]->SetTotal_Received(3);
  records_[0]->SetTotal_Sent(4);
  polls_.Add(0.002, 1710068400);
  const quint16 port = Listen();

  const QByteArray metrics = Get(port, "/metrics");
  ASSERT_TRUE(metrics.startsWith("HTTP/1.1 200")) << metrics.constData();
  const QByteArray text = Body(metrics);
  // Every stored day plus the unsaved bytes; today's and this month's likewise.
  const struct {
    QByteArray sample;
  } expected[] = {
      {"quorvel_network_receive_bytes_total{device=\"eth0\"} 31580\n"},
      {"quorvel_network_transmit_bytes_total{device=\"eth0\"} 42692\n"},
      {"quorvel_network_day_receive_bytes{device=\"eth0\"} 80\n"},
      {"quorvel_network_day_transmit_bytes{device=\"eth0\"} 92\n"},
      {"quorvel_network_month_receive_bytes{device=\"eth0\"} 580\n"},
      {"quorvel_network_month_transmit_bytes{device=\"eth0\"} 692\n"},
      {"quorvel_network_info{device=\"eth0\",mac=\"02:00:00:00:00:03\",kind=\"ethernet\","
       "table=\"0003\"} 1\n"},
  };
  // Total received is 1000 + 30000 + 500 + 70 + 7 + 3 = 31580, and sent is 2000 + 40000 + 600 + 80
  // + 8 + 4 = 42692. Today is 70 + 7 + 3 = 80 received and 80 + 8 + 4 = 92 sent. March is 500 + 80
  // = 580 received and 600 + 92 = 692 sent.
  for (const auto& e : expected) EXPECT_TRUE(text.contains(e.sample)) << e.sample.constData();
  EXPECT_FALSE(text.contains("docker0"));

  const QString promtool = QStandardPaths::findExecutable(u"promtool"_s);
  // Without promtool on the path, the check is skipped with a note instead of failing.
  if (promtool.isEmpty()) {
    std::fprintf(stderr, "promtool is not installed: the metrics text is not checked by it\n");
  } else {
    QProcess check;
    check.start(promtool, {u"check"_s, u"metrics"_s});
    ASSERT_TRUE(check.waitForStarted());
    // The text goes on standard input, which is then closed so promtool sees its end. The 30 s
    // bound keeps a stuck checker from hanging the test.
    check.write(text);
    check.closeWriteChannel();
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAll().constData();
  }

  // Every stored day of the range from the database, today with its unsaved part.
  const QJsonObject days =
      QJsonDocument::fromJson(Body(Get(port, "/api/v1/days?interface=eth0&from=2024-02-01")))
          .object();
  QStringList seen, stored;
  for (const QJsonValue day : days[u"days"_s].toArray()) {
    seen << u"%1|%2|%3"_s.arg(day[u"date"_s].toString())
                .arg(day[u"received"_s].toInteger())
                .arg(day[u"sent"_s].toInteger());
  }
  // The expected rows for 1 Feb to 9 Mar come straight from the table. Today is added by hand,
  // because the reply merges its two stored rows with the unsaved bytes: 77 + 3 = 80 and 88 + 4 =
  // 92.
  for (const DayRow& row : DayTable(db_, u"0003"_s).Rows(QDate(2024, 2, 1), QDate(2024, 3, 9)))
    stored << u"%1|%2|%3"_s.arg(row.day.toString(Qt::ISODate)).arg(row.received).arg(row.sent);
  stored << u"2024-03-10|80|92"_s;
  EXPECT_EQ(seen, stored);

  const QJsonObject months =
      QJsonDocument::fromJson(Body(Get(port, "/api/v1/months?interface=eth0"))).object();
  // March is the only month with unsaved bytes in it: 500 + 80 = 580 and 600 + 92 = 692. January
  // and February are the stored rows as they are.
  EXPECT_EQ(QJsonDocument(months[u"months"_s].toArray()).toJson(QJsonDocument::Compact),
            R"([{"month":"2024-01","received":1000,"sent":2000},)"
            R"({"month":"2024-02","received":30000,"sent":40000},)"
            R"({"month":"2024-03","received":580,"sent":692}])");

  const QJsonArray interfaces = QJsonDocument::fromJson(Body(Get(port, "/api/v1/interfaces")))
                                    .object()[u"interfaces"_s]
                                    .toArray();
  // Both records are listed in the fixture's order, so the uncounted docker0 comes second with
  // counted false.
  ASSERT_EQ(interfaces.size(), 2);
  EXPECT_EQ(interfaces[0][u"today"_s][u"received"_s].toInteger(), 80);
  EXPECT_EQ(interfaces[0][u"month"_s][u"sent"_s].toInteger(), 692);
  EXPECT_FALSE(interfaces[1][u"counted"_s].toBool());
}

// promtool's verdict on a metrics text; "" when it passes or is not installed.
QString PromtoolComplaint(const QByteArray& text) {
  const QString promtool = QStandardPaths::findExecutable(u"promtool"_s);
  if (promtool.isEmpty()) {
    std::fprintf(stderr, "promtool is not installed: the metrics text is not checked by it\n");
    return {};
  }
  QProcess check;
  check.start(promtool, {u"check"_s, u"metrics"_s});
  // A checker that fails to start or to end is reported as a non-empty message, so the caller's
  // comparison with an empty string fails.
  if (!check.waitForStarted()) return u"promtool did not start"_s;
  check.write(text);
  check.closeWriteChannel();
  if (!check.waitForFinished(30000)) return u"promtool did not end"_s;
  // Exit code 0 is a pass. Otherwise promtool's standard output is returned so the failing
  // assertion prints it.
  return check.exitCode() == 0 ? QString() : QString::fromUtf8(check.readAll());
}

AppDelta Delta(const QString& id, std::uint64_t received, std::uint64_t sent) {
  // The name is the id in upper case and the third field is left empty. The test expects the name
  // "ORG.A" for org.a.
  return {{id, id.toUpper(), QString()}, {received, sent}};
}

// Stored and unsaved bytes per application, split against the counted
// interfaces (docker0 is not counted): applications plus "other" equal their
// total to the byte, and the metrics keep the 20 largest and "other".
TEST_F(HttpListenerTest, ApplicationsAddUpToTheCountedInterfaces) {
  // This stored 9 Mar row, together with the 10 Mar row and the unsaved bytes, gives 200000
  // received from 1 Mar onward.
  db_.Execute(u"INSERT INTO 0003 VALUES ('2024-03-09', 100000, 50000)"_s);
  db_.Execute(u"INSERT INTO 0003 VALUES ('2024-03-10', 70000, 60000)"_s);
  // docker0's large row must stay out of every interface total, because docker0 is not counted.
  db_.Execute(u"INSERT INTO 0004 VALUES ('2024-03-10', 999999, 999999)"_s);
  // Unsaved bytes on eth0 make today's received 70000 + 30000 = 100000 and sent 60000 + 40000 =
  // 100000.
  records_[0]->SetTotal_Received(30000);
  records_[0]->SetTotal_Sent(40000);
  AppLedger apps(db_);
  // The ledger starts on 9 Mar. StoreDay writes what was added so far as that day, which is why
  // org.a alone shows 60000 for 9 Mar, and the later Add counts toward today.
  ASSERT_TRUE(apps.Start(EncodeDate(2024, 3, 9)));
  apps.Add({Delta(u"org.a"_s, 60000, 30000)});
  ASSERT_TRUE(apps.StoreDay(EncodeDate(2024, 3, 9), EncodeDate(2024, 3, 10)));
  std::vector<AppDelta> today;
  for (int i = 0; i < 24; ++i)
    today.push_back(Delta(u"org.app%1"_s.arg(i, 2, 10, QChar(u'0')), 1000 + i, 100));
  today.push_back(Delta(u"org.a"_s, 50000, 20000));
  today.push_back(Delta(u"other"_s, 7, 7));  // an id that looks like the rest's label
  apps.Add(today);
  // From here the source can answer the application routes. Without a ledger they are 404, as the
  // next test shows.
  source_->SetAppLedger(&apps);
  const quint16 port = Listen();

  const struct {
    QByteArray target;
    qint64 interfacesReceived, firstReceived, otherReceived;
    qsizetype count;
  } cases[] = {
      // Today by default: 70000 stored and 30000 unsaved on eth0.
      {"/api/v1/applications", 100000, 50000, 100000 - 50000 - 7 - 24 * 1000 - 276, 26},
      {"/api/v1/applications?from=2024-03-09&to=2024-03-09", 100000, 60000, 40000, 1},
      {"/api/v1/applications?from=2024-03-01", 200000, 110000, 200000 - 110000 - 7 - 24000 - 276,
       26},
  };
  // Today: 100000 - 50000 (org.a) - 7 (the id "other") - 24276 = 25717 is left for "other", and
  // the 26 entries are 24 apps, org.a and the id "other". 9 Mar alone: org.a's 60000 of 100000
  // leaves 40000. From 1 Mar: 200000 in all, with org.a at 60000 + 50000 = 110000.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.constData());
    const QJsonObject json = QJsonDocument::fromJson(Body(Get(port, c.target))).object();
    const QJsonArray list = json[u"applications"_s].toArray();
    ASSERT_EQ(list.size(), c.count);
    EXPECT_EQ(json[u"interfaces"_s][u"received"_s].toInteger(), c.interfacesReceived);
    EXPECT_EQ(list[0][u"id"_s].toString(), u"org.a"_s);
    EXPECT_EQ(list[0][u"name"_s].toString(), u"ORG.A"_s);
    EXPECT_EQ(list[0][u"received"_s].toInteger(), c.firstReceived);
    EXPECT_EQ(json[u"other"_s][u"received"_s].toInteger(), c.otherReceived);
    EXPECT_FALSE(json[u"scaled"_s].toBool());
    // "Other" plus every listed application must equal the counted interfaces' totals, for
    // received and for sent alike.
    qint64 received = json[u"other"_s][u"received"_s].toInteger();
    qint64 sent = json[u"other"_s][u"sent"_s].toInteger();
    for (const QJsonValue app : list) {
      received += app[u"received"_s].toInteger();
      sent += app[u"sent"_s].toInteger();
    }
    EXPECT_EQ(received, c.interfacesReceived);
    EXPECT_EQ(sent, json[u"interfaces"_s][u"sent"_s].toInteger());
  }

  const QByteArray metrics = Body(Get(port, "/metrics"));
  EXPECT_TRUE(
      metrics.contains("quorvel_application_day_receive_bytes{application=\"org.a\"} 50000\n"));
  EXPECT_TRUE(
      metrics.contains("quorvel_application_day_transmit_bytes{application=\"org.app23\"} 100\n"));
  // 20 applications and "other": the five smallest and the one named "other"
  // go into "other" with what no application accounts for.
  EXPECT_EQ(metrics.count("quorvel_application_day_receive_bytes{"), 21);
  // The 20 kept are org.a and org.app05 to org.app23. org.app03 is among the five smallest that
  // are folded into "other".
  EXPECT_FALSE(metrics.contains("application=\"org.app03\""));
  // rest = 1000 + 1001 + 1002 + 1003 + 1004 (5010) + 7 + 25717 = 30734.
  const qint64 rest = 1000 + 1001 + 1002 + 1003 + 1004 + 7 + (100000 - 50000 - 7 - 24 * 1000 - 276);
  const QByteArray otherSample = "quorvel_application_day_receive_bytes{application=\"other\"} " +
                                 QByteArray::number(rest) + '\n';
  EXPECT_TRUE(metrics.contains(otherSample)) << metrics.constData();
  // The application families must also pass promtool whenever it is installed.
  EXPECT_EQ(PromtoolComplaint(metrics), QString());
}

TEST_F(HttpListenerTest, ApplicationsWhenNotCountedOrAskedBadly) {
  const quint16 port = Listen();
  // Without an AppLedger the route answers 404, and the metrics carry no application families at
  // all.
  EXPECT_TRUE(Get(port, "/api/v1/applications").startsWith("HTTP/1.1 404"));
  EXPECT_FALSE(Body(Get(port, "/metrics")).contains("quorvel_application_"));
  AppLedger apps(db_);
  ASSERT_TRUE(apps.Start(EncodeDate(2024, 3, 10)));
  source_->SetAppLedger(&apps);
  // An unpadded date, a from after its to, and a word in place of a date are each answered 400.
  for (const QByteArray target :
       {"/api/v1/applications?from=2024-3-1", "/api/v1/applications?from=2024-03-11&to=2024-03-10",
        "/api/v1/applications?to=today"})
    EXPECT_TRUE(Get(port, target).startsWith("HTTP/1.1 400")) << target.constData();
  // Nothing counted yet: all of it is "other".
  records_[0]->SetTotal_Received(5);
  // The ledger holds nothing for today, so the 5 unsaved bytes on eth0 all land in "other" and the
  // list stays empty.
  const QJsonObject json =
      QJsonDocument::fromJson(Body(Get(port, "/api/v1/applications"))).object();
  EXPECT_TRUE(json[u"applications"_s].toArray().isEmpty());
  EXPECT_EQ(json[u"other"_s][u"received"_s].toInteger(), 5);
}

TEST_F(HttpListenerTest, TotalsDoNotMoveWhenUnsavedBytesAreStored) {
  db_.Execute(u"INSERT INTO 0003 VALUES ('2024-02-01', 100, 100)"_s);
  // 100 stored plus 50 unsaved gives a total of 150 sent.
  records_[0]->SetTotal_Sent(50);
  const quint16 port = Listen();
  const QByteArray sample = "quorvel_network_transmit_bytes_total{device=\"eth0\"} 150\n";
  EXPECT_TRUE(Body(Get(port, "/metrics")).contains(sample));
  // Moving the unsaved bytes into the table must leave the total at 150. They are counted once,
  // now from the table instead of the record.
  ASSERT_TRUE(records_[0]->SaveToDbAndClear(EncodeDate(2024, 3, 10)));
  polls_.Add(0.001, 1710068401);  // a poll: the figures are read afresh
  const QByteArray after = Body(Get(port, "/metrics"));
  EXPECT_TRUE(after.contains(sample)) << after.constData();
  // The count of 1 shows that the second scrape came after this poll, not from figures built
  // before it.
  EXPECT_TRUE(after.contains("quorvel_poll_duration_seconds_count 1\n"));
}

// Refresh runs after every poll and builds its list again only when a record
// changed: a new name and a record no longer counted show at once.
TEST_F(HttpListenerTest, RefreshFollowsRenamesAndCountedChanges) {
  source_->Refresh();
  // ASSERT so that Links()[0] below exists.
  ASSERT_FALSE(source_->Links().empty());
  EXPECT_TRUE(source_->Links()[0].counted);
  records_[0]->SetName(u"uplink"_s);
  records_[0]->Prefs().ShowLivedata = false;
  records_[0]->Prefs().ShowGraphform = false;
  // The second Refresh sees that the record changed and picks up both the new name and the counted
  // state.
  source_->Refresh();
  const std::vector<LinkFigures> links = source_->Links();
  EXPECT_EQ(links[0].name, u"uplink"_s);
  EXPECT_FALSE(links[0].counted);
}

// A billing day other than the 1st: the totals still count every day once,
// the month is the calendar month, the period and the quota families follow
// the billing period.
TEST_F(HttpListenerTest, BillingPeriodAndQuotaBesideTheCalendarMonth) {
  NicBilling& billing = records_[0]->Prefs().billing;
  billing.billingday = 15;  // 15 Feb - 14 Mar holds 10 Mar
  billing.quotaamount = 100000;
  billing.quotaunit = 0;  // bytes
  // Refresh runs after the preference change so the source's list holds the billing day and quota
  // before the listener starts.
  source_->Refresh();
  for (const char* row :
       {"('2024-02-10', 1000, 1000)", "('2024-02-20', 2000, 3000)", "('2024-03-05', 400, 600)"})
    db_.Execute(u"INSERT INTO 0003 VALUES "_s + QString::fromLatin1(row));
  // Totals are 1000 + 2000 + 400 + 3 = 3403 and 1000 + 3000 + 600 + 4 = 4604. March is 400 + 3 =
  // 403 and 604. The period from 15 Feb leaves out 10 Feb: 2000 + 400 + 3 = 2403 and 3000 + 600 +
  // 4 = 3604. Quota used counts both directions: 2403 + 3604 = 6007.
  records_[0]->SetTotal_Received(3);
  records_[0]->SetTotal_Sent(4);
  const quint16 port = Listen();
  const QByteArray text = Body(Get(port, "/metrics"));
  for (const QByteArray& sample : {
           QByteArray("quorvel_network_receive_bytes_total{device=\"eth0\"} 3403\n"),
           QByteArray("quorvel_network_transmit_bytes_total{device=\"eth0\"} 4604\n"),
           QByteArray("quorvel_network_month_receive_bytes{device=\"eth0\"} 403\n"),
           QByteArray("quorvel_network_month_transmit_bytes{device=\"eth0\"} 604\n"),
           QByteArray("quorvel_network_period_receive_bytes{device=\"eth0\"} 2403\n"),
           QByteArray("quorvel_network_period_transmit_bytes{device=\"eth0\"} 3604\n"),
           QByteArray("quorvel_network_quota_bytes{device=\"eth0\"} 100000\n"),
           QByteArray("quorvel_network_quota_used_bytes{device=\"eth0\"} 6007\n"),
       })
    EXPECT_TRUE(text.contains(sample)) << sample.constData() << text.constData();
  const QByteArray estimateName = "quorvel_network_period_estimate_bytes{device=\"eth0\"} ";
  const qsizetype at = text.indexOf(estimateName);
  ASSERT_GE(at, 0) << text.constData();
  // The estimate's value runs from just after its name to the end of the line. Only that it
  // exceeds the bytes used so far is checked.
  const long long estimate =
      text.mid(at + estimateName.size(), text.indexOf('\n', at) - at - estimateName.size())
          .toLongLong();
  EXPECT_GT(estimate, 6007);  // more of the period lies ahead
  // A link without a quota has no quota samples.
  EXPECT_FALSE(text.contains("quorvel_network_quota_bytes{device=\"docker0\"}"));
}

TEST_F(HttpListenerTest, BadRequests) {
  const quint16 port = Listen();
  // 9000 bytes, whether in a header or in the target, is answered 431 in both places.
  const QByteArray big(9000, 'a');
  const struct {
    const char* what;
    QByteArray request;
    QByteArray answer;  // the reply's start
  } cases[] = {
      {"oversized header", "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Big: " + big + "\r\n\r\n",
       "HTTP/1.1 431"},
      {"oversized request line", "GET /" + big + " HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 431"},
      {"POST", "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405"},
      {"DELETE", "DELETE /api/v1/interfaces HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 405"},
      {"body", "GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello",
       "HTTP/1.1 413"},
      {"dot-dot", "GET /../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404"},
      {"encoded dot-dot", "GET /api/%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n",
       "HTTP/1.1 404"},
      {"unknown path", "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404"},
      {"invalid method", "BREW /metrics HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 405"},
      {"method in lower case", "get /metrics HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400"},
      {"not HTTP", QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), "HTTP/1.1 400"},
      {"a request line only", "GET /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 200"},
  };
  // Each case runs on its own connection, so a close after one error cannot affect the next. Note
  // that an unknown upper-case method gets 405 while a lower-case "get" gets 400, and a request
  // line with no Host still gets 200.
  for (const auto& c : cases) {
    Client client(port);
    ASSERT_TRUE(client.connected()) << c.what;
    client.Send(c.request);
    const QByteArray reply = client.Read();
    EXPECT_TRUE(reply.startsWith(c.answer)) << c.what << ": " << reply.left(200).constData();
  }
  // The listener still answers.
  EXPECT_TRUE(Get(port, "/metrics").startsWith("HTTP/1.1 200"));
}

TEST_F(HttpListenerTest, HeadHasTheLengthOfGetWithoutTheBody) {
  const quint16 port = Listen();
  Client client(port);
  client.Send("HEAD /api/v1/interfaces HTTP/1.1\r\nHost: x\r\n\r\n");
  // With head set, Read returns as soon as the headers are in. The 1 s bound caps the wait if
  // Content-Length is missing.
  const QByteArray head = client.Read(1000, true);
  const QByteArray get = Get(port, "/api/v1/interfaces");
  ASSERT_TRUE(head.startsWith("HTTP/1.1 200")) << head.constData();
  EXPECT_TRUE(head.endsWith("\r\n\r\n")) << head.constData();
  // HEAD's Content-Length equals the length of the body that GET sends for the same path.
  EXPECT_TRUE(head.contains(
      QByteArray("Content-Length: " + QByteArray::number(Body(get).size()) + "\r\n")));
}

TEST_F(HttpListenerTest, HeadOfACompressedReplyHasTheCompressedLength) {
  const quint16 port = Listen();
  // The request after the method is shared by both clients. Accept-Encoding: gzip asks for a
  // compressed reply.
  const QByteArray request = " / HTTP/1.1\r\nHost: x\r\nAccept-Encoding: gzip\r\n\r\n";
  Client head(port), get(port);
  head.Send("HEAD" + request);
  get.Send("GET" + request);
  const QByteArray headReply = head.Read(1000, true), getReply = get.Read();
  ASSERT_TRUE(getReply.contains("\r\nContent-Encoding: gzip\r\n"))
      << getReply.left(400).constData();
  EXPECT_TRUE(Body(getReply).startsWith("\x1f\x8b"));
  EXPECT_TRUE(headReply.contains("\r\nContent-Encoding: gzip\r\n"));
  // HEAD reports the compressed length, not the length before compression.
  EXPECT_TRUE(headReply.contains(
      QByteArray("Content-Length: " + QByteArray::number(Body(getReply).size()) + "\r\n")));
}

TEST_F(HttpListenerTest, TheAcceptHeaderChoosesOpenMetrics) {
  const quint16 port = Listen();
  Client client(port);
  // The header name is in upper case, OpenMetrics is listed first, and text/plain carries q=0.5.
  // Header names must therefore match regardless of case, and OpenMetrics is chosen.
  client.Send(
      "GET /metrics HTTP/1.1\r\nHost: x\r\nACCEPT: application/openmetrics-text;"
      "version=1.0.0,text/plain;version=0.0.4;q=0.5\r\n\r\n");
  const QByteArray reply = client.Read();
  EXPECT_TRUE(reply.contains("application/openmetrics-text; version=1.0.0; charset=utf-8"))
      << reply.left(300).constData();
  // The OpenMetrics text ends with the "# EOF" line.
  EXPECT_TRUE(reply.endsWith("# EOF\n"));
}

TEST_F(HttpListenerTest, ASlowClientIsClosedAfterTheIdleTime) {
  // The last limit, 300 ms, is the idle time. The slow client's read allows 10 s, so a close by
  // the server is told apart from a timeout.
  const quint16 port = Listen({64, 8 * 1024, std::chrono::milliseconds(300)});
  Client slow(port);
  slow.Send("GET /metrics HTTP/1.1\r\nHost: x\r\n");  // the headers never end
  const QByteArray reply = slow.Read(10000);
  // closed() true with nothing read means the server dropped the half-sent request without any
  // reply.
  EXPECT_TRUE(slow.closed());
  EXPECT_TRUE(reply.isEmpty()) << reply.constData();
  // A connection that is answered keeps going until it is idle.
  Client quick(port);
  quick.Send("GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(quick.Read().startsWith("HTTP/1.1 200"));
  // A second request on the same connection shows that an answered connection stays open.
  quick.Send("GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(quick.Read().startsWith("HTTP/1.1 200"));
}

TEST_F(HttpListenerTest, ConnectionsBeyondTheLimitAreClosedAtOnce) {
  const quint16 port = Listen();
  std::vector<std::unique_ptr<Client>> clients;
  // All 200 clients connect before any request is sent, so the first ones hold their slots while
  // the rest arrive.
  for (int i = 0; i < 200; ++i) clients.push_back(std::make_unique<Client>(port));
  int answered = 0, closed = 0;
  for (auto& client : clients) {
    client->Send("GET /api/v1/interfaces HTTP/1.1\r\nHost: x\r\n\r\n");
    const QByteArray reply = client->Read(5000);
    if (reply.startsWith("HTTP/1.1 200")) {
      ++answered;
    } else if (client->closed() && reply.isEmpty()) {
      ++closed;
    }
  }
  // 64 are answered and 136 are closed with no reply, so the rest are closed on arrival, not
  // queued. The answered clients stay open and keep their slots until clear().
  EXPECT_EQ(answered, 64);
  EXPECT_EQ(closed, 136);
  clients.clear();
  // Their slots come free as they go.
  QByteArray reply;
  // Up to 50 tries 100 ms apart, about 5 s in all, because the server notices the closes on its
  // own schedule.
  for (int attempt = 0; attempt < 50 && !reply.startsWith("HTTP/1.1 200"); ++attempt) {
    reply = Get(port, "/metrics");
    if (!reply.startsWith("HTTP/1.1 200")) ::usleep(100'000);
  }
  EXPECT_TRUE(reply.startsWith("HTTP/1.1 200"));
}

TEST_F(HttpListenerTest, AnAddressInUseIsRefusedWithTheReason) {
  const quint16 port = Listen();
  // A second listener with the default limits tries the port that the first one already holds.
  HttpListener second(*source_);
  Settings::Http http;
  http.port = port;
  QString error;
  EXPECT_FALSE(second.Switch(http, true, &error));
  EXPECT_TRUE(error.startsWith(u"127.0.0.1:%1: "_s.arg(port))) << error.toStdString();
  EXPECT_FALSE(second.IsListening());
  http.ips = {u"not-an-address"_s};
  // An unparsable address is refused with a message of its own, and the listener stays off.
  EXPECT_FALSE(second.Switch(http, true, &error));
  EXPECT_TRUE(error.contains(u"not an IP address"_s)) << error.toStdString();
}

}  // namespace
