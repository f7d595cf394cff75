/*
 * Accepts connections and reads each request up to the blank line after its headers. It records
 * the path and User-Agent under the mutex, then writes the answer set for that path, or a 404 if
 * none is set. A plain answer goes out at once and the socket then disconnects. A chunked one goes
 * out piece by piece on single-shot timers. Sockets delete themselves on disconnect, and each
 * one's request buffer is freed with it.
 */
#include "support/HttpTestServer.h"

namespace qvtest {

// Each round processes events for at most 20 ms and then sleeps 5 ms. The result is false once the
// deadline passes with `done` still false.
bool ProcessEventsUntil(const std::function<bool()>& done, int seconds) {
  const QDeadlineTimer deadline(seconds * 1000);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

void HttpTestServer::Accept() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    auto* buffer = new QByteArray;
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // The buffer lives on the heap so that successive readyRead calls share it, and deleting it on
    // the socket's destruction ties its life to the socket.
    QObject::connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
      buffer->append(socket->readAll());
      const qsizetype end = buffer->indexOf("\r\n\r\n");
      if (end < 0) return;
      const QList<QByteArray> lines = buffer->left(end).split('\n');
      buffer->clear();
      const QList<QByteArray> requestLine = lines.front().trimmed().split(' ');
      const QString path = requestLine.size() >= 2 ? QString::fromUtf8(requestLine[1]) : QString();
      HttpAnswer answer;
      answer.status = 404;
      answer.body = "not found";
      {
        std::lock_guard lock(mutex_);
        requests_.append(path);
        for (const QByteArray& line : lines.mid(1)) {
          // mid(11) skips the 11 characters of "user-agent:", and the match ignores case while the
          // stored value keeps its own.
          if (line.toLower().startsWith("user-agent:")) userAgents_.append(line.mid(11).trimmed());
        }
        if (answers_.contains(path)) answer = answers_.value(path);
      }
      Answer(socket, answer);
    });
  }
}

void HttpTestServer::Answer(QTcpSocket* socket, const HttpAnswer& a) {
  // With body "abc" and declaredLength 10, Content-Length says 10, but only 3 bytes follow before
  // the close.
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

void HttpTestServer::SendChunk(QPointer<QTcpSocket> socket, HttpAnswer a, qsizetype offset) {
  // With the socket as the timer's context, pending chunks are dropped when it is destroyed, and
  // the QPointer check also covers a socket that is already gone.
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

QByteArray HttpTestServer::Reason(int status) {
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

}  // namespace qvtest
