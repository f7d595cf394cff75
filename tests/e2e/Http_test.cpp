// The real program's HTTP listener scraped by a real Prometheus: the counter
// it stores is the kernel's, and it does not go down across a restart.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <optional>
#include <thread>

#include "support/ProgramRun.h"

using namespace qvtest;

namespace {

constexpr int kPrometheusPort = 9090;

// Prometheus inside namespace A, scraping the program there every second,
// with a storage folder of its own.
class Prometheus {
 public:
  Prometheus(const VethPair& net, int scrapePort) : net_(net) {
    const QString config = dir_.filePath(u"prometheus.yml"_s);
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QStringLiteral("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                              "scrape_configs:\n  - job_name: quorvel\n    static_configs:\n"
                              "      - targets: ['127.0.0.1:%1']\n")
                   .arg(scrapePort)
                   .toUtf8());
    file.close();
    std::vector<std::string> args = {
        "ip",
        "netns",
        "exec",
        net.A(),
        "prometheus",
        "--config.file=" + config.toStdString(),
        "--storage.tsdb.path=" + dir_.filePath(u"data"_s).toStdString(),
        "--web.listen-address=127.0.0.1:" + std::to_string(kPrometheusPort)};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "ip", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Prometheus() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    if (!WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 10)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  Prometheus(const Prometheus&) = delete;
  Prometheus& operator=(const Prometheus&) = delete;

  bool Started() const { return pid_ > 0; }

  // The value of an instant query with one result, nothing while there is none.
  std::optional<double> Query(const std::string& expression) const {
    std::string out;
    if (RunCommand({"ip", "netns", "exec", net_.A(), "promtool", "query", "instant",
                    "http://127.0.0.1:" + std::to_string(kPrometheusPort), expression},
                   &out) != 0)
      return std::nullopt;
    static const QRegularExpression value(u"=> ([0-9.e+]+) @"_s);
    const QRegularExpressionMatch m = value.match(QString::fromStdString(out));
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1).toDouble();
  }

  // Waits until a scrape later than `after` (seconds since the epoch) holds
  // `expression`'s series, then returns its value.
  std::optional<double> ValueScrapedAfter(const std::string& expression, double after) const {
    std::optional<double> result;
    WaitFor(
        [&] {
          const auto at = Query("timestamp(" + expression + ")");
          if (!at || *at <= after) return false;
          result = Query(expression);
          return result.has_value();
        },
        20);
    return result;
  }

 private:
  const VethPair& net_;
  QTemporaryDir dir_;
  pid_t pid_ = -1;
};

// UDP datagrams from A to B: what A's link transmits.
void TrafficFromA(const VethPair& net, int datagrams, int size) {
  RunInNetns(net.A(), [&] {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    ::inet_pton(AF_INET, "10.201.9.2", &to.sin_addr);
    std::vector<char> payload(static_cast<std::size_t>(size), 'q');
    for (int i = 0; i < datagrams; ++i)
      ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
  });
}

double Seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST(HttpProgram, PrometheusScrapesTheKernelsBytesAndTheyNeverGoDown) {
  if (QStandardPaths::findExecutable(u"prometheus"_s).isEmpty() ||
      QStandardPaths::findExecutable(u"promtool"_s).isEmpty())
    GTEST_SKIP() << "Prometheus is not installed (Debian package prometheus)";
  VethPair net;
  if (!net.ok()) GTEST_SKIP() << net.Why();
  ProgramDir program("[General]\ndfu_engine=0\n");
  const QString db = program.Path(u"traffic.db"_s);
  const QString table = TableOf(net.IfIndex());
  const std::string series = "quorvel_network_transmit_bytes_total{device=\"qva\"}";
  RunOptions options;
  options.windows = false;
  options.arguments = {"--http=127.0.0.1:9479"};

  const Counters atStart = Now(net);
  auto quorvel = std::make_unique<Running>(net, program, options);
  ASSERT_TRUE(quorvel->Started());
  ASSERT_TRUE(StartsCounting(db, table)) << "the program did not start";
  Prometheus prometheus(net, 9479);
  ASSERT_TRUE(prometheus.Started());

  TrafficFromA(net, 200, 1000);
  // Two poll ticks, so the last one has seen all of it.
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  const double sentByKernel = Now(net).sent - atStart.sent;
  ASSERT_GE(sentByKernel, 200 * 1000) << "no traffic crossed the link";
  const auto first = prometheus.ValueScrapedAfter(series, Seconds());
  ASSERT_TRUE(first) << "Prometheus never scraped the series";
  EXPECT_EQ(*first, sentByKernel);

  // Stored at the close, counted on from there at the next start.
  EXPECT_EQ(quorvel->Stop(SIGTERM), 0);
  quorvel = std::make_unique<Running>(net, program, options);
  ASSERT_TRUE(quorvel->Started());
  TrafficFromA(net, 50, 1000);
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  const double sentSinceStart = Now(net).sent - atStart.sent;
  const auto second = prometheus.ValueScrapedAfter(series, Seconds());
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, sentSinceStart);
  EXPECT_GT(*second, *first);
  // Prometheus saw the counter rise and never fall.
  EXPECT_EQ(prometheus.Query("resets(" + series + "[5m])"), 0.0);
  EXPECT_EQ(quorvel->Stop(SIGTERM), 0);
}

}  // namespace
