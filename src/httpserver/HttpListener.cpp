#include "httpserver/HttpListener.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <memory>

#include "base/OnThread.h"
#include "httpserver/HttpRoutes.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Watches one connection for the bounds the HTTP library does not keep. A
// child of its socket, so it goes with it.
class ConnectionGuard : public QObject {
 public:
  ConnectionGuard(QTcpSocket* socket, const HttpListener::Limits& limits)
      : QObject(socket), socket_(socket), maxBytes_(limits.maxRequestBytes) {
    idle_.setSingleShot(true);
    idle_.setInterval(limits.idleTime);
    connect(&idle_, &QTimer::timeout, this, [this] { socket_->abort(); });
    // Connected before the server's own reader, so it sees each chunk first.
    connect(socket_, &QTcpSocket::readyRead, this, [this] { Received(); });
    connect(socket_, &QTcpSocket::bytesWritten, this, [this] {
      // An answer went out: the next request starts afresh.
      pending_ = 0;
      atRequestStart_ = true;
      idle_.start();
    });
    idle_.start();
  }

 private:
  void Received() {
    if (refused_) {
      socket_->skip(socket_->bytesAvailable());
      return;
    }
    pending_ += socket_->bytesAvailable();
    if (pending_ > maxBytes_) {
      // Too much without a complete request: the server never sees the rest.
      Refuse("431 Request Header Fields Too Large", "Request line or headers too big\n");
      return;
    }
    if (!atRequestStart_) return;
    // The HTTP library answers nothing to a method it does not know, or to
    // what is no HTTP at all, and would keep such a client until the idle
    // time runs out: the first word of a request tells them apart.
    const QByteArray start = socket_->peek(kLongestMethod + 1);
    const qsizetype space = start.indexOf(' ');
    if (space < 0 && start.size() <= kLongestMethod) return;  // more to come
    atRequestStart_ = false;
    const QByteArray method = start.left(space);
    if (method == "GET" || method == "HEAD") return;
    const bool word = !method.isEmpty() && std::all_of(method.begin(), method.end(),
                                                       [](char c) { return c >= 'A' && c <= 'Z'; });
    if (word) {
      Refuse("405 Method Not Allowed", "Method Not Allowed\n", "Allow: GET, HEAD\r\n");
    } else {
      Refuse("400 Bad Request", "Bad Request\n");
    }
  }

  // Answers at once and closes; the HTTP library sees nothing of the request.
  void Refuse(const QByteArray& status, const QByteArray& text, const QByteArray& extra = {}) {
    refused_ = true;
    socket_->skip(socket_->bytesAvailable());
    socket_->write("HTTP/1.1 " + status + "\r\nContent-Type: text/plain; charset=utf-8\r\n" +
                   extra + "Content-Length: " + QByteArray::number(text.size()) +
                   "\r\nConnection: close\r\n\r\n" + text);
    socket_->disconnectFromHost();
  }

  // "OPTIONS" and "CONNECT"; a longer first word is no method.
  static constexpr qsizetype kLongestMethod = 7;

  QTcpSocket* socket_;
  const qint64 maxBytes_;
  QTimer idle_;
  qint64 pending_ = 0;
  bool atRequestStart_ = true;
  bool refused_ = false;
};

// Hands the HTTP server only the connections within the limit, each with
// its guard.
class GuardedTcpServer : public QTcpServer {
 public:
  GuardedTcpServer(std::atomic<int>& connections, const HttpListener::Limits& limits)
      : connections_(connections), limits_(limits) {}

 protected:
  void incomingConnection(qintptr descriptor) override {
    auto* socket = new QTcpSocket(this);
    socket->setSocketDescriptor(descriptor);
    if (connections_.load() >= limits_.maxConnections) {
      socket->abort();  // beyond the limit: closed at once, unanswered
      socket->deleteLater();
      return;
    }
    ++connections_;
    // An answer goes out in more than one write (head, then body): without
    // this, the body's last part waits for the client's delayed ACK (40 ms).
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QObject::destroyed, [&count = connections_] { --count; });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    new ConnectionGuard(socket, limits_);
    addPendingConnection(socket);
  }

 private:
  std::atomic<int>& connections_;
  const HttpListener::Limits limits_;
};

QHostAddress ListenAddress(const QString& ip) {
  if (ip == u"0.0.0.0"_s) return QHostAddress(QHostAddress::AnyIPv4);
  if (ip == u"::"_s) return QHostAddress(QHostAddress::AnyIPv6);
  return QHostAddress(ip);
}

QByteArray MethodName(QHttpServerRequest::Method method) {
  switch (method) {
    case QHttpServerRequest::Method::Get:
      return "GET";
    case QHttpServerRequest::Method::Head:
      return "HEAD";
    case QHttpServerRequest::Method::Post:
      return "POST";
    case QHttpServerRequest::Method::Put:
      return "PUT";
    case QHttpServerRequest::Method::Delete:
      return "DELETE";
    case QHttpServerRequest::Method::Options:
      return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
      return "PATCH";
    case QHttpServerRequest::Method::Trace:
      return "TRACE";
    case QHttpServerRequest::Method::Connect:
      return "CONNECT";
    default:
      return "UNKNOWN";
  }
}

}  // namespace

// Lives on the listener's thread: the HTTP server and its listening sockets.
class HttpWorker : public QAbstractHttpServer {
 public:
  HttpWorker(HttpSource& source, std::vector<FamilyCollector> collectors,
             HttpListener::Limits limits)
      : source_(source), collectors_(std::move(collectors)), limits_(limits) {}

  bool Listen(const Settings::Http& settings, QString* error);
  void StopListening();
  bool IsListening() const { return !servers_.empty(); }
  QList<quint16> Ports() const {
    QList<quint16> ports;
    for (const GuardedTcpServer* server : servers_) ports.append(server->serverPort());
    return ports;
  }

  std::atomic<int> connections_{0};

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
    Write(request, socket, HttpReply{404, "text/plain; charset=utf-8", "Not Found\n", {}});
  }

 private:
  void Write(const QHttpServerRequest& request, QTcpSocket* socket, const HttpReply& reply);

  HttpSource& source_;
  std::vector<FamilyCollector> collectors_;
  const HttpListener::Limits limits_;
  MetricsCache metricsCache_;
  // Owned here (the HTTP server does not free what it is bound to).
  std::vector<GuardedTcpServer*> servers_;
};

bool HttpWorker::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
  HttpRequest routed;
  routed.method = MethodName(request.method());
  routed.path = request.url().path(QUrl::FullyDecoded);
  routed.query = request.query();
  routed.accept = request.value("accept");
  routed.acceptEncoding = request.value("accept-encoding");
  routed.hasBody = !request.body().isEmpty() || !request.value("content-length").isEmpty() ||
                   !request.value("transfer-encoding").isEmpty();
  // A path that leaves the root (".." or a backslash) names no route.
  if (request.url().path(QUrl::FullyEncoded).contains(u"..") || routed.path.contains(u'\\'))
    routed.path = u"/.."_s;
  Write(request, socket, Route(routed, source_, collectors_, &metricsCache_));
  return true;
}

void HttpWorker::Write(const QHttpServerRequest& request, QTcpSocket* socket,
                       const HttpReply& reply) {
  QHttpServerResponder responder = makeResponder(request, socket);
  responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
  responder.writeHeader("Content-Type", reply.contentType);
  responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
  responder.writeHeader("X-Content-Type-Options", "nosniff");
  for (const auto& [key, value] : reply.headers) responder.writeHeader(key, value);
  // A HEAD is told the length of what GET would send, without it.
  if (request.method() == QHttpServerRequest::Method::Head) {
    responder.writeBody(QByteArray());
  } else {
    responder.writeBody(reply.body);
  }
}

bool HttpWorker::Listen(const Settings::Http& settings, QString* error) {
  StopListening();
  if (settings.ips.isEmpty()) {
    if (error) *error = u"No address to listen on"_s;
    return false;
  }
  for (const QString& ip : settings.ips) {
    const QHostAddress address = ListenAddress(ip.trimmed());
    QString failure;
    auto server = std::make_unique<GuardedTcpServer>(connections_, limits_);
    if (address.isNull()) {
      failure = u"not an IP address"_s;
    } else if (settings.port < 0 || settings.port > 65535) {
      failure = u"no port number"_s;
    } else if (!server->listen(address, static_cast<quint16>(settings.port))) {
      failure = server->errorString();
    }
    if (!failure.isEmpty()) {
      if (error) *error = ip + u':' + QString::number(settings.port) + u": "_s + failure;
      StopListening();
      return false;
    }
    bind(server.get());
    servers_.push_back(server.release());
  }
  return true;
}

void HttpWorker::StopListening() {
  // Deleting a listening socket closes it and every connection it accepted.
  for (GuardedTcpServer* server : servers_) delete server;
  servers_.clear();
}

HttpListener::HttpListener(HttpSource& source, std::vector<FamilyCollector> collectors,
                           Limits limits)
    : worker_(new HttpWorker(source, std::move(collectors), limits)) {
  thread_.setObjectName(u"HttpListener"_s);
  worker_->moveToThread(&thread_);
  thread_.start();
}

HttpListener::~HttpListener() {
  Stop();
  // The worker is freed on its own thread, where its sockets live.
  QMetaObject::invokeMethod(
      worker_, [w = worker_] { delete w; }, Qt::BlockingQueuedConnection);
  thread_.quit();
  thread_.wait();
}

bool HttpListener::Switch(const Settings::Http& settings, bool active, QString* error) {
  return OnThread(worker_, [&] {
    bool ok = true;
    if (active) {
      ok = worker_->Listen(settings, error);
    } else {
      worker_->StopListening();
    }
    listening_.store(worker_->IsListening());
    return ok;
  });
}

bool HttpListener::IsListening() const { return listening_.load(); }

QList<quint16> HttpListener::Ports() const {
  return OnThread(worker_, [this] { return worker_->Ports(); });
}

int HttpListener::ConnectionCount() const { return worker_->connections_.load(); }
