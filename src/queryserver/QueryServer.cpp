#include "queryserver/QueryServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <atomic>
#include <memory>
#include <vector>

#include "queryserver/QuerySource.h"
#include "queryserver/TCPServerEngine.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Bytes of the socket's own read buffer: enough for a few long lines, and what
// a client can make the server hold while it sends no line feed.
constexpr qint64 kReadBufferBytes = 4 * kMaxRequestLineBytes;
// Answers waiting to be sent above which no further request of that client is
// read until it takes them.
constexpr qint64 kPendingReplyBytes = 256 * 1024;
// Closing while a client still sends would reset the connection and could
// destroy the last answer before the client reads it. So unread input is
// drained until the client is quiet this long, at most kLingerCap.
constexpr std::chrono::milliseconds kQuietBeforeClose(200);
constexpr std::chrono::milliseconds kLingerCap(2000);

}  // namespace

// Lives on the server's thread; owns the listening sockets and the connections.
class QueryServerWorker : public QObject {
 public:
  QueryServerWorker(QuerySource& source, ActiveFunctions* functions)
      : source_(source), functions_(functions) {}
  ~QueryServerWorker() override { StopListening(); }

  bool Listen(const Settings::TcpServer& settings, QString* error);
  void StopListening();
  bool IsListening() const { return !servers_.empty(); }
  QList<quint16> Ports() const {
    QList<quint16> ports;
    for (const auto& server : servers_) ports.append(server->serverPort());
    return ports;
  }

  QuerySource& source_;
  ActiveFunctions* functions_;
  std::atomic<bool> forbid_{false};
  std::atomic<int> connections_{0};

 private:
  void Accept(QTcpServer& server);

  std::vector<std::unique_ptr<QTcpServer>> servers_;
  int maxConnections_ = 0;
  std::chrono::milliseconds idleTime_ = QueryServer::kDefaultIdleTime;
};

namespace {

// One client: reads its request lines, answers them in order, closes when the
// protocol says so or when it stays idle. Holds one connection slot while it lives.
class ClientConnection : public QObject {
 public:
  ClientConnection(QueryServerWorker& worker, QTcpSocket* socket,
                   std::chrono::milliseconds idleTime)
      : QObject(&worker), worker_(worker), socket_(socket) {
    ++worker_.connections_;
    socket_->setParent(this);
    socket_->setReadBufferSize(kReadBufferBytes);
    // Finds peers that vanished without a word once the idle time has not.
    socket_->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    idle_.setSingleShot(true);
    idle_.setInterval(idleTime);
    connect(&idle_, &QTimer::timeout, this, [this] { Drop(); });
    quiet_.setSingleShot(true);
    quiet_.setInterval(kQuietBeforeClose);
    connect(&quiet_, &QTimer::timeout, this, [this] { socket_->disconnectFromHost(); });
    connect(socket_, &QTcpSocket::readyRead, this, [this] { Serve(); });
    connect(socket_, &QTcpSocket::bytesWritten, this, [this] {
      if (!closing_) Serve();
    });
    connect(socket_, &QTcpSocket::disconnected, this, [this] { Drop(); });
    connect(socket_, &QTcpSocket::errorOccurred, this, [this] { Drop(); });
    idle_.start();
    Serve();  // a client may have spoken before it was accepted
  }
  ~ClientConnection() override { --worker_.connections_; }

 private:
  void Serve() {
    if (closing_) {
      Drain();
      return;
    }
    while (!closing_ && socket_->state() == QAbstractSocket::ConnectedState) {
      if (socket_->bytesToWrite() > kPendingReplyBytes) return;  // resumes on bytesWritten
      if (!socket_->canReadLine()) {
        if (socket_->bytesAvailable() > kMaxRequestLineBytes) Answer(QueryFailureReply());
        return;
      }
      QByteArray line = socket_->readLine();
      if (line.size() > kMaxRequestLineBytes + 1) {
        Answer(QueryFailureReply());
        return;
      }
      line.chop(1);  // the line feed
      Answer(TCPServerEngine(line, worker_.source_, worker_.functions_, worker_.forbid_.load()));
    }
  }

  void Answer(const QueryReply& reply) {
    socket_->write(reply.text);
    if (reply.close) {
      closing_ = true;
      // A client that never takes the answer or never stops sending is
      // dropped when the cap runs out.
      idle_.start(kLingerCap);
      if (socket_->bytesAvailable() == 0) {
        socket_->disconnectFromHost();  // sends what is pending, then closes
      } else {
        Drain();
      }
      return;
    }
    idle_.start();
  }

  void Drain() {
    socket_->skip(socket_->bytesAvailable());
    quiet_.start();
  }

  void Drop() {
    closing_ = true;
    idle_.stop();
    quiet_.stop();
    socket_->abort();
    deleteLater();
  }

  QueryServerWorker& worker_;
  QTcpSocket* socket_;
  QTimer idle_;
  QTimer quiet_;
  bool closing_ = false;
};

QHostAddress ListenAddress(const QString& ip) {
  if (ip == u"0.0.0.0"_s) return QHostAddress(QHostAddress::AnyIPv4);
  return QHostAddress(ip);
}

}  // namespace

bool QueryServerWorker::Listen(const Settings::TcpServer& settings, QString* error) {
  StopListening();
  maxConnections_ = settings.maxConnections;
  idleTime_ = std::chrono::seconds(settings.idleSeconds > 0 ? settings.idleSeconds : 1);
  forbid_ = settings.forbidActiveFunctions;
  for (const Settings::TcpServer::Binding& binding : settings.bindings) {
    const QHostAddress address = ListenAddress(binding.ip.trimmed());
    QString failure;
    auto server = std::make_unique<QTcpServer>();
    if (address.isNull()) {
      failure = u"not an IP address"_s;
    } else if (binding.port < 0 || binding.port > 65535) {
      failure = u"no port number"_s;
    } else if (!server->listen(address, static_cast<quint16>(binding.port))) {
      failure = server->errorString();
    }
    if (!failure.isEmpty()) {
      if (error) *error = binding.ip + u':' + QString::number(binding.port) + u": "_s + failure;
      StopListening();
      return false;
    }
    QTcpServer* raw = server.get();
    connect(raw, &QTcpServer::newConnection, this, [this, raw] { Accept(*raw); });
    servers_.push_back(std::move(server));
  }
  return true;
}

void QueryServerWorker::Accept(QTcpServer& server) {
  while (QTcpSocket* socket = server.nextPendingConnection()) {
    if (connections_.load() >= maxConnections_) {
      socket->abort();  // beyond the limit: closed at once, unanswered
      delete socket;
      continue;
    }
    new ClientConnection(*this, socket, idleTime_);
  }
}

void QueryServerWorker::StopListening() {
  servers_.clear();
  // Connections end with the server; each frees its slot as it goes.
  const auto clients = findChildren<QObject*>(Qt::FindDirectChildrenOnly);
  for (QObject* client : clients) delete client;
}

QueryServer::QueryServer(QuerySource& source, ActiveFunctions* functions)
    : worker_(new QueryServerWorker(source, functions)) {
  thread_.setObjectName(u"QueryServer"_s);
  worker_->moveToThread(&thread_);
  thread_.start();
}

QueryServer::~QueryServer() {
  Stop();
  thread_.quit();
  thread_.wait();
  delete worker_;
}

namespace {
template <typename F>
auto OnThread(QObject* worker, F&& f) {
  using R = decltype(f());
  if constexpr (std::is_void_v<R>) {
    QMetaObject::invokeMethod(worker, std::forward<F>(f), Qt::BlockingQueuedConnection);
  } else {
    R result{};
    QMetaObject::invokeMethod(
        worker, [&] { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
  }
}
}  // namespace

bool QueryServer::Switch(const Settings::TcpServer& settings, bool active, QString* error) {
  return OnThread(worker_, [&] {
    if (!active) {
      worker_->StopListening();
      return true;
    }
    return worker_->Listen(settings, error);
  });
}

bool QueryServer::IsListening() const {
  return OnThread(worker_, [this] { return worker_->IsListening(); });
}

QList<quint16> QueryServer::Ports() const {
  return OnThread(worker_, [this] { return worker_->Ports(); });
}

int QueryServer::ConnectionCount() const { return worker_->connections_.load(); }

void QueryServer::SetForbidActiveFunctions(bool forbid) { worker_->forbid_ = forbid; }
