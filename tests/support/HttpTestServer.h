#pragma once
// A small HTTP/1.1 server for tests, on loopback (or on a listening socket the
// test made, e.g. inside a network namespace of its own). It serves fixed
// answers by path: status, body, a Location header, slow bodies sent in
// chunks, and truncated bodies (a Content-Length larger than what is sent
// before the connection closes). It runs on the thread it lives on (it may
// be moved to a thread of its own), which must process events while clients
// talk to it.

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <functional>
#include <mutex>

namespace qvtest {

struct HttpAnswer {
  HttpAnswer() = default;
  HttpAnswer(int status_, QByteArray body_, QByteArray location_ = {}, int chunkSize_ = 0,
             int chunkDelayMs_ = 0, qint64 declaredLength_ = -1)
      : status(status_),
        body(std::move(body_)),
        location(std::move(location_)),
        chunkSize(chunkSize_),
        chunkDelayMs(chunkDelayMs_),
        declaredLength(declaredLength_) {}

  int status = 200;
  QByteArray body;
  QByteArray location;         // sent as Location when not empty
  int chunkSize = 0;           // > 0: the body goes out in chunks of this size ...
  int chunkDelayMs = 0;        // ... with this pause before each
  qint64 declaredLength = -1;  // > body size: the connection closes short of it
};

class HttpTestServer final : public QObject {
 public:
  HttpTestServer() {
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { Accept(); });
  }

  bool Listen() { return server_.listen(QHostAddress::LocalHost, 0); }
  // Serves on a socket that already listens (made by the caller).
  bool ListenOn(qintptr descriptor) { return server_.setSocketDescriptor(descriptor); }
  quint16 Port() const { return server_.serverPort(); }
  QString Url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(Port()).arg(path);
  }

  void Set(const QString& path, HttpAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
  }
  // Paths requested so far, in order.
  QList<QString> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  int Count(const QString& path) const { return static_cast<int>(Requests().count(path)); }
  QList<QByteArray> UserAgents() const {
    std::lock_guard lock(mutex_);
    return userAgents_;
  }

 private:
  void Accept();
  static void Answer(QTcpSocket* socket, const HttpAnswer& a);
  static void SendChunk(QPointer<QTcpSocket> socket, HttpAnswer a, qsizetype offset);
  static QByteArray Reason(int status);

  QTcpServer server_{this};  // a child, so that it moves with this object
  mutable std::mutex mutex_;
  QHash<QString, HttpAnswer> answers_;
  QList<QString> requests_;
  QList<QByteArray> userAgents_;
};

// Processes events of this thread until `done` holds or `seconds` pass.
bool ProcessEventsUntil(const std::function<bool()>& done, int seconds = 20);

}  // namespace qvtest
