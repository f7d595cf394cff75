// The HTTP listener under load on loopback: 50 clients scraping /metrics over
// kept-alive connections from a program with 1000 links (60 stored days each),
// while the main thread runs a poll tick every second (the program's default
// interval) over all the records. The second argument: 1 for clients that
// take gzip, as Prometheus does; 0 for clients that do not.
// Reports scrapes per second, latency, the tick's lateness and the resident
// memory at the start, once the load runs, and at its end.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "BenchApplication.h"
#include "LoadFigures.h"
#include "httpserver/HttpListener.h"
#include "httpserver/RecordHttpSource.h"
#include "storage/Connection.h"
#include "storage/SQLFunctions.h"
#include "support/Gunzip.h"
#include "traffic/TNic.h"

namespace {

constexpr int kLinks = 1000;
constexpr int kClients = 50;
constexpr int kStoredDays = 60;
constexpr int kPollMs = 1000;

// Each client thread fills its own ScrapeResult, so the threads share nothing while running; the
// main thread reads them after join.
struct ScrapeResult {
  long scrapes = 0;
  long wrong = 0;
  qsizetype replyBytes = 0;  // of the last reply, head and body
  std::vector<double> latencyUs;
};

// Reads one reply whole (headers, then Content-Length bytes); empty on failure.
QByteArray ReadReply(int fd, QByteArray& pending) {
  char buffer[65536];
  for (;;) {
    const qsizetype end = pending.indexOf("\r\n\r\n");
    if (end >= 0) {
      const qsizetype at = pending.indexOf("Content-Length: ");
      if (at >= 0 && at < end) {
        // The offset 16 is the length of "Content-Length: ", so the number runs from there to the
        // end of that header line.
        const qsizetype length =
            pending.mid(at + 16, pending.indexOf("\r\n", at) - at - 16).toLongLong();
        if (pending.size() >= end + 4 + length) {
          QByteArray reply = pending.left(end + 4 + length);
          pending.remove(0, end + 4 + length);
          return reply;
        }
      }
    }
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return {};
    pending.append(buffer, static_cast<qsizetype>(n));
  }
}

// Records are named link0 to link999, so finding link999 shows the reply carries the whole record
// list. A gzip body is unpacked before the search.
bool HoldsTheLastLink(const QByteArray& reply, bool gzip) {
  const QByteArray body = reply.mid(reply.indexOf("\r\n\r\n") + 4);
  return (gzip ? Gunzip(body) : body)
      .contains("quorvel_network_receive_bytes_total{device=\"link999\"}");
}

void Scraper(quint16 port, bool gzip, const std::atomic<bool>& stop, ScrapeResult& result) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    // A value of -1 marks a client that never connected; it is added into wrong_or_lost together
    // with the others.
    result.wrong = -1;
    ::close(fd);
    return;
  }
  const QByteArray request =
      gzip ? "GET /metrics HTTP/1.1\r\nHost: bench\r\nAccept-Encoding: gzip\r\n\r\n"
           : "GET /metrics HTTP/1.1\r\nHost: bench\r\n\r\n";
  QByteArray pending, last;
  // The stop flag is read only between requests, so a client finishes its current request before
  // it stops.
  while (!stop.load(std::memory_order_relaxed)) {
    const auto start = std::chrono::steady_clock::now();
    if (::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) < 0)
      break;
    const QByteArray reply = ReadReply(fd, pending);
    // Latency covers one request, from send until its whole reply has been read.
    result.latencyUs.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
    ++result.scrapes;
    // Unpacking every reply would take the clients' CPU from the server: the
    // encoding is checked on each, the content on the first and the last.
    const bool packed = reply.contains("\r\nContent-Encoding: gzip\r\n");
    if (!reply.startsWith("HTTP/1.1 200") || packed != gzip ||
        (result.scrapes == 1 && !HoldsTheLastLink(reply, gzip))) {
      ++result.wrong;
      break;
    }
    last = reply;
  }
  // The last good reply is checked for content once more, after stop, outside the timed loop.
  if (!last.isEmpty() && !HoldsTheLastLink(last, gzip)) ++result.wrong;
  result.replyBytes = last.size();
  ::close(fd);
}

void BM_HttpMetricsLoad(benchmark::State& state) {
  EnsureApplication();
  QTemporaryDir dir;
  Connection db(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") +
                dir.filePath(QStringLiteral("load.db")));
  db.Open();
  NicSettings settings;
  NicVector records;
  const QDate today = QDate::currentDate();
  // One transaction holds all 60,000 inserts (1000 tables of 60 rows each).
  db.Execute(QStringLiteral("BEGIN"));
  for (int n = 0; n < kLinks; ++n) {
    const QString table = QStringLiteral("t%1").arg(n, 4, 10, QLatin1Char('0'));
    EnsureTrafficTable(db, table);
    for (int d = 1; d <= kStoredDays; ++d) {
      // Rows cover the 60 days before today. For n = 7 and d = 2 it stores 2007 received and 27
      // sent.
      db.Execute(QStringLiteral("INSERT INTO %1 VALUES ('%2', %3, %4)")
                     .arg(table, today.addDays(-d).toString(Qt::ISODate))
                     .arg(1000 * d + n)
                     .arg(10 * d + n));
    }
    auto nic = std::make_unique<TNic>(db, settings);
    nic->SetTableName(table);
    nic->SetName(QStringLiteral("link%1").arg(n));
    // The MAC carries n in two hex bytes: n = 999 gives 02:00:00:00:03:e7.
    nic->SetMac(QStringLiteral("02:00:00:00:%1:%2")
                    .arg(n / 256, 2, 16, QLatin1Char('0'))
                    .arg(n % 256, 2, 16, QLatin1Char('0')));
    nic->SetType(6);
    nic->Prefs().ShowLivedata = true;
    records.push_back(std::move(nic));
  }
  db.Execute(QStringLiteral("COMMIT"));
  const SystemClock clock;
  PollStatistics polls;
  RecordHttpSource source(records, db, clock, polls);
  HttpListener listener(source);
  Settings::Http config;
  config.port = 0;
  if (!listener.Switch(config, true)) {
    state.SkipWithError("cannot listen on loopback");
    return;
  }
  const quint16 port = listener.Ports().value(0);
  const int seconds = static_cast<int>(state.range(0));
  const bool gzip = state.range(1) != 0;

  for (auto _ : state) {
    const long rssBefore = RssKb();
    std::atomic<bool> stop{false};
    std::vector<ScrapeResult> results(kClients);
    std::vector<std::thread> clients;
    // The clients start before the event loop, so the load is already running when the first poll
    // tick fires.
    for (int c = 0; c < kClients; ++c)
      clients.emplace_back(Scraper, port, gzip, std::cref(stop), std::ref(results[c]));

    QElapsedTimer elapsed;
    elapsed.start();
    double worstLateMs = 0;
    std::uint64_t counter = 0;
    long ticks = 0;
    long rssWarm = 0, rssLate = 0;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(kPollMs);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      ++ticks;
      // rssWarm is taken once, on the second tick (about two seconds in); rssLate is overwritten
      // on every tick and so holds the last one.
      if (ticks == 2) rssWarm = RssKb();
      rssLate = RssKb();
      // Tick N is due N * 1000 ms after elapsed started. A third tick at 3012 ms counts as 12 ms
      // late.
      const double due = static_cast<double>(ticks) * kPollMs;
      worstLateMs = std::max(worstLateMs, static_cast<double>(elapsed.nsecsElapsed()) / 1e6 - due);
      const auto started = std::chrono::steady_clock::now();
      // Every record gets the same new counter, 1500 more each second, with sent at half of it;
      // Refresh then rebuilds the served data.
      counter += 1500;
      for (const auto& nic : records) {
        nic->SetNewValue_Received(counter);
        nic->SetNewValue_Sent(counter / 2);
      }
      source.Refresh();
      polls.Add(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    });
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    poll.stop();
    // The flag is set only after the event loop has quit, and join waits for each client to finish
    // its current request.
    stop = true;
    for (auto& t : clients) t.join();
    // The rate divides all scrapes by the whole run, including the time spent joining the clients.
    const double runSeconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;

    long scrapes = 0, wrong = 0;
    std::vector<double> latency;
    for (auto& r : results) {
      scrapes += r.scrapes;
      wrong += r.wrong;
      latency.insert(latency.end(), r.latencyUs.begin(), r.latencyUs.end());
    }
    state.counters["scrapes_per_s"] = static_cast<double>(scrapes) / runSeconds;
    // reply_bytes is taken from the first client only, as the size of its last reply.
    state.counters["reply_bytes"] = static_cast<double>(results[0].replyBytes);
    state.counters["wrong_or_lost"] = static_cast<double>(wrong);
    state.counters["p50_ms"] = Percentile(latency, 0.50) / 1000.0;
    state.counters["p99_ms"] = Percentile(latency, 0.99) / 1000.0;
    state.counters["poll_late_max_ms"] = worstLateMs;
    state.counters["rss_start_kb"] = static_cast<double>(rssBefore);
    state.counters["rss_after_2s_kb"] = static_cast<double>(rssWarm);
    state.counters["rss_end_kb"] = static_cast<double>(rssLate);
  }
  listener.Stop();
}

}  // namespace

// Real time is measured because the work runs in 50 client threads and a timer-driven loop; one
// iteration per argument pair, each lasting the given seconds.
BENCHMARK(BM_HttpMetricsLoad)
    ->ArgNames({"seconds", "gzip"})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
