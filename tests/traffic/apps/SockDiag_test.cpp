/*
 * Checks the netlink sock_diag layer against buffers recorded from a real kernel. ParseSockDiag
 * turns each received buffer into socket readings and reports whether more buffers follow, the
 * dump is done, an error came, or the data is cut short. Parts splits a fixture into those
 * buffers, and ParseAll feeds them in order until one ends the exchange. Other tests build
 * requests with AppendSockDiagLookup and SockDiagDumpBothRequest and check their binary layout
 * field by field. WireBytes and SockstatInUse are checked on given numbers and text.
 */
#include "traffic/apps/SockDiag.h"

#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QFile>
#include <cstring>
#include <vector>

namespace {

// The fixtures hold the buffers of one netlink socket as received, each with
// its length (4 bytes, host order) in front; see tests/data/sockdiag/record.py.
// The recording: three IPv4 and three IPv6 connections from a namespace of
// the recorder to another, each sending 20000 bytes and receiving 5000, and
// one loopback pair.
std::vector<std::vector<std::uint8_t>> Parts(const char* name) {
  // QUORVEL_TEST_DATA is a string-literal macro for the test data directory, joined to the
  // subdirectory by literal concatenation.
  QFile file(QStringLiteral(QUORVEL_TEST_DATA "/sockdiag/") + QString::fromLatin1(name));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  const QByteArray all = file.readAll();
  std::vector<std::vector<std::uint8_t>> parts;
  qsizetype at = 0;
  // Each record is a 4-byte length followed by that many bytes; a trailing piece shorter than a
  // length word is ignored.
  while (at + 4 <= all.size()) {
    std::uint32_t length = 0;
    // memcpy avoids an unaligned read of the length word.
    std::memcpy(&length, all.constData() + at, 4);
    at += 4;
    parts.emplace_back(all.begin() + at, all.begin() + at + length);
    at += length;
  }
  return parts;
}

// Keeps every reading across buffers plus the status of the last buffer parsed, which tells
// whether the dump ended with Done.
struct Parsed {
  std::vector<SockReading> readings;
  SockDiagParse last;
};

Parsed ParseAll(const std::vector<std::vector<std::uint8_t>>& parts) {
  Parsed out;
  for (const auto& part : parts) {
    out.last = ParseSockDiag(part, [&](const SockReading& r) { out.readings.push_back(r); });
    // Any status but More stops the loop, so buffers after an error, truncation or end are not
    // parsed.
    if (out.last.status != SockDiagStatus::More) break;
  }
  return out;
}

TEST(SockDiagParse, RecordedDumpsOfBothFamilies) {
  struct Case {
    const char* file;
    std::uint8_t family;
    std::size_t remote, local;
  };
  // The IPv4 dump holds both ends of the loopback pair as local readings; the IPv6 dump has none.
  for (const Case& c : {Case{"dump4.bin", AF_INET, 3, 2}, Case{"dump6.bin", AF_INET6, 3, 0}}) {
    SCOPED_TRACE(c.file);
    const auto parts = Parts(c.file);
    ASSERT_GE(parts.size(), 2u);  // the dump came in several buffers
    const Parsed parsed = ParseAll(parts);
    EXPECT_EQ(parsed.last.status, SockDiagStatus::Done);
    std::size_t remote = 0, local = 0;
    for (const SockReading& r : parsed.readings) {
      EXPECT_EQ(r.family, c.family);
      EXPECT_TRUE(r.hasInfo);
      EXPECT_TRUE(r.hasCgroup);
      EXPECT_NE(r.cookie, 0u);
      // Local readings skip the byte checks, which describe only the remote 20000/5000
      // connections.
      if (r.local) {
        ++local;
        continue;
      }
      ++remote;
      EXPECT_EQ(r.bytesAcked, 20001u);  // the SYN counts one
      EXPECT_EQ(r.bytesReceived, 5000u);
      EXPECT_GE(r.segsOut, 2u);
      EXPECT_GE(r.segsIn, 2u);
    }
    EXPECT_EQ(remote, c.remote);
    EXPECT_EQ(local, c.local);
  }
}

// Each family yields one notice here; the notices have tcp_info but no cgroup.
TEST(SockDiagParse, RecordedDestroyNoticesCarryFinalCountersWithoutCgroup) {
  const Parsed parsed = ParseAll(Parts("destroy.bin"));
  ASSERT_EQ(parsed.readings.size(), 2u);
  std::vector<std::uint8_t> families;
  for (const SockReading& r : parsed.readings) {
    families.push_back(r.family);
    EXPECT_FALSE(r.hasCgroup);
    EXPECT_TRUE(r.hasInfo);
    EXPECT_FALSE(r.local);
    EXPECT_NE(r.cookie, 0u);
    EXPECT_EQ(r.bytesAcked, 20002u);  // SYN and FIN count one each
    EXPECT_EQ(r.bytesReceived, 5000u);
  }
  std::sort(families.begin(), families.end());
  EXPECT_EQ(families, (std::vector<std::uint8_t>{AF_INET, AF_INET6}));
}

TEST(SockDiagParse, DestroyedSocketsAreTheDumpedOnes) {
  // The notices name their sockets by the cookies the dump showed.
  std::vector<std::uint64_t> dumped;
  for (const char* f : {"dump4.bin", "dump6.bin"})
    for (const SockReading& r : ParseAll(Parts(f)).readings) dumped.push_back(r.cookie);
  for (const SockReading& r : ParseAll(Parts("destroy.bin")).readings)
    EXPECT_NE(std::find(dumped.begin(), dumped.end(), r.cookie), dumped.end());
}

// Every cut is shorter than the first message, so the parser must report Truncated and emit
// nothing rather than a reading built from part of a message.
TEST(SockDiagParse, TruncatedBuffersGiveNoPartialReading) {
  const auto parts = Parts("dump4.bin");
  const std::vector<std::uint8_t>& first = parts.front();
  std::uint32_t firstLength = 0;
  std::memcpy(&firstLength, first.data(), 4);
  // Cut inside the netlink header, inside the socket message, inside its
  // attributes, and one byte short of the first message's end.
  for (const std::size_t cut : {std::size_t{7}, std::size_t{40}, std::size_t{NLMSG_HDRLEN + 80},
                                std::size_t{firstLength - 1}}) {
    SCOPED_TRACE(cut);
    std::vector<std::uint8_t> buffer(first.begin(), first.begin() + static_cast<long>(cut));
    std::size_t readings = 0;
    const SockDiagParse p = ParseSockDiag(buffer, [&](const SockReading&) { ++readings; });
    EXPECT_EQ(p.status, SockDiagStatus::Truncated);
    EXPECT_EQ(readings, 0u);
  }
  // A message whose attribute runs past its end is malformed, not read.
  std::vector<std::uint8_t> broken(first.begin(), first.begin() + firstLength);
  // The first two bytes of an attribute are its length; writing 0xFFF0 there makes it claim far
  // more than the message holds.
  const std::size_t attr = NLMSG_HDRLEN + NLMSG_ALIGN(72);  // the first attribute
  const std::uint16_t huge = 0xFFF0;
  std::memcpy(broken.data() + attr, &huge, 2);
  EXPECT_EQ(ParseSockDiag(broken, [](const SockReading&) {}).status, SockDiagStatus::Truncated);
}

// Each case is a bare NLMSG_ERROR message. A negative code is an error whose errno is the code's
// absolute value, while code 0 is an acknowledgement, so parsing goes on with More and error 0.
TEST(SockDiagParse, ErrorsAndAcknowledgements) {
  struct Case {
    int code;
    SockDiagStatus status;
    int error;
  };
  for (const Case& c :
       {Case{-EPERM, SockDiagStatus::Error, EPERM}, Case{-ENOENT, SockDiagStatus::Error, ENOENT},
        Case{0, SockDiagStatus::More, 0}}) {
    std::vector<std::uint8_t> buffer(NLMSG_HDRLEN + sizeof(nlmsgerr));
    nlmsghdr header{};
    header.nlmsg_len = static_cast<std::uint32_t>(buffer.size());
    header.nlmsg_type = NLMSG_ERROR;
    std::memcpy(buffer.data(), &header, sizeof header);
    std::memcpy(buffer.data() + NLMSG_HDRLEN, &c.code, sizeof c.code);
    const SockDiagParse p = ParseSockDiag(buffer, [](const SockReading&) {});
    EXPECT_EQ(p.status, c.status) << c.code;
    EXPECT_EQ(p.error, c.error) << c.code;
  }
}

// Worked rows: one IPv4 segment of 1448 payload bytes adds 66 header bytes, one IPv6 segment adds
// 86, and 20719 segments add 20719 × 66; no payload and no segments give 0.
TEST(SockDiagWire, PayloadPlusHeadersPerSegment) {
  struct Case {
    std::uint8_t family;
    std::uint64_t payload, segments, wire;
  };
  for (const Case& c : {Case{AF_INET, 0, 0, 0}, Case{AF_INET, 1448, 1, 1448 + 66},
                        Case{AF_INET6, 1428, 1, 1428 + 86},
                        Case{AF_INET, 30'000'000, 20'719, 30'000'000 + 20'719ull * 66}}) {
    EXPECT_EQ(WireBytes(c.family, c.payload, c.segments), c.wire);
  }
}

}  // namespace

namespace {

// A lookup asks for exactly the socket a dump gave: its addresses, ports,
// interface and cookie, with tcp_info, as one request of its own.
TEST(SockDiagLookup, RequestsNameTheDumpedSockets) {
  // Every dumped socket becomes one fixed-size request, a header and an inet_diag_req_v2, appended
  // back to back, so request i starts at i times the request size.
  for (const char* file : {"dump4.bin", "dump6.bin"}) {
    SCOPED_TRACE(file);
    const Parsed parsed = ParseAll(Parts(file));
    ASSERT_FALSE(parsed.readings.empty());
    QByteArray requests;
    for (const SockReading& r : parsed.readings)
      AppendSockDiagLookup(requests,
                           {r.cookie, r.src, r.dst, r.ifindex, r.sport, r.dport, r.family}, 7);
    struct Request {
      nlmsghdr header;
      inet_diag_req_v2 request;
    };
    ASSERT_EQ(static_cast<std::size_t>(requests.size()), parsed.readings.size() * sizeof(Request));
    for (std::size_t i = 0; i < parsed.readings.size(); ++i) {
      const SockReading& r = parsed.readings[i];
      Request q;
      std::memcpy(&q, requests.constData() + i * sizeof q, sizeof q);
      EXPECT_EQ(q.header.nlmsg_len, sizeof q);
      EXPECT_EQ(q.header.nlmsg_flags, NLM_F_REQUEST);  // one socket, no dump
      EXPECT_EQ(q.request.sdiag_family, r.family);
      EXPECT_EQ(q.request.sdiag_protocol, IPPROTO_TCP);
      EXPECT_EQ(q.request.idiag_ext, 1u << (INET_DIAG_INFO - 1));
      EXPECT_NE(r.sport, 0);
      EXPECT_EQ(q.request.id.idiag_sport, r.sport);
      EXPECT_EQ(q.request.id.idiag_dport, r.dport);
      EXPECT_EQ(std::memcmp(q.request.id.idiag_src, r.src.data(), 16), 0);
      EXPECT_EQ(std::memcmp(q.request.id.idiag_dst, r.dst.data(), 16), 0);
      // The 64-bit cookie is split into two 32-bit words, low word first.
      EXPECT_EQ(q.request.id.idiag_cookie[0] | (std::uint64_t{q.request.id.idiag_cookie[1]} << 32),
                r.cookie);
    }
  }
}

// The dump of both families uses the older inet_diag_req with AF_UNSPEC, one request covering IPv4
// and IPv6, with the dump flag set and tcp_info asked for.
TEST(SockDiagLookup, OneDumpOfBothFamiliesUsesTheOlderRequestForm) {
  const QByteArray request = SockDiagDumpBothRequest(3);
  struct {
    nlmsghdr header;
    inet_diag_req request;
  } q;
  ASSERT_EQ(static_cast<std::size_t>(request.size()), sizeof q);
  std::memcpy(&q, request.constData(), sizeof q);
  EXPECT_EQ(q.header.nlmsg_type, TCPDIAG_GETSOCK);
  EXPECT_EQ(q.header.nlmsg_flags, NLM_F_REQUEST | NLM_F_DUMP);
  EXPECT_EQ(q.request.idiag_family, AF_UNSPEC);
  EXPECT_EQ(q.request.idiag_ext, 1u << (INET_DIAG_INFO - 1));
  EXPECT_EQ(q.request.idiag_states & (1u << 10), 0u);  // no listening sockets
}

}  // namespace

namespace {

// The answers to the older request form carry its type instead of
// SOCK_DIAG_BY_FAMILY: the same sockets.
TEST(SockDiagParse, AnswersOfTheOlderRequestFormGiveTheSameSockets) {
  auto parts = Parts("dump4.bin");
  const Parsed asRecorded = ParseAll(parts);
  // Rewrites each message header's type in place, stepping by the aligned length, so the same
  // payloads are parsed under the older type.
  for (auto& part : parts) {
    std::size_t offset = 0;
    while (offset + sizeof(nlmsghdr) <= part.size()) {
      nlmsghdr header;
      std::memcpy(&header, part.data() + offset, sizeof header);
      if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY) {
        header.nlmsg_type = TCPDIAG_GETSOCK;
        std::memcpy(part.data() + offset, &header, sizeof header);
      }
      offset += NLMSG_ALIGN(header.nlmsg_len);
    }
  }
  const Parsed older = ParseAll(parts);
  EXPECT_EQ(older.last.status, SockDiagStatus::Done);
  ASSERT_EQ(older.readings.size(), asRecorded.readings.size());
  for (std::size_t i = 0; i < older.readings.size(); ++i)
    EXPECT_EQ(older.readings[i].cookie, asRecorded.readings[i].cookie);
}

// The kernel's count of TCP sockets, read at every poll.
TEST(SockstatTest, InUseOfTheLabelledLine) {
  // The label must start a line and be followed by inuse and a number; a missing field or a
  // non-number gives nullopt, and the full 64-bit maximum still parses.
  const char* sockstat =
      "sockets: used 312\nTCP: inuse 17 orphan 0 tw 3 alloc 25 mem 4\nUDP: inuse 4 mem 2\n";
  const char* sockstat6 = "TCP6: inuse 5\nUDP6: inuse 2\n";
  const struct {
    const char* text;
    const char* label;
    std::optional<std::uint64_t> count;
  } cases[] = {
      {sockstat, "TCP:", 17},
      {sockstat, "UDP:", 4},
      {sockstat6, "TCP6:", 5},
      {sockstat6, "TCP:", std::nullopt},  // "TCP:" inside no line start
      {"TCP: orphan 0\n", "TCP:", std::nullopt},
      {"TCP: inuse x\n", "TCP:", std::nullopt},
      {"TCP: inuse 18446744073709551615\n", "TCP:", 18446744073709551615ull},
      {"", "TCP:", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SockstatInUse(c.text, c.label), c.count) << c.text << " / " << c.label;
}

}  // namespace
