#pragma once

#include <QByteArray>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

// One TCP socket as the kernel's socket-diagnostics netlink family reports it,
// in a dump or in a destroy notice: its cookie, owner, cgroup and byte and
// segment counters.
struct SockReading {
  std::uint64_t cookie = 0;
  std::uint8_t family = 0;  // AF_INET or AF_INET6
  std::uint32_t uid = 0;
  bool hasCgroup = false;  // kernels before 5.9 and destroy notices carry none
  std::uint64_t cgroupId = 0;
  bool hasInfo = false;  // tcp_info long enough for the byte and segment counters
  std::uint64_t bytesAcked = 0, bytesReceived = 0;  // payload
  std::uint32_t segsOut = 0, segsIn = 0;
  bool local = false;  // both ends on this machine (loopback, or one address)
  // The two addresses (4 bytes used for IPv4), for the check against this
  // machine's other addresses.
  std::array<std::uint8_t, 16> src{}, dst{};
  // Ports (network byte order) and interface, which with the addresses and
  // the cookie let the kernel find this one socket again.
  std::uint16_t sport = 0, dport = 0;
  std::uint32_t ifindex = 0;
};

// What the kernel needs to find one socket without walking its socket table.
struct SockId {
  std::uint64_t cookie = 0;
  std::array<std::uint8_t, 16> src{}, dst{};
  std::uint32_t ifindex = 0;
  std::uint16_t sport = 0, dport = 0;
  std::uint8_t family = 0;
};

// Where a buffer of netlink messages leaves a dump.
enum class SockDiagStatus {
  More,       // the dump goes on in the next buffer
  Done,       // NLMSG_DONE seen
  Error,      // NLMSG_ERROR with an error code (in `error`)
  Truncated,  // a message runs past the end of the buffer or is malformed
};

struct SockDiagParse {
  SockDiagStatus status = SockDiagStatus::More;
  int error = 0;  // positive errno of an NLMSG_ERROR
  std::size_t readings = 0;
};

// Parses one buffer as received from a NETLINK_SOCK_DIAG socket (a dump part,
// of either request form, or destroy notices) and hands every socket to `out`. Messages of other
// types are skipped; a truncated message ends the parse and gives no reading.
SockDiagParse ParseSockDiag(std::span<const std::uint8_t> buffer,
                            const std::function<void(const SockReading&)>& out);

// The request of a dump of all TCP sockets of `family` (AF_INET or AF_INET6)
// that can carry traffic, asking for tcp_info and the cgroup.
QByteArray SockDiagDumpRequest(std::uint8_t family, std::uint32_t sequence);
// The same for both families in one walk over the kernel's socket table (the
// older request form, whose family may be AF_UNSPEC).
QByteArray SockDiagDumpBothRequest(std::uint32_t sequence);
// Appends the request for the one socket `id` (its tcp_info and cgroup): the
// kernel answers with that socket or with an error (ENOENT when it is gone).
void AppendSockDiagLookup(QByteArray& requests, const SockId& id, std::uint32_t sequence);

// Bytes a socket's traffic took on the wire as the interface counters see it:
// the payload plus, per segment, the link, IP and TCP headers (with the
// timestamp option every Linux connection uses).
std::uint64_t WireBytes(std::uint8_t family, std::uint64_t payload, std::uint64_t segments);
std::uint32_t SegmentOverhead(std::uint8_t family);

// The number after "inuse" on the line of `label` ("TCP:", "TCP6:") of the
// text of /proc/net/sockstat or sockstat6; nothing when there is none.
std::optional<std::uint64_t> SockstatInUse(const char* text, const char* label);
