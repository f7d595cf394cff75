/*
 * Runs one HTTP GET to completion inside a local event loop and gathers everything into a
 * FetchResult. Handlers on the reply stream 2xx data into the sink or the body while counting
 * bytes, and they report progress. On trouble they call a shared fail lambda that records the
 * first reason and aborts the reply, and the finished signal quits the loop. After the loop the
 * outcome is chosen in order: a recorded failure, a non-2xx status, a network error, no status,
 * then the data still unread.
 */
#include "update/HttpFetch.h"

#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

// How often a running transfer looks at the cancel flag.
constexpr int kCancelPollMs = 50;
constexpr qint64 kReadBufferBytes = 256 * 1024;

}  // namespace

FetchResult Fetch(const QUrl& url, const FetchOptions& options, QIODevice* sink,
                  const FetchProgress& progress, const std::atomic<bool>* cancel) {
  FetchResult result;
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != u"http"_s && scheme != u"https"_s) || url.host().isEmpty()) {
    result.error = u"Not an http or https address: \""_s + url.toString() + u'"';
    return result;
  }

  QNetworkAccessManager manager;
  manager.setProxy(options.proxy);
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  request.setHeader(QNetworkRequest::UserAgentHeader, options.userAgent);
  request.setRawHeader("Accept", "text/html, */*");
  request.setTransferTimeout(options.stallTimeoutMs);

  QNetworkReply* reply = manager.get(request);
  // Received data waits in a small buffer until it is written out, so a large
  // patch never sits in memory as a whole.
  reply->setReadBufferSize(kReadBufferBytes);
  QEventLoop loop;
  qint64 received = 0;
  QString failure;
  const auto fail = [&](const QString& why) {
    if (failure.isEmpty()) failure = why;
    // Only the first reason is kept; abort ends the reply, whose finished signal then quits the
    // loop.
    reply->abort();
  };
  QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
    // A redirect or error page is not part of the body.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299) return;
    const QByteArray chunk = reply->readAll();
    received += chunk.size();
    // The limit is checked before writing, so the chunk that crosses it is neither written nor
    // kept.
    if (received > options.maxBytes) {
      fail(u"The answer is larger than "_s + QString::number(options.maxBytes) + u" bytes"_s);
      return;
    }
    if (sink != nullptr) {
      if (sink->write(chunk) != chunk.size())
        fail(u"Cannot write the download: "_s + sink->errorString());
    } else {
      result.body += chunk;
    }
  });
  QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 bytes, qint64 total) {
    if (progress && failure.isEmpty()) progress(bytes, total);
  });
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer cancelPoll;
  if (cancel != nullptr) {
    QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
      if (cancel->load()) {
        result.cancelled = true;
        fail(u"The transfer was cancelled"_s);
      }
    });
    cancelPoll.start(kCancelPollMs);
  }
  // A reply that has already finished emitted finished before the loop ran, so exec would have
  // nothing to end it.
  if (!reply->isFinished()) loop.exec();
  cancelPoll.stop();

  result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // A cancel or size failure is reported ahead of whatever status the server sent.
  if (!failure.isEmpty()) {
    result.error = failure;
  } else if (result.status != 0 && (result.status < 200 || result.status > 299)) {
    result.error = u"HTTP/1.1 "_s + QString::number(result.status) + u' ' +
                   reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
  } else if (reply->error() != QNetworkReply::NoError) {
    result.error = reply->errorString();
  } else if (result.status == 0) {
    result.error = u"No HTTP answer"_s;
  } else {
    // The rest that came with the end of the answer.
    const QByteArray rest = reply->readAll();
    received += rest.size();
    if (received > options.maxBytes) {
      result.error =
          u"The answer is larger than "_s + QString::number(options.maxBytes) + u" bytes"_s;
    } else if (sink != nullptr && sink->write(rest) != rest.size()) {
      result.error = u"Cannot write the download: "_s + sink->errorString();
    } else {
      if (sink == nullptr) result.body += rest;
      result.ok = true;
    }
  }
  // Partial data is never handed back with a failure.
  if (!result.ok) result.body.clear();
  return result;
}
