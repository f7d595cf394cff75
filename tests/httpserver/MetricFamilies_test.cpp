// The metrics text: families, label escaping, the two formats.
#include "httpserver/MetricFamilies.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/QtPrinters.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds one link with fixed mac, kind and table labels; only the name, the counted flag and the
// sent total vary, so every other figure keeps whatever LinkFigures starts with.
LinkFigures Link(const QString& name, bool counted, long double totalSent) {
  LinkFigures link;
  link.name = name;
  link.mac = u"02:00:00:00:00:01"_s;
  link.kind = u"ethernet"_s;
  link.table = u"0003"_s;
  link.counted = counted;
  link.totalSent = totalSent;
  return link;
}

// Each case pairs a raw label value with its escaped form: backslash, double quote and line feed
// each get a backslash in front (a line feed becomes backslash-n), and every other character,
// non-ASCII included, passes through unchanged.
TEST(MetricFamilies, LabelValuesAreEscaped) {
  const struct {
    QString value, expected;
  } cases[] = {
      {u"eth0"_s, u"eth0"_s},  {u"a\"b"_s, u"a\\\"b"_s},        {u"a\\b"_s, u"a\\\\b"_s},
      {u"a\nb"_s, u"a\\nb"_s}, {u"\\\"\n"_s, u"\\\\\\\"\\n"_s}, {u"Wi-Fi ä"_s, u"Wi-Fi ä"_s},
  };
  // The raw value is streamed with a failure, so a failing case can be told apart from the others.
  for (const auto& c : cases)
    EXPECT_EQ(EscapeLabelValue(c.value), c.expected) << c.value.toStdString();
}

// The docker0 link is not counted, so none of its families may name it anywhere in the text; the
// counted eth0 link gets both its byte counter and its info sample with value 1.
TEST(MetricFamilies, OnlyCountedLinksAreExposed) {
  std::vector<MetricFamily> families;
  CollectLinkFamilies({Link(u"eth0"_s, true, 5), Link(u"docker0"_s, false, 7)}, families);
  const QByteArray text = RenderMetrics(families, false);
  EXPECT_TRUE(text.contains("quorvel_network_transmit_bytes_total{device=\"eth0\"} 5\n"));
  EXPECT_FALSE(text.contains("docker0"));
  EXPECT_TRUE(text.contains(
      "quorvel_network_info{device=\"eth0\",mac=\"02:00:00:00:00:01\",kind=\"ethernet\","
      "table=\"0003\"} 1\n"));
}

// The sent total 2^60 + 1 is 1152921504606846977, and the expected sample is exactly that integer
// in plain digits, so the renderer must write byte counters as whole numbers and not through a
// double with an exponent.
TEST(MetricFamilies, BytesAreWholeNumbersBeyondDoublePrecision) {
  // 2^60 + 1 bytes: a double would print 1.152921504606847e+18.
  const long double bytes = std::ldexp(1.0L, 60) + 1;
  std::vector<MetricFamily> families;
  CollectLinkFamilies({Link(u"eth0"_s, true, bytes)}, families);
  EXPECT_TRUE(RenderMetrics(families, false)
                  .contains("quorvel_network_transmit_bytes_total{device=\"eth0\"} "
                            "1152921504606846977\n"));
}

// Two links and one set of program families go into a single vector, so the per-family headers
// would show up twice if they were written per sample and not once per family.
TEST(MetricFamilies, EachFamilyHasOneHelpAndTypeNamedAsTheFormatWants) {
  std::vector<MetricFamily> families;
  CollectLinkFamilies({Link(u"eth0"_s, true, 1), Link(u"eth1"_s, true, 2)}, families);
  // Empty poll statistics, still expected to produce a histogram family with its TYPE line.
  CollectProgramFamilies({}, u"1.2.3.4"_s, u"2.37"_s, families);
  // With openMetrics false the counter's TYPE line names the family with the _total suffix and the
  // text has no end marker; with true the suffix is left off and the text must end with the "#
  // EOF" line.
  const struct {
    bool openMetrics;
    QByteArray counterType;
    bool endsWithEof;
  } cases[] = {
      {false, "# TYPE quorvel_network_receive_bytes_total counter\n", false},
      {true, "# TYPE quorvel_network_receive_bytes counter\n", true},
  };
  for (const auto& c : cases) {
    const QByteArray text = RenderMetrics(families, c.openMetrics);
    // Exactly one match means the header is written once for both eth0 and eth1.
    EXPECT_EQ(text.count(c.counterType), 1) << c.openMetrics;
    EXPECT_EQ(text.count("# HELP quorvel_network_info "), 1);
    EXPECT_EQ(text.count("# TYPE quorvel_poll_duration_seconds histogram\n"), 1);
    EXPECT_EQ(text.endsWith("# EOF\n"), c.endsWithEof);
    // Both formats name the counter's samples with _total.
    EXPECT_TRUE(text.contains("quorvel_network_receive_bytes_total{device=\"eth1\"} 0\n"));
    EXPECT_TRUE(text.contains("quorvel_build_info{version=\"1.2.3.4\",db_version=\"2.37\"} 1\n"));
  }
}

// Three polls: 0.0003 s is at most 0.0005, so that bucket holds 1; 0.003 s is at most 0.005,
// giving a cumulative 2; 2.0 s is above the 1 s bucket, which stays at 2, and only +Inf reaches 3.
TEST(MetricFamilies, PollDurationsFillCumulativeBuckets) {
  PollStatistics polls;
  polls.Add(0.0003, 100);
  polls.Add(0.003, 101);
  polls.Add(2.0, 102.5);
  std::vector<MetricFamily> families;
  // Empty version strings here; only the poll figures are checked.
  CollectProgramFamilies(polls.Get(), {}, {}, families);
  const QByteArray text = RenderMetrics(families, false);
  EXPECT_TRUE(text.contains("quorvel_poll_duration_seconds_bucket{le=\"0.0005\"} 1\n"));
  EXPECT_TRUE(text.contains("quorvel_poll_duration_seconds_bucket{le=\"0.005\"} 2\n"));
  EXPECT_TRUE(text.contains("quorvel_poll_duration_seconds_bucket{le=\"1\"} 2\n"));
  EXPECT_TRUE(text.contains("quorvel_poll_duration_seconds_bucket{le=\"+Inf\"} 3\n"));
  EXPECT_TRUE(text.contains("quorvel_poll_duration_seconds_count 3\n"));
  // The second argument of Add is the poll's time stamp, and the last one added (102.5) becomes
  // the last-poll gauge.
  EXPECT_TRUE(text.contains("quorvel_last_poll_timestamp_seconds 102.5\n"));
}

// An empty header, plain text and a wildcard all keep the classic text format; OpenMetrics is
// chosen whenever its media type is listed, even when text/plain follows with a lower q, and the
// match ignores case and the blank after the semicolon.
TEST(MetricFamilies, AcceptHeaderChoosesTheFormat) {
  const struct {
    QByteArray accept;
    bool openMetrics;
  } cases[] = {
      {"", false},
      {"text/plain", false},
      {"*/*", false},
      {"application/openmetrics-text;version=1.0.0,text/plain;version=0.0.4;q=0.5", true},
      {"Application/OpenMetrics-Text; version=0.0.1", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AcceptsOpenMetrics(c.accept), c.openMetrics) << c.accept.constData();
}

}  // namespace
