/*
 * Checks how default-route interfaces are read from the kernel's IPv4 and IPv6 route tables.
 * ParseIpv4DefaultRoutes and ParseIpv6DefaultRoutes each turn one table's text into interface
 * names. ProcDefaultRoutes reads the two files by path and joins their results, IPv4 names first.
 * Only default routes that are up count; network routes, down routes, headers and lines that do
 * not parse add no name.
 */
#include "traffic/DefaultRoute.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "support/TestFiles.h"

using namespace Qt::StringLiterals;

namespace {

// As the kernel writes them: a default route over wlan0 (metric 600) and
// one over eth0 (metric 100), a down default route, a network route.
const QByteArray kIpv4 =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
    "wlan0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
    "eth0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
    "eth1\t00000000\t0101000A\t0002\t0\t0\t10\t00000000\t0\t0\t0\n"
    "eth0\t0000000A\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";

// A default route over wg0 and the kernel's unreachable defaults on lo.
const QByteArray kIpv6 =
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
    "fe800000000000000000000000000001 00000400 00000001 00000000 00000003     wg0\n"
    "20010db8000000000000000000000000 40 00000000000000000000000000000000 00 "
    "00000000000000000000000000000000 00000100 00000001 00000000 00000001    eth0\n"
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
    "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200      lo\n";

// The IPv4 table lists wlan0 first, yet the expected result has eth0 (metric 100) before wlan0
// (metric 600). In the IPv6 table, the eth0 line has a non-zero prefix and the lo lines are
// unreachable, so wg0 is the only name.
TEST(DefaultRoute, ParsesTheKernelsTables) {
  struct Case {
    const char* name;
    QByteArray ipv4, ipv6;
    QStringList expected4, expected6;
  } cases[] = {
      {"both tables", kIpv4, kIpv6, {u"eth0"_s, u"wlan0"_s}, {u"wg0"_s}},
      {"empty files", "", "", {}, {}},
      {"only the header", "Iface\tDestination\tGateway\n", "", {}, {}},
      {"garbage lines are skipped",
       "Iface\nx y z\neth0\tzz\t0\t0003\t0\t0\t1\t0\n",
       "a b c\n",
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The garbage case holds a line too short to carry the fields and a destination, zz, that is
    // not hex. Both are skipped and the parse goes on, so the result is just empty.
    EXPECT_EQ(ParseIpv4DefaultRoutes(c.ipv4), c.expected4);
    EXPECT_EQ(ParseIpv6DefaultRoutes(c.ipv6), c.expected6);
  }
}

TEST(DefaultRoute, ReadsBothFilesIpv4First) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString v4 = dir.filePath(u"route"_s), v6 = dir.filePath(u"ipv6_route"_s);
  ASSERT_TRUE(WriteBytes(v4, kIpv4));
  // The appended default route over eth0 does not make eth0 appear twice. A name found in both
  // tables keeps its IPv4 place, and wg0 follows.
  ASSERT_TRUE(WriteBytes(v6, kIpv6 + "00000000000000000000000000000000 00 "
                                     "00000000000000000000000000000000 00 "
                                     "fe800000000000000000000000000001 00000064 00000001 00000000 "
                                     "00000003    eth0\n"));
  EXPECT_EQ(ProcDefaultRoutes(v4, v6).DefaultRouteInterfaces(),
            (QStringList{u"eth0"_s, u"wlan0"_s, u"wg0"_s}));
  // Missing files (no IPv6 in the kernel, say) give what the other says.
  EXPECT_EQ(ProcDefaultRoutes(v4, dir.filePath(u"none"_s)).DefaultRouteInterfaces(),
            (QStringList{u"eth0"_s, u"wlan0"_s}));
  // With neither file present, the result is simply empty.
  EXPECT_TRUE(ProcDefaultRoutes(dir.filePath(u"a"_s), dir.filePath(u"b"_s))
                  .DefaultRouteInterfaces()
                  .isEmpty());
}

}  // namespace
