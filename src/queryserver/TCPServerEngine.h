#pragma once

#include <QByteArray>
#include <QByteArrayView>

class QuerySource;
class ActiveFunctions;

// The answer to one request line: the bytes to send (every line ends in CR LF)
// and whether the connection closes after them.
struct QueryReply {
  QByteArray text;
  bool close = false;
  bool operator==(const QueryReply&) const = default;
};

// Longest request line the server reads (before spaces are removed); a longer
// one gets the failure reply and the connection closes.
inline constexpr int kMaxRequestLineBytes = 4096;

// Serves one request line (without its line feed; one carriage return before
// it is dropped here). `functions` may be null: the active commands then
// answer as accepted and start nothing.
QueryReply TCPServerEngine(QByteArrayView line, QuerySource& source, ActiveFunctions* functions,
                           bool forbidActiveFunctions);

// The failure reply, also sent for a line beyond kMaxRequestLineBytes.
QueryReply QueryFailureReply();
