#pragma once

#include <QList>
#include <QString>
#include <QThread>
#include <chrono>

#include "settings/Settings.h"

class QuerySource;
class ActiveFunctions;
class QueryServerWorker;

// The TCP query server: one listening socket per binding on an accepting
// thread, every connection served by TCPServerEngine on one of a few serving
// threads of the server's own, so that neither a slow client nor a database
// read holds up the user-interface thread, and the poll holds up no answer.
//
// Hardening beyond the line protocol: a request line is read up to
// kMaxRequestLineBytes; a connection that completes no request within the idle
// time is closed; connections beyond the limit are closed at once, unanswered;
// a client that does not read its answers is not served further until it does;
// the commands that act ("DoUpdate", "DoReport") are taken from loopback peers
// only, unless the settings allow them from other hosts.
//
// Every member is called on the thread that created the server.
class QueryServer {
 public:
  static constexpr std::chrono::milliseconds kDefaultIdleTime = std::chrono::minutes(10);

  // `source` and `functions` (may be null) outlive the server and are used on
  // its thread.
  QueryServer(QuerySource& source, ActiveFunctions* functions);
  ~QueryServer();
  QueryServer(const QueryServer&) = delete;
  QueryServer& operator=(const QueryServer&) = delete;

  // Stops listening and drops every connection; with `active`, listens again
  // on every binding of `settings` with its connection limit and idle time.
  // When any binding cannot listen, none does: false with the reason.
  bool Switch(const Settings::TcpServer& settings, bool active, QString* error = nullptr);
  void Stop() { Switch({}, false); }

  bool IsListening() const;
  // The listening ports, in the order of the bindings (port 0 asks for a free one).
  QList<quint16> Ports() const;
  // Open connections that hold a slot.
  int ConnectionCount() const;
  // "DoUpdate" and "DoReport" count as unrecognised while forbidden; takes
  // effect with the next request.
  void SetForbidActiveFunctions(bool forbid);
  // Unless allowed, "DoUpdate" and "DoReport" count as unrecognised from
  // every peer but this machine's loopback; takes effect with the next request.
  void SetAllowRemoteActiveFunctions(bool allow);

 private:
  QThread thread_;
  QueryServerWorker* worker_;
};
