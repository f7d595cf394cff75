// The request engine as a table: request line -> reply bytes -> whether the
// connection closes.
#include "queryserver/TCPServerEngine.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <string>

#include "support/FakeQuerySource.h"

using qvtest::CountingFunctions;
using qvtest::FakeQuerySource;

namespace {

// The reply for every interface's figures today as FakeQuerySource supplies them: one CR LF line
// per interface, five slash-separated fields each. A name may hold a blank ("wlan 0"). The last
// two fields of a line are what a one-interface request returns for the same index, for example
// index 1 gives "2000/20".
const std::string kAllToday =
    "0/0003/eth0/1000/10\r\n1/0004/wlan 0/2000/20\r\n2/dfu/Modem/1.23456789012346E17/30\r\n";
// Answer to a known command whose arguments do not parse or are out of range. Every case expecting
// it also expects the connection to close.
const std::string kFailed = "You failed me for the last time!\r\n";
// Answer to an index past the end of the interface list. In every case that expects it, the
// connection stays open.
const std::string kNoNic = "This nic doesn't exists!\r\n";

// Builds the reply expected for a request the engine does not recognise. The request passed in is
// the line after spaces are removed, so "request all data" is echoed as "requestalldata". When
// forbid is true, "/except" is inserted after "understand". The text ends in a bare "\n" inside
// and CR LF at the very end.
std::string NotUnderstood(const std::string& request, bool forbid = false) {
  return "Sorry, I didn't understand" + std::string(forbid ? "/except" : "") + " your message: \"" +
         request + "\".\nLet's end this conversation.\r\n";
}

// One row of the table. forbid is passed as the engine's last argument, and its default of false
// allows the active commands.
struct Case {
  std::string request;
  std::string reply;
  bool close;
  bool forbid = false;
};

// Makes bytes printable so that a failing comparison shows control and high bytes: "\r" becomes
// "\x0d". Iterating as unsigned char keeps 0xff from going negative, so it becomes "\xff" rather
// than passing the range check oddly. Both sides of each EXPECT_EQ go through it, so the
// comparison is still byte for byte.
std::string Show(const std::string& s) {
  std::string out;
  for (const unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f)
      out += static_cast<char>(c);
    else
      out += "\\x" + QByteArray(1, static_cast<char>(c)).toHex().toStdString();
  }
  return out;
}

// googletest calls this to name a failing parameter, so the test name shows only the readable
// request and not the whole expected reply.
void PrintTo(const Case& c, std::ostream* os) { *os << '"' << Show(c.request) << '"'; }

class Engine : public testing::TestWithParam<Case> {};

// A fresh source and counter per case keeps one case's started commands from reaching the next.
// The explicit size in QByteArrayView keeps an embedded NUL, as in "Ver\0sion", instead of
// stopping at it.
TEST_P(Engine, AnswersAndKeepsOrClosesTheConnection) {
  const Case& c = GetParam();
  FakeQuerySource source;
  CountingFunctions functions;
  const QueryReply reply = TCPServerEngine(
      QByteArrayView(c.request.data(), qsizetype(c.request.size())), source, &functions, c.forbid);
  EXPECT_EQ(Show(reply.text.toStdString()), Show(c.reply));
  EXPECT_EQ(reply.close, c.close);
}

// resize fills with 'x' up to exactly length characters, so the prefix plus padding hits the
// 256/257 limit precisely. Trailing spaces added after padding do not count, because spaces are
// removed before the limit is checked.
std::string Padded(std::string request, std::size_t length) {
  request.resize(length, 'x');
  return request;
}

// The table shows the rules the engine keeps. Spaces are removed everywhere before matching, and
// exactly one trailing CR is dropped ("Version\r\r" fails as "Version\r"). Commands are case
// sensitive. Extra slash tokens after a complete command are ignored, and text before
// request_data_4nic is tolerated. Indices take leading zeros but no sign, exponent, hex or empty
// value. 2147483647 is a valid index (no such interface), while 2147483648 fails the parse and
// closes. Forbidding turns every line, even unknown ones, into the "/except" answer.
INSTANTIATE_TEST_SUITE_P(
    Requests, Engine,
    testing::Values(
        // Today's figures of every interface, spaces anywhere ignored.
        Case{"request_all_data", kAllToday, false},
        Case{" r e q u e s t _ a l l _ d a t a ", kAllToday, false},
        Case{"request_all_data\r", kAllToday, false},
        Case{"request_all_data/extra/tokens", kAllToday, false},
        // Words with blanks instead of underscores run together.
        Case{"request all data", NotUnderstood("requestalldata"), true},
        // One interface, today.
        Case{"request_data_4nic/0", "1000/10\r\n", false},
        Case{"request_data_4nic/1", "2000/20\r\n", false},
        Case{"request_data_4nic/001", "2000/20\r\n", false},
        Case{"anything before request_data_4nic/1", "2000/20\r\n", false},
        Case{"request_data_4nic/3", kNoNic, false}, Case{"request_data_4nic/99", kNoNic, false},
        Case{"request_data_4nic/2147483647", kNoNic, false},
        Case{"request_data_4nic/-1", kFailed, true}, Case{"request_data_4nic/+1", kFailed, true},
        Case{"request_data_4nic/1e2", kFailed, true}, Case{"request_data_4nic/0x1", kFailed, true},
        Case{"request_data_4nic/abc", kFailed, true}, Case{"request_data_4nic/", kFailed, true},
        Case{"request_data_4nic", kFailed, true},
        Case{"request_data_4nic/2147483648", kFailed, true},
        Case{"request_data_4nic/99999999999999999999", kFailed, true},
        // Every interface on a day; day 0 is today.
        Case{"request_all_data_4date/0", kAllToday, false},
        Case{"request_all_data_4date/45500", kAllToday, false},
        Case{"request_all_data_4date/45000",
             "0/0003/eth0/4500000/45000\r\n1/0004/wlan 0/4500001/45001\r\n"
             "2/dfu/Modem/4500002/45002\r\n",
             false},
        Case{"request_all_data_4date", kFailed, true},
        Case{"request_all_data_4date/-3", kFailed, true},
        Case{"request_all_data_4date/2958466", kFailed, true},
        // One interface on a day: day first, then index.
        Case{"request_data_4date_4nic/45000/1", "4500001/45001\r\n", false},
        Case{"request_data_4date_4nic/0/0", "1000/10\r\n", false},
        Case{"request_data_4date_4nic/45000/3", kNoNic, false},
        Case{"request_data_4date_4nic/45000", kFailed, true},
        Case{"request_data_4date_4nic/45000/", kFailed, true},
        Case{"request_data_4date_4nic/-1/1", kFailed, true},
        Case{"request_data_4date_4nic/45000/-1", kFailed, true},
        Case{"request_data_4date_4nic/x/99", kFailed, true},
        Case{"request_data_4date_4nic/99999999999/1", kFailed, true},
        // The active commands, allowed and forbidden.
        Case{"DoUpdate", "Command accepted, update initiated...\r\n", false},
        Case{"DoReport", "Command accepted, creation of the report initiated...\r\n", false},
        Case{"D o R e p o r t", "Command accepted, creation of the report initiated...\r\n", false},
        Case{"DoUpdate", NotUnderstood("DoUpdate", true), true, true},
        Case{"DoReport", NotUnderstood("DoReport", true), true, true},
        Case{"nonsense", NotUnderstood("nonsense", true), true, true},
        // Versions.
        Case{"Version", "1.2.3.4/2.37\r\n", false},
        Case{"Version/extra", "1.2.3.4/2.37\r\n", false},
        Case{"version", NotUnderstood("version"), true},
        Case{"VERSION", NotUnderstood("VERSION"), true},
        Case{"languagefile_version", "1.0.0.0\r\n", false},
        Case{"languagefile_downwardversion", "0.9.0.0\r\n", false},
        Case{"languagefile_name", "english.lan\r\n", false},
        // The first stored day: truncated to its day number; 0 for an empty
        // table; a table that cannot be read fails.
        Case{"request_1stday_4nic/0", "45000\r\n", false},
        Case{"request_1stday_4nic/1", "0\r\n", false}, Case{"request_1stday_4nic/2", kFailed, true},
        Case{"request_1stday_4nic/3", kNoNic, false}, Case{"request_1stday_4nic", kFailed, true},
        // Empty and odd lines.
        Case{"", NotUnderstood(""), true}, Case{"      ", NotUnderstood(""), true},
        Case{"\r", NotUnderstood(""), true}, Case{"Version\r\r", NotUnderstood("Version\r"), true},
        Case{"Ver\rsion", NotUnderstood("Ver\rsion"), true},
        Case{std::string("Ver\0sion", 8), NotUnderstood(std::string("Ver\0sion", 8)), true},
        Case{"\xff\xfe\xc3(", NotUnderstood("\xff\xfe\xc3("), true},
        Case{"/", NotUnderstood("/"), true},
        // 256 characters after removing spaces are served, 257 fail.
        Case{Padded("request_all_data/", 256), kAllToday, false},
        Case{Padded("request_all_data/", 256) + "     ", kAllToday, false},
        Case{Padded("request_all_data/", 257), kFailed, true},
        Case{Padded("nonsense/", 257), kFailed, true}));

// Allowed calls 144–146 start two reports and one update. The forbidden calls 147–148 must start
// nothing, so the counts stay at 2 and 1. load() reads the counters as atomics.
TEST(EngineActiveFunctions, EachAcceptedCommandStartsOnceAndForbiddenOnesNothing) {
  FakeQuerySource source;
  CountingFunctions functions;
  TCPServerEngine("DoReport", source, &functions, false);
  TCPServerEngine("DoReport", source, &functions, false);
  TCPServerEngine("DoUpdate", source, &functions, false);
  TCPServerEngine("DoUpdate", source, &functions, true);
  TCPServerEngine("DoReport", source, &functions, true);
  EXPECT_EQ(functions.reports.load(), 2);
  EXPECT_EQ(functions.updates.load(), 1);
}

// With no tables and no names the list is empty. Reading all data yields a default-constructed
// QueryReply (no lines, no error), and even index 0 is past the end.
TEST(EngineWithoutRecords, AllDataWritesNothingAndEveryIndexIsBeyondTheList) {
  FakeQuerySource source;
  source.tables.clear();
  source.names.clear();
  EXPECT_EQ(TCPServerEngine("request_all_data", source, nullptr, false), QueryReply{});
  EXPECT_EQ(TCPServerEngine("request_data_4nic/0", source, nullptr, false).text, kNoNic.c_str());
}

// A German default locale would write a decimal comma. The previous default is restored before the
// assertion, so a failure cannot leave the German locale set for later tests.
TEST(EngineNumbers, ReplyNumbersDoNotFollowTheUserLocale) {
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  FakeQuerySource source;
  const QueryReply reply = TCPServerEngine("request_data_4nic/2", source, nullptr, false);
  QLocale::setDefault(previous);
  EXPECT_EQ(reply.text, "1.23456789012346E17/30\r\n");
}

}  // namespace
