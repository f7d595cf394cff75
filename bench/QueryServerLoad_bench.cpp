// The query server under load on loopback: 50 clients asking for every
// interface's figures of today and for single interfaces on past days, against
// 10 interfaces with a year of stored days, while the main thread runs a poll
// tick every 100 ms. Reports requests per second, latency, the tick's lateness
// and the resident memory at the start, once the load runs, and at its end.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "BenchApplication.h"
#include "LoadFigures.h"
#include "queryserver/QueryServer.h"
#include "queryserver/RecordQuerySource.h"
#include "storage/Connection.h"
#include "storage/DayTable.h"
#include "storage/SQLFunctions.h"
#include "traffic/TNic.h"

namespace {

// Sets how many tables (t000 to t009) and records are made, and how many lines a request_all_data
// reply must have.
constexpr int kInterfaces = 10;
constexpr int kClients = 50;
constexpr int kStoredDays = 365;
// Stored days run from kFirstDay to kFirstDay + 364; each is turned into a date by
// QDateFromDateTime when inserted.
constexpr int kFirstDay = 45000;

// Each client thread writes only its own element; the main thread reads them after join, so no
// locking is needed.
struct ClientResult {
  long requests = 0;
  long wrong = 0;
  std::vector<double> latencyUs;
};

// One client: connect, then alternate the two requests until `stop`; every
// answer is read whole and checked.
void Client(quint16 port, int seed, const std::atomic<bool>& stop, ClientResult& result) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    // A failed connect leaves requests at zero and sets wrong to -1.
    result.wrong = -1;
    ::close(fd);
    return;
  }
  char buffer[8192];
  // Starting at the seed puts the clients out of step: even seeds start with request_all_data, odd
  // ones with a single-day request. Relaxed loading is enough because stop only ends the loop.
  for (long i = seed; !stop.load(std::memory_order_relaxed); ++i) {
    QByteArray request, expected;
    int lines = 1;
    if (i % 2 == 0) {
      request = "request_all_data\n";
      lines = kInterfaces;
    } else {
      // Example: i = 367 gives day 45000 + 2 = 45002 and nic 7, so the expected reply is
      // "450027/45009\r\n", the values the setup inserted for that row.
      const int day = kFirstDay + static_cast<int>(i % kStoredDays);
      const int nic = static_cast<int>(i % kInterfaces);
      request = "request_data_4date_4nic/" + QByteArray::number(day) + '/' +
                QByteArray::number(nic) + '\n';
      expected = QByteArray::number(day * 10 + nic) + '/' + QByteArray::number(day + nic) + "\r\n";
    }
    const auto start = std::chrono::steady_clock::now();
    if (::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) < 0)
      break;
    QByteArray reply;
    // A reply may arrive in several pieces, so reading goes on until enough newlines have come. A
    // closed or failed recv leaves the reply short, and the check below counts it as wrong.
    while (reply.count('\n') < lines) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      reply.append(buffer, static_cast<qsizetype>(n));
    }
    // The latency is recorded for every request, including short or wrong replies.
    result.latencyUs.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
    ++result.requests;
    // A whole-table reply must have one CRLF line per interface and begin with the first record's
    // table and name. A single-day reply must match byte for byte.
    const bool right = expected.isEmpty()
                           ? reply.count("\r\n") == kInterfaces && reply.startsWith("0/t000/nic 0/")
                           : reply == expected;
    if (!right) ++result.wrong;
  }
  ::close(fd);
}

void BM_QueryServerLoad(benchmark::State& state) {
  // The timers and the event loop below need an application object to exist first.
  EnsureApplication();
  QTemporaryDir dir;
  Connection db(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") +
                dir.filePath(QStringLiteral("load.db")));
  db.Open();
  NicSettings settings;
  NicVector records;
  for (int n = 0; n < kInterfaces; ++n) {
    // Zero-padded to three digits: n = 7 gives "t007".
    const QString table = QStringLiteral("t%1").arg(n, 3, 10, QLatin1Char('0'));
    EnsureTrafficTable(db, table);  // as the program makes them, day index included
    // All 365 inserts of a table go into one transaction.
    db.Execute(QStringLiteral("BEGIN"));
    for (int d = 0; d < kStoredDays; ++d) {
      const int day = kFirstDay + d;
      // Received is day*10+n and sent is day+n, the formula Client uses to rebuild the expected
      // reply.
      db.Execute(QStringLiteral("INSERT INTO %1 VALUES ('%2', %3, %4)")
                     .arg(table, QDateFromDateTime(day).toString(Qt::ISODate))
                     .arg(day * 10 + n)
                     .arg(day + n));
    }
    db.Execute(QStringLiteral("COMMIT"));
    auto nic = std::make_unique<TNic>(db, settings);
    nic->SetTableName(table);
    nic->SetName(QStringLiteral("nic %1").arg(n));
    records.push_back(std::move(nic));
  }
  const SystemClock clock;
  RecordQuerySource source(records, db, clock);
  QueryServer server(source, nullptr);
  Settings::TcpServer config;
  // Port 0 lets the system pick a free port; Ports() reports the port actually bound.
  config.bindings = {{QStringLiteral("127.0.0.1"), 0}};
  config.maxConnections = 64;
  if (!server.Switch(config, true)) {
    state.SkipWithError("cannot listen on loopback");
    return;
  }
  const quint16 port = server.Ports().value(0);
  const int seconds = static_cast<int>(state.range(0));

  // Iterations(1) makes this body run once, for state.range(0) seconds.
  for (auto _ : state) {
    const long rssBefore = RssKb();
    std::atomic<bool> stop{false};
    std::vector<ClientResult> results(kClients);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
      clients.emplace_back(Client, port, c, std::cref(stop), std::ref(results[c]));

    // The poll: every 100 ms each record gets new counter readings.
    QElapsedTimer clock;
    // This QElapsedTimer hides the SystemClock of the same name. Tick lateness is measured from
    // this start.
    clock.start();
    double worstLateMs = 0;
    std::uint64_t counter = 0;
    long ticks = 0;
    long rssWarm = 0, rssLate = 0;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      ++ticks;
      // Tick 20 is about 2 s in, which gives the rss_after_2s_kb figure.
      if (ticks == 20) rssWarm = RssKb();      // all clients connected and served
      if (ticks % 10 == 0) rssLate = RssKb();  // the latest under load
      // Tick n is due at n*100 ms. Example: tick 5 seen at 512 ms is 12 ms late.
      const double due = static_cast<double>(ticks) * 100.0;
      worstLateMs = std::max(worstLateMs, static_cast<double>(clock.nsecsElapsed()) / 1e6 - due);
      counter += 1500;
      for (const auto& nic : records) {
        nic->SetNewValue_Received(counter);
        nic->SetNewValue_Sent(counter / 2);
      }
    });
    QEventLoop loop;
    // The timeout and the poll both run on this thread, so the lambda's captured variables are
    // touched only here.
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    poll.stop();
    // Clients finish their current request before they see stop, so join waits for that request.
    stop = true;
    for (auto& t : clients) t.join();
    const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;

    long requests = 0, wrong = 0;
    std::vector<double> latency;
    for (auto& r : results) {
      requests += r.requests;
      wrong += r.wrong;
      latency.insert(latency.end(), r.latencyUs.begin(), r.latencyUs.end());
    }
    state.counters["requests_per_s"] = static_cast<double>(requests) / elapsed;
    state.counters["wrong_or_lost"] = static_cast<double>(wrong);
    // Percentile reorders the latency vector in place, and each call picks its own rank.
    state.counters["p50_us"] = Percentile(latency, 0.50);
    state.counters["p99_us"] = Percentile(latency, 0.99);
    state.counters["poll_late_max_ms"] = worstLateMs;
    state.counters["rss_start_kb"] = static_cast<double>(rssBefore);
    state.counters["rss_after_2s_kb"] = static_cast<double>(rssWarm);
    state.counters["rss_end_kb"] = static_cast<double>(rssLate);
  }
  server.Stop();
}

}  // namespace

// Real time is used because the work runs in client threads and in the event loop, not as CPU time
// of this thread.
BENCHMARK(BM_QueryServerLoad)->Args({10})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
