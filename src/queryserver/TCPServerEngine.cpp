#include "queryserver/TCPServerEngine.h"

#include <QList>
#include <QLocale>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "base/FloatFormat.h"
#include "queryserver/QuerySource.h"

namespace {

constexpr int kMaxRequestLength = 256;  // after removing spaces
// 31 December 9999, the last day a date can name.
constexpr long long kLastDay = 2958465;

// Any error on the way to an answer; it ends in the failure reply.
struct RequestFailed : std::runtime_error {
  RequestFailed() : std::runtime_error("request failed") {}
};

QByteArray Line(const QByteArray& text) { return text + "\r\n"; }

// Plain decimal digits that fit an int; anything else (sign, exponent, blank,
// overflow) is no number and gives -1.
int ToIndex(const QByteArray& token) {
  if (token.isEmpty() || token.size() > 10) return -1;
  long long value = 0;
  for (const char c : token) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value > std::numeric_limits<int>::max() ? -1 : static_cast<int>(value);
}

// Token `i` as a non-negative number; a missing, negative or non-numeric token fails.
int Argument(const QList<QByteArray>& tokens, qsizetype i) {
  if (i >= tokens.size()) throw RequestFailed();
  const int value = ToIndex(tokens[i]);
  if (value < 0) throw RequestFailed();
  return value;
}

TDateTime DayArgument(const QList<QByteArray>& tokens, qsizetype i) {
  const int day = Argument(tokens, i);
  if (day > kLastDay) throw RequestFailed();
  return day;
}

QByteArray Number(long double value) {
  if (!std::isfinite(value)) throw RequestFailed();
  // Byte counts are whole numbers; below 15 digits the general float text is
  // just their digits, written here without the general formatter's cost.
  if (value >= 0 && value < 1e15L && value == std::trunc(value)) {
    return QByteArray::number(static_cast<qint64>(value));
  }
  return FloatToStrGeneral(value, QLocale::c()).toUtf8();
}

// Figures of one interface on a day; day 0 is today.
QByteArray DayFigures(QuerySource& source, int nic, TDateTime day, TDateTime today) {
  const QuerySource::Bytes bytes = source.DayBytes(nic, day == 0 ? today : day, today);
  return Number(bytes.received) + '/' + Number(bytes.sent);
}

QByteArray AllRecords(QuerySource& source, TDateTime day) {
  QByteArray out;
  const TDateTime today = source.Today();
  for (int i = 0; i < source.RecordCount(); ++i) {
    out += Line(QByteArray::number(i) + '/' + source.TableName(i).toUtf8() + '/' +
                source.Name(i).toUtf8() + '/' + DayFigures(source, i, day, today));
  }
  return out;
}

const QByteArray kNoSuchNic = "This nic doesn't exists!";

QueryReply Answer(const QByteArray& request, QuerySource& source, ActiveFunctions* functions,
                  bool forbid) {
  if (request.size() > kMaxRequestLength) throw RequestFailed();
  const QList<QByteArray> tokens = request.split('/');
  const QByteArray& command = tokens.front();

  if (command == "request_all_data") return {AllRecords(source, 0)};
  if (request.contains("request_data_4nic")) {
    const int nic = Argument(tokens, 1);
    if (nic >= source.RecordCount()) return {Line(kNoSuchNic)};
    return {Line(DayFigures(source, nic, 0, source.Today()))};
  }
  if (command == "request_all_data_4date") return {AllRecords(source, DayArgument(tokens, 1))};
  if (command == "request_data_4date_4nic") {
    // Both arguments are checked before the index is compared with the list.
    const TDateTime day = DayArgument(tokens, 1);
    const int nic = Argument(tokens, 2);
    if (nic >= source.RecordCount()) return {Line(kNoSuchNic)};
    return {Line(DayFigures(source, nic, day, source.Today()))};
  }
  if (!forbid && command == "DoUpdate") {
    if (functions) functions->DoUpdate();
    return {Line("Command accepted, update initiated...")};
  }
  if (!forbid && command == "DoReport") {
    if (functions) functions->DoReport();
    return {Line("Command accepted, creation of the report initiated...")};
  }
  if (command == "Version") {
    return {Line(source.FileVersion().toUtf8() + '/' + source.DbVersion().toUtf8())};
  }
  if (command == "request_1stday_4nic") {
    const int nic = Argument(tokens, 1);
    if (nic >= source.RecordCount()) return {Line(kNoSuchNic)};
    const TDateTime first = source.FirstDay(nic);
    if (!std::isfinite(first)) throw RequestFailed();
    return {Line(QByteArray::number(static_cast<qint64>(std::trunc(first))))};
  }
  if (command == "languagefile_version") return {Line(source.LanguageVersion().toUtf8())};
  if (command == "languagefile_downwardversion") {
    return {Line(source.LanguageDownwardVersion().toUtf8())};
  }
  if (command == "languagefile_name") return {Line(source.LanguageFileName().toUtf8())};

  const QByteArray word = forbid ? "understand/except" : "understand";
  return {Line("Sorry, I didn't " + word + " your message: \"" + request +
               "\".\nLet's end this conversation."),
          true};
}

}  // namespace

QueryReply QueryFailureReply() { return {Line("You failed me for the last time!"), true}; }

QueryReply TCPServerEngine(QByteArrayView line, QuerySource& source, ActiveFunctions* functions,
                           bool forbidActiveFunctions) {
  if (line.endsWith('\r')) line.chop(1);
  QByteArray request;
  request.reserve(line.size());
  for (const char c : line) {
    if (c != ' ') request += c;
  }
  try {
    return Answer(request, source, functions, forbidActiveFunctions);
  } catch (...) {
    // The cause is neither sent nor logged.
    return QueryFailureReply();
  }
}
