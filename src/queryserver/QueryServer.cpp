#include "queryserver/QueryServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "base/OnThread.h"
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

// Passes every accepted connection on as a bare descriptor, so that it can be
// served on another thread.
class ListeningSocket : public QTcpServer {
 public:
  explicit ListeningSocket(std::function<void(qintptr)> accept) : accept_(std::move(accept)) {}

 protected:
  void incomingConnection(qintptr descriptor) override { accept_(descriptor); }

 private:
  std::function<void(qintptr)> accept_;
};

// A thread that serves connections; they are children of its context object.
struct ServingThread {
  QThread thread;
  QObject context;
};

// Lives on the server's accepting thread; owns the listening sockets and hands
// every accepted connection to one of the serving threads in turn.
class QueryServerWorker : public QObject {
 public:
  QueryServerWorker(QuerySource& source, ActiveFunctions* functions)
      : source_(source), functions_(functions) {
    const int count = std::clamp(QThread::idealThreadCount() * 2, 2, 4);
    for (int i = 0; i < count; ++i) {
      auto serving = std::make_unique<ServingThread>();
      serving->thread.setObjectName(u"QueryServe%1"_s.arg(i));
      serving->context.moveToThread(&serving->thread);
      serving->thread.start();
      serving_.push_back(std::move(serving));
    }
  }
  ~QueryServerWorker() override {
    StopListening();
    for (auto& serving : serving_) {
      serving->thread.quit();
      serving->thread.wait();
    }
  }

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
  std::atomic<bool> allowRemote_{false};
  std::atomic<int> connections_{0};
  // Changes with every stop, so a connection still on its way to a serving
  // thread when the server stops is closed on arrival.
  std::atomic<int> generation_{0};

 private:
  void Accept(qintptr descriptor);

  std::vector<std::unique_ptr<ServingThread>> serving_;
  std::size_t next_ = 0;
  std::vector<std::unique_ptr<ListeningSocket>> servers_;
  int maxConnections_ = 0;
  std::chrono::milliseconds idleTime_ = QueryServer::kDefaultIdleTime;
};

namespace {

// A peer on this machine's loopback, also when it comes as an IPv4 address
// mapped into IPv6.
bool IsLoopback(const QHostAddress& peer) {
  bool v4 = false;
  const quint32 address = peer.toIPv4Address(&v4);
  return v4 ? QHostAddress(address).isLoopback() : peer.isLoopback();
}

// One client: reads its request lines, answers them in order, closes when the
// protocol says so or when it stays idle. Holds one connection slot while it lives.
class ClientConnection : public QObject {
 public:
  // Takes over the slot counted for it when it was accepted.
  ClientConnection(QueryServerWorker& worker, QObject& context, QTcpSocket* socket,
                   std::chrono::milliseconds idleTime)
      : QObject(&context),
        worker_(worker),
        socket_(socket),
        fromLoopback_(IsLoopback(socket->peerAddress())) {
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
      // The commands that act are for this machine's own users, unless the
      // user allowed them to other hosts.
      const bool forbid =
          worker_.forbid_.load() || (!fromLoopback_ && !worker_.allowRemote_.load());
      Answer(TCPServerEngine(line, worker_.source_, worker_.functions_, forbid));
    }
  }

  void Answer(const QueryReply& reply) {
    socket_->write(reply.text);
    // An answer that keeps the connection goes to the kernel at once: a client
    // that stops sending after its last request (a half close, as `nc -N`
    // does) is seen as gone by the socket, which then drops what it still
    // holds. A closing answer is sent by the close below.
    if (!reply.close) socket_->flush();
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
  const bool fromLoopback_;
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
  allowRemote_ = settings.allowRemoteActiveFunctions;
  // Switched on without an address it would listen nowhere and look active.
  if (settings.bindings.empty()) {
    if (error) *error = u"No address to listen on"_s;
    return false;
  }
  for (const Settings::TcpServer::Binding& binding : settings.bindings) {
    const QHostAddress address = ListenAddress(binding.ip.trimmed());
    QString failure;
    auto server =
        std::make_unique<ListeningSocket>([this](qintptr descriptor) { Accept(descriptor); });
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
    servers_.push_back(std::move(server));
  }
  return true;
}

void QueryServerWorker::Accept(qintptr descriptor) {
  if (connections_.load() >= maxConnections_) {
    QTcpSocket refused;  // beyond the limit: closed at once, unanswered
    refused.setSocketDescriptor(descriptor);
    refused.abort();
    return;
  }
  ++connections_;
  ServingThread& serving = *serving_[next_++ % serving_.size()];
  const int generation = generation_.load();
  QMetaObject::invokeMethod(
      &serving.context,
      [this, &serving, descriptor, generation, idle = idleTime_] {
        auto* client = new QTcpSocket;
        client->setSocketDescriptor(descriptor);
        if (generation != generation_.load()) {
          client->abort();
          delete client;
          --connections_;
          return;
        }
        new ClientConnection(*this, serving.context, client, idle);
      },
      Qt::QueuedConnection);
}

void QueryServerWorker::StopListening() {
  ++generation_;
  servers_.clear();
  // Connections end with the server; each frees its slot as it goes.
  for (auto& serving : serving_) {
    QMetaObject::invokeMethod(
        &serving->context,
        [&context = serving->context] {
          const auto clients = context.findChildren<QObject*>(Qt::FindDirectChildrenOnly);
          for (QObject* client : clients) delete client;
        },
        Qt::BlockingQueuedConnection);
  }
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

void QueryServer::SetAllowRemoteActiveFunctions(bool allow) { worker_->allowRemote_ = allow; }
