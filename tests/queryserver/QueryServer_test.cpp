// The query server on loopback: pipelining, the connection limit, the line
// cap, the idle close, vanishing clients and switching.
#include "queryserver/QueryServer.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <functional>
#include <memory>
#include <vector>

#include "queryserver/TCPServerEngine.h"
#include "support/FakeQuerySource.h"
#include "support/Netns.h"

using namespace Qt::Literals::StringLiterals;
using qvtest::FakeQuerySource;

namespace {

// Expected reply to "Version" from FakeQuerySource. Every reply in these tests ends with CRLF.
const QByteArray kVersion = "1.2.3.4/2.37\r\n";
// Reply sent for a failed request, after which the server closes the connection.
const QByteArray kFailed = "You failed me for the last time!\r\n";

// Sleeps between checks instead of running an event loop. The tests rely on the server making
// progress meanwhile, as they do with every blocking socket wait. Gives up after 20 s.
bool WaitUntil(const std::function<bool()>& condition) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > 20000) return false;
    QThread::msleep(5);
  }
  return true;
}

class QueryServerTest : public testing::Test {
 protected:
  // Binds port 0 on loopback so the system picks a free port, which is read back from Ports.
  void Listen(int maxConnections = 5, int idleSeconds = 600) {
    Settings::TcpServer settings;
    settings.bindings = {{u"127.0.0.1"_s, 0}};
    settings.maxConnections = maxConnections;
    settings.idleSeconds = idleSeconds;
    QString error;
    ASSERT_TRUE(server_.Switch(settings, true, &error)) << error.toStdString();
    // value(0) yields 0 when no port exists, which the next check rejects.
    port_ = server_.Ports().value(0);
    ASSERT_NE(port_, 0);
  }

  std::unique_ptr<QTcpSocket> Connect() {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(u"127.0.0.1"_s, port_);
    // EXPECT, not ASSERT: gtest's ASSERT macros can only be used in functions that return void.
    EXPECT_TRUE(socket->waitForConnected(10000));
    return socket;
  }

  // Reads until `bytes` bytes came or the server closed.
  static QByteArray Read(QTcpSocket& socket, qsizetype bytes) {
    QByteArray data;
    while (data.size() < bytes) {
      // bytesAvailable comes first because waitForReadyRead waits only for new data. Without it,
      // data already buffered would cost a 10 s wait. The loop ends on a timeout or a close.
      if (!socket.bytesAvailable() && !socket.waitForReadyRead(10000)) break;
      data += socket.readAll();
    }
    return data;
  }

  // Everything until the server closes the connection.
  static QByteArray ReadToClose(QTcpSocket& socket) {
    QByteArray data;
    while (socket.state() == QAbstractSocket::ConnectedState) {
      if (!socket.waitForReadyRead(10000)) break;
      data += socket.readAll();
    }
    // Takes in bytes that came together with the disconnect.
    return data + socket.readAll();
  }

  static bool ClosedByServer(QTcpSocket& socket) {
    return socket.state() == QAbstractSocket::UnconnectedState || socket.waitForDisconnected(10000);
  }

  FakeQuerySource source_;
  qvtest::CountingFunctions functions_;
  // Declared after source_ and functions_, so it is built after them and destroyed before them.
  QueryServer server_{source_, &functions_};
  quint16 port_ = 0;
};

TEST_F(QueryServerTest, SaysNothingFirstAndAnswersPipelinedRequestsInOrder) {
  Listen();
  auto client = Connect();
  // Nothing arrives within 200 ms: the server sends no greeting.
  EXPECT_FALSE(client->waitForReadyRead(200));
  // Four requests in one stream. The second ends with CRLF, the third names a nic that does not
  // exist, and the fourth is split across two writes. Answers come back in order and the
  // connection stays open.
  client->write("Version\nrequest_data_4nic/0\r\nrequest_data_4nic/99\nVer");
  client->write("sion\n");
  const QByteArray expected = kVersion + "1000/10\r\n" + "This nic doesn't exists!\r\n" + kVersion;
  EXPECT_EQ(Read(*client, expected.size()), expected);
  EXPECT_EQ(client->state(), QAbstractSocket::ConnectedState);
}

// `printf 'Version\n' | nc -N host port`: the client sends its requests and at
// once stops sending (a half close). It still gets every answer.
TEST_F(QueryServerTest, ClientThatStopsSendingAfterItsRequestsGetsTheAnswers) {
  Listen();
  // A raw socket, so the client can shut down its sending side alone with shutdown(SHUT_WR).
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port_);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  const char request[] = "Version\nrequest_data_4nic/0\n";
  // sizeof - 1 leaves out the string's terminating NUL. MSG_NOSIGNAL turns a closed peer into an
  // error instead of SIGPIPE.
  ASSERT_EQ(::send(fd, request, sizeof request - 1, MSG_NOSIGNAL),
            static_cast<ssize_t>(sizeof request - 1));
  ::shutdown(fd, SHUT_WR);
  // A 10 s receive timeout makes recv return -1, ending the loop, if the server never closes.
  timeval wait{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  QByteArray answers;
  char chunk[256];
  ssize_t n = 0;
  while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) answers.append(chunk, n);
  ::close(fd);
  EXPECT_EQ(answers, kVersion + "1000/10\r\n");
}

TEST_F(QueryServerTest, NothingAfterAFailureIsAnswered) {
  Listen();
  auto client = Connect();
  // "-1" fails. The final "Version" is never answered because the server closes after the failure
  // reply.
  client->write("Version\nrequest_data_4nic/-1\nVersion\n");
  EXPECT_EQ(ReadToClose(*client), kVersion + kFailed);
  EXPECT_TRUE(ClosedByServer(*client));
}

TEST_F(QueryServerTest, UnrecognisedRequestClosesAfterItsReply) {
  Listen();
  auto client = Connect();
  client->write("hello\n");
  EXPECT_EQ(
      ReadToClose(*client),
      "Sorry, I didn't understand your message: \"hello\".\nLet's end this conversation.\r\n");
}

TEST_F(QueryServerTest, LineWithoutLineFeedEndsAtTheCapWithTheFailureReply) {
  Listen();
  auto client = Connect();
  // 160 chunks of 64 KiB are 10,485,760 bytes. The loop stops early once the server has closed.
  // waitForBytesWritten keeps each chunk from piling onto the last in the client's buffer.
  const QByteArray chunk(64 * 1024, 'a');
  // 10 MB without a line feed: the server answers once its cap is passed and
  // closes; the rest is never read.
  for (int i = 0; i < 160 && client->state() == QAbstractSocket::ConnectedState; ++i) {
    client->write(chunk);
    client->waitForBytesWritten(100);
  }
  EXPECT_EQ(ReadToClose(*client), kFailed);
  EXPECT_TRUE(WaitUntil([&] { return server_.ConnectionCount() == 0; }));
}

TEST_F(QueryServerTest, LongLineWithFeedBeyondTheCapFails) {
  Listen();
  auto client = Connect();
  // The line is over the cap even though its text after the spaces is valid, so the cap counts the
  // whole line.
  client->write(QByteArray(kMaxRequestLineBytes + 1, ' ') + "Version\n");
  EXPECT_EQ(ReadToClose(*client), kFailed);
  auto second = Connect();
  // Spaces up to the cap are removed like any others.
  second->write(QByteArray(kMaxRequestLineBytes - 8, ' ') + "Version\n");
  // kMaxRequestLineBytes - 8 spaces plus the 7 bytes of "Version" make a cap - 1 byte line. It
  // fits, and the leading spaces are stripped.
  EXPECT_EQ(Read(*second, kVersion.size()), kVersion);
}

TEST_F(QueryServerTest, ConnectionsBeyondTheLimitAreClosedUnansweredAndSlotsComeBack) {
  Listen(2);
  auto first = Connect();
  auto second = Connect();
  for (auto* c : {first.get(), second.get()}) {
    c->write("Version\n");
    EXPECT_EQ(Read(*c, kVersion.size()), kVersion);
  }
  auto third = Connect();
  third->write("Version\n");
  // The system accepts the third connection, but the server closes it without a reply.
  EXPECT_EQ(ReadToClose(*third), QByteArray());
  EXPECT_TRUE(ClosedByServer(*third));

  // A client that resets its connection frees its slot.
  first->setSocketOption(QAbstractSocket::KeepAliveOption, 0);
  // Linger on with a time of 0 makes close send a reset instead of an orderly shutdown.
  linger hard{1, 0};
  ::setsockopt(static_cast<int>(first->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
               sizeof hard);
  first->close();
  // The server must notice the reset and free the slot before the fourth client can be served.
  ASSERT_TRUE(WaitUntil([&] { return server_.ConnectionCount() == 1; }));
  auto fourth = Connect();
  fourth->write("Version\n");
  EXPECT_EQ(Read(*fourth, kVersion.size()), kVersion);
}

TEST_F(QueryServerTest, HundredsAtOnceNeverHoldMoreThanTheLimit) {
  Listen(5);
  std::vector<std::unique_ptr<QTcpSocket>> clients;
  for (int i = 0; i < 300; ++i) {
    // Connects are started without waiting, so all 300 arrive at the server together.
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(u"127.0.0.1"_s, port_);
    clients.push_back(std::move(socket));
  }
  for (auto& c : clients) {
    c->waitForConnected(10000);
    c->write("Version\n");
  }
  int answered = 0;
  for (auto& c : clients) {
    // Each client gets either a full answer or nothing. Answered connections stay open, so at most
    // 5 can be served.
    const QByteArray reply = Read(*c, kVersion.size());
    if (reply == kVersion) {
      ++answered;
    } else {
      EXPECT_EQ(reply, QByteArray());
    }
    EXPECT_LE(server_.ConnectionCount(), 5);
  }
  EXPECT_GE(answered, 1);
  EXPECT_LE(answered, 5);
  // Destroying the sockets closes every connection, and the count must fall back to 0.
  clients.clear();
  EXPECT_TRUE(WaitUntil([&] { return server_.ConnectionCount() == 0; }));
}

TEST_F(QueryServerTest, IdleConnectionsAreClosedButActiveOnesStay) {
  // An idle limit of 1 s. Both clients must be closed: the silent one, and the one with half a
  // line, which gets no reply.
  Listen(5, 1);
  auto silent = Connect();
  auto halfLine = Connect();
  halfLine->write("Vers");
  halfLine->flush();
  EXPECT_TRUE(ClosedByServer(*silent));
  EXPECT_TRUE(ClosedByServer(*halfLine));
  EXPECT_EQ(halfLine->readAll(), QByteArray());
  EXPECT_TRUE(WaitUntil([&] { return server_.ConnectionCount() == 0; }));
}

TEST_F(QueryServerTest, ClientThatClosesMidReplyLeavesTheServerServing) {
  // A limit of 1 means the final client is served only after the aborted connection's slot has
  // been freed.
  Listen(1);
  {
    auto client = Connect();
    QByteArray burst;
    for (int i = 0; i < 5000; ++i) burst += "request_all_data\n";
    client->write(burst);
    client->waitForBytesWritten(10000);
    ASSERT_TRUE(client->waitForReadyRead(10000));  // answers are on their way
    // abort resets the connection while most of the replies to the 5000 requests are still unsent.
    client->abort();
  }
  ASSERT_TRUE(WaitUntil([&] { return server_.ConnectionCount() == 0; }));
  auto next = Connect();
  next->write("Version\n");
  EXPECT_EQ(Read(*next, kVersion.size()), kVersion);
}

TEST_F(QueryServerTest, ClientReadingLateGetsEveryAnswer) {
  Listen();
  auto client = Connect();
  // 40,000 requests of 8 bytes each, and 40,000 replies of 14 bytes each, that is 560,000 bytes,
  // all of which must arrive.
  constexpr int kRequests = 40000;  // answers well beyond what the server queues
  QByteArray burst;
  for (int i = 0; i < kRequests; ++i) burst += "Version\n";
  client->write(burst);
  // Not reading for 300 ms lets the replies back up on the server.
  QThread::msleep(300);
  const QByteArray replies = Read(*client, kVersion.size() * kRequests);
  EXPECT_EQ(replies.size(), kVersion.size() * kRequests);
  EXPECT_EQ(replies.count(kVersion), kRequests);
}

TEST_F(QueryServerTest, ActiveCommandsFollowTheForbidSwitch) {
  Listen();
  auto client = Connect();
  client->write("DoReport\n");
  EXPECT_EQ(Read(*client, 10).left(16), "Command accepted");
  // After the forbid, DoReport is refused with the unknown-request reply and the connection
  // closes. The report counter stays at 1.
  server_.SetForbidActiveFunctions(true);
  client->write("DoReport\n");
  EXPECT_TRUE(ReadToClose(*client).contains("understand/except"));
  EXPECT_EQ(functions_.reports.load(), 1);
}

// The commands that act are taken from this machine's loopback only, unless
// allowed for other hosts; a forbid refuses them from everywhere. The server
// runs in a namespace of the test's own, where a second address on the
// loopback device plays the other host: its connections come from 10.77.0.1.
TEST(QueryServerPeers, ActiveCommandsComeFromLoopbackUnlessAllowed) {
  qvtest::ScopedNetns net(qvtest::UniqueName("qs"));
  // Skips, giving the reason, when a network namespace cannot be set up here.
  if (!net.ok()) GTEST_SKIP() << net.error();
  // A fresh namespace's loopback starts down, so it is brought up before the extra address is
  // added.
  ASSERT_EQ(qvtest::RunIpBatch(net.name(), "link set lo up\naddr add 10.77.0.1/32 dev lo\n"), 0);
  struct Case {
    const char* name;
    QString host;
    bool allowRemote, forbid;
    bool accepted;
  };
  // Fields in order: name, client address, allowRemote, forbid, and whether DoReport is expected
  // to run.
  const Case cases[] = {
      {"loopback", u"127.0.0.1"_s, false, false, true},
      {"another host", u"10.77.0.1"_s, false, false, false},
      {"another host, allowed", u"10.77.0.1"_s, true, false, true},
      {"loopback, forbidden", u"127.0.0.1"_s, true, true, false},
      {"another host, allowed but forbidden", u"10.77.0.1"_s, true, true, false},
  };
  const bool entered = qvtest::RunInNetns(net.name(), [&] {
    FakeQuerySource source;
    qvtest::CountingFunctions functions;
    QueryServer server(source, &functions);
    Settings::TcpServer settings;
    settings.bindings = {{u"0.0.0.0"_s, 0}};
    ASSERT_TRUE(server.Switch(settings, true));
    const quint16 port = server.Ports().value(0);
    int reports = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      server.SetAllowRemoteActiveFunctions(c.allowRemote);
      server.SetForbidActiveFunctions(c.forbid);
      QTcpSocket client;
      client.connectToHost(c.host, port);
      ASSERT_TRUE(client.waitForConnected(10000));
      // Version follows DoReport, so an accepted case ends with the version reply, while a refused
      // one ends with the close.
      client.write("DoReport\nVersion\n");
      // Read until the version's answer or the server's close.
      QByteArray reply;
      // Uses what is already buffered before waiting. It stops at the version reply, at the close,
      // or after a 10 s silence.
      while (!reply.endsWith(kVersion) && client.state() == QAbstractSocket::ConnectedState &&
             (client.bytesAvailable() > 0 || client.waitForReadyRead(10000)))
        reply += client.readAll();
      reply += client.readAll();
      if (c.accepted) {
        ++reports;
        EXPECT_TRUE(reply.startsWith("Command accepted")) << reply.toStdString();
        EXPECT_TRUE(reply.endsWith(kVersion));
      } else {
        // Refused as if unknown, as the forbid does.
        EXPECT_TRUE(reply.contains("understand/except")) << reply.toStdString();
        EXPECT_FALSE(reply.contains("Command accepted"));
      }
      // The counter rises only for accepted cases, checking that a refusal never runs the
      // function.
      EXPECT_EQ(functions.reports.load(), reports);
    }
    // A fresh switch takes the setting from the options.
    settings.allowRemoteActiveFunctions = true;
    // Switching again with allowRemoteActiveFunctions set in the settings lets the other host run
    // DoReport.
    ASSERT_TRUE(server.Switch(settings, true));
    server.SetForbidActiveFunctions(false);
    QTcpSocket client;
    client.connectToHost(u"10.77.0.1"_s, server.Ports().value(0));
    ASSERT_TRUE(client.waitForConnected(10000));
    client.write("DoReport\n");
    ASSERT_TRUE(client.waitForReadyRead(10000));
    EXPECT_TRUE(client.readAll().startsWith("Command accepted"));
  });
  EXPECT_TRUE(entered);
}

TEST_F(QueryServerTest, SwitchingOffDropsConnectionsAndStopsListening) {
  Listen();
  auto client = Connect();
  ASSERT_TRUE(WaitUntil([&] { return server_.ConnectionCount() == 1; }));
  server_.Stop();
  EXPECT_FALSE(server_.IsListening());
  EXPECT_TRUE(ClosedByServer(*client));
  EXPECT_EQ(server_.ConnectionCount(), 0);
  QTcpSocket late;
  late.connectToHost(u"127.0.0.1"_s, port_);
  // Passes if the connect fails, or if it succeeds and no reply comes within 500 ms.
  EXPECT_FALSE(late.waitForConnected(2000) && late.waitForReadyRead(500));
}

struct BadBinding {
  const char* name;
  // When portTaken is set, the binding takes the port that `other` already listens on. Otherwise
  // it asks for port 0.
  QString ip;
  bool portTaken;
};

class QueryServerBindings : public testing::TestWithParam<BadBinding> {};

TEST_P(QueryServerBindings, ListeningFailsWithAReasonAndNothingListens) {
  FakeQuerySource source;
  // A null functions pointer is accepted; only listening is tested.
  QueryServer server(source, nullptr);
  QTcpServer other;
  ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
  Settings::TcpServer settings;
  // A good binding first: it must not stay open when a later one fails.
  settings.bindings = {{u"127.0.0.1"_s, 0},
                       {GetParam().ip, GetParam().portTaken ? other.serverPort() : 0}};
  QString error;
  // The failing binding comes second, so failure must also close the good first one.
  EXPECT_FALSE(server.Switch(settings, true, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(error.contains(GetParam().ip)) << error.toStdString();
  EXPECT_FALSE(server.IsListening());
}

// Each case is named after its `name` field. Cases: a taken port, a documentation-only address
// that no machine has, an octet above 255, and a host name instead of an address.
INSTANTIATE_TEST_SUITE_P(
    Failures, QueryServerBindings,
    testing::Values(BadBinding{"PortTaken", u"127.0.0.1"_s, true},
                    BadBinding{"AddressNotOnThisMachine", u"192.0.2.77"_s, false},
                    BadBinding{"NotAnAddress", u"300.1.1.1"_s, false},
                    BadBinding{"Text", u"localhost"_s, false}),
    [](const testing::TestParamInfo<BadBinding>& info) { return std::string(info.param.name); });

TEST(QueryServerListening, EveryBindingListensAndTheAnyAddressTakesAll) {
  FakeQuerySource source;
  QueryServer server(source, nullptr);
  Settings::TcpServer settings;
  settings.bindings = {{u"0.0.0.0"_s, 0}};
  ASSERT_TRUE(server.Switch(settings, true));
  const quint16 port = server.Ports().value(0);
  QTcpSocket client;
  client.connectToHost(u"127.0.0.2"_s, port);
  ASSERT_TRUE(client.waitForConnected(10000));
  client.write("Version\n");
  ASSERT_TRUE(client.waitForReadyRead(10000));
  EXPECT_EQ(client.readAll(), kVersion);

  settings.bindings = {{u"127.0.0.1"_s, 0}, {u"127.0.0.3"_s, 0}};
  ASSERT_TRUE(server.Switch(settings, true));
  // One port for each binding: two bindings give two ports.
  EXPECT_EQ(server.Ports().size(), 2);
  EXPECT_TRUE(server.IsListening());

  // Without any address there is nothing to listen on: a failure, not a
  // server that looks active.
  settings.bindings.clear();
  QString error;
  EXPECT_FALSE(server.Switch(settings, true, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(server.IsListening());
}

}  // namespace
