#pragma once

#include <QByteArray>
#include <QNetworkProxy>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>

class QIODevice;

// How the update connection fetches: its user agent, proxy, the largest body
// it accepts and how long a transfer may stall.
struct FetchOptions {
  QString userAgent = QStringLiteral("Quorvel_Update_Agent");
  QNetworkProxy proxy{QNetworkProxy::NoProxy};
  qint64 maxBytes = 64 * 1024;
  int stallTimeoutMs = 30000;
};

struct FetchResult {
  bool ok = false;
  // HTTP status of the answer; 0 when none came.
  int status = 0;
  // The body, when no sink was given.
  QByteArray body;
  // Why it failed, for the user and the error file.
  QString error;
  bool cancelled = false;
};

// (bytes so far, expected total or -1 when unknown)
using FetchProgress = std::function<void(qint64 received, qint64 total)>;

// Fetches `url` on the calling thread, which need not run an event loop of its
// own: the transfer runs in a local one. Redirects are not followed: a 3xx
// answer fails like any status outside 2xx, with its status kept. Only http
// and https are fetched. A body longer than `maxBytes` ends the transfer as a
// failure. The body goes to `sink` when given (a write failure ends the
// transfer), else into the result. `cancel`, when set from another thread,
// aborts the transfer within a moment.
FetchResult Fetch(const QUrl& url, const FetchOptions& options, QIODevice* sink = nullptr,
                  const FetchProgress& progress = {}, const std::atomic<bool>* cancel = nullptr);
