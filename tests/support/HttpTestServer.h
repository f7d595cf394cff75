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
  void Accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      auto* buffer = new QByteArray;
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0) return;
        const QList<QByteArray> lines = buffer->left(end).split('\n');
        buffer->clear();
        const QList<QByteArray> requestLine = lines.front().trimmed().split(' ');
        const QString path =
            requestLine.size() >= 2 ? QString::fromUtf8(requestLine[1]) : QString();
        HttpAnswer answer;
        answer.status = 404;
        answer.body = "not found";
        {
          std::lock_guard lock(mutex_);
          requests_.append(path);
          for (const QByteArray& line : lines.mid(1)) {
            if (line.toLower().startsWith("user-agent:"))
              userAgents_.append(line.mid(11).trimmed());
          }
          if (answers_.contains(path)) answer = answers_.value(path);
        }
        Answer(socket, answer);
      });
    }
  }

  static void Answer(QTcpSocket* socket, const HttpAnswer& a) {
    const qint64 length = a.declaredLength > a.body.size() ? a.declaredLength : a.body.size();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + " " + Reason(a.status) +
                      "\r\nContent-Length: " + QByteArray::number(length) +
                      "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
    if (!a.location.isEmpty()) head += "Location: " + a.location + "\r\n";
    socket->write(head + "\r\n");
    if (a.chunkSize <= 0) {
      socket->write(a.body);
      socket->disconnectFromHost();
      return;
    }
    SendChunk(QPointer<QTcpSocket>(socket), a, 0);
  }

  static void SendChunk(QPointer<QTcpSocket> socket, HttpAnswer a, qsizetype offset) {
    QTimer::singleShot(a.chunkDelayMs, socket, [socket, a, offset] {
      if (!socket) return;
      socket->write(a.body.mid(offset, a.chunkSize));
      const qsizetype next = offset + a.chunkSize;
      if (next >= a.body.size())
        socket->disconnectFromHost();
      else
        SendChunk(socket, a, next);
    });
  }

  static QByteArray Reason(int status) {
    switch (status) {
      case 200:
        return "OK";
      case 302:
        return "Found";
      case 404:
        return "Not Found";
      case 503:
        return "Service Unavailable";
      default:
        return "Status";
    }
  }

  QTcpServer server_{this};  // a child, so that it moves with this object
  mutable std::mutex mutex_;
  QHash<QString, HttpAnswer> answers_;
  QList<QString> requests_;
  QList<QByteArray> userAgents_;
};

// Processes events of this thread until `done` holds or `seconds` pass.
inline bool ProcessEventsUntil(const std::function<bool()>& done, int seconds = 20) {
  const QDeadlineTimer deadline(seconds * 1000);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

}  // namespace qvtest
