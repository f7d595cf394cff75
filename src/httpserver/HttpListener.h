#pragma once

#include <QList>
#include <QString>
#include <QThread>
#include <atomic>
#include <chrono>
#include <vector>

#include "httpserver/MetricFamilies.h"
#include "settings/Settings.h"

class HttpSource;
class HttpWorker;

// What one HTTP listener allows its clients.
struct HttpLimits {
  int maxConnections = 64;
  qint64 maxRequestBytes = 8 * 1024;
  std::chrono::milliseconds idleTime = std::chrono::seconds(10);
};

// The HTTP listener: /metrics, the JSON interface and the web page, read
// only, served by Qt's HTTP server on a thread of its own so that no request
// holds up the poll.
//
// Bounds the HTTP library leaves to its user, kept on the connections it is
// given: at most kMaxConnections at once (the rest closed at once, unanswered);
// at most kMaxRequestBytes of request line and headers before a request is
// complete (answered 431, then closed); a connection that completes no request
// within kIdleTime of its start or its last answer is closed.
//
// Every member is called on the thread that created the listener.
class HttpListener {
 public:
  using Limits = HttpLimits;

  // `source` outlives the listener and is read on its thread; `collectors`
  // add families to /metrics.
  explicit HttpListener(HttpSource& source, std::vector<FamilyCollector> collectors = {},
                        Limits limits = Limits());
  ~HttpListener();
  HttpListener(const HttpListener&) = delete;
  HttpListener& operator=(const HttpListener&) = delete;

  // Stops listening and drops every connection; with `active`, listens again
  // on every address of `settings`. When any address cannot listen, none
  // does: false with the reason.
  bool Switch(const Settings::Http& settings, bool active, QString* error = nullptr);
  void Stop() { Switch({}, false); }

  // As of the last Switch; asks nothing of the listener's thread.
  bool IsListening() const;
  // The listening ports, in the order of the addresses (port 0 asks for a free one).
  QList<quint16> Ports() const;
  int ConnectionCount() const;

 private:
  QThread thread_;
  HttpWorker* worker_;
  std::atomic<bool> listening_{false};
};
