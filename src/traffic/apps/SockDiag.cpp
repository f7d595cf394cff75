/*
 * Builds the netlink requests of the kernel's socket-diagnostics family for TCP sockets and turns
 * the answers into SockReading values. The request builders fill fixed-layout structs with the
 * same state mask and tcp_info extension bit. SockDiagDumpBothRequest uses the older inet_diag_req
 * form for both families at once; the others use inet_diag_req_v2 per family. AppendSockDiagLookup
 * fills in the full socket id so that one socket can be asked for alone. ParseSockDiag walks one
 * receive buffer message by message, passes each socket message to ParseDiagMessage, and stops at
 * the first end, error or malformed message. WireBytes and SockstatInUse are pure helpers on
 * counters and on sockstat text.
 */
#include "traffic/apps/SockDiag.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstring>

namespace {

template <typename T>
T Load(const std::uint8_t* p) {
  // Copying rather than casting reads a T at any offset of a netlink buffer, however it is
  // aligned.
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

bool IsLoopback(std::uint8_t family, const std::uint32_t (&addr)[4]) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(addr);
  if (family == AF_INET) return bytes[0] == 127;
  static const std::uint8_t kLoop6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static const std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(bytes, kLoop6, 16) == 0) return true;
  return std::memcmp(bytes, kMapped, 12) == 0 && bytes[12] == 127;
}

bool SameAddress(std::uint8_t family, const std::uint32_t (&a)[4], const std::uint32_t (&b)[4]) {
  // IPv4 addresses fill only the first 4 of the 16 bytes, so only those are compared.
  return std::memcmp(a, b, family == AF_INET ? 4 : 16) == 0;
}

// One inet_diag_msg with its attributes; false when it is malformed.
bool ParseDiagMessage(const std::uint8_t* data, std::size_t length, SockReading& r) {
  if (length < sizeof(inet_diag_msg)) return false;
  inet_diag_msg msg;
  std::memcpy(&msg, data, sizeof msg);
  if (msg.idiag_family != AF_INET && msg.idiag_family != AF_INET6) return false;
  r = SockReading{};
  r.family = msg.idiag_family;
  // Index 0 is the low half: halves [0]=5 and [1]=1 give 0x100000005; AppendSockDiagLookup splits
  // it back the same way.
  r.cookie = (static_cast<std::uint64_t>(msg.id.idiag_cookie[1]) << 32) | msg.id.idiag_cookie[0];
  r.uid = msg.idiag_uid;
  // srcAny keeps two all-zero addresses from matching each other in the same-address test below.
  const bool srcAny = msg.id.idiag_src[0] == 0 && msg.id.idiag_src[1] == 0 &&
                      msg.id.idiag_src[2] == 0 && msg.id.idiag_src[3] == 0;
  // A destroy notice carries the addresses too; an unbound source says nothing.
  r.local = IsLoopback(r.family, msg.id.idiag_src) || IsLoopback(r.family, msg.id.idiag_dst) ||
            (!srcAny && SameAddress(r.family, msg.id.idiag_src, msg.id.idiag_dst));

  std::memcpy(r.src.data(), msg.id.idiag_src, 16);
  std::memcpy(r.dst.data(), msg.id.idiag_dst, 16);
  r.sport = msg.id.idiag_sport;
  r.dport = msg.id.idiag_dport;
  r.ifindex = msg.id.idiag_if;

  std::size_t offset = NLMSG_ALIGN(sizeof(inet_diag_msg));
  while (offset + sizeof(nlattr) <= length) {
    const auto attr = Load<nlattr>(data + offset);
    // A length below the attribute header could stall the loop, and one past the message end would
    // read outside it; either makes the whole message malformed.
    if (attr.nla_len < sizeof(nlattr) || offset + attr.nla_len > length) return false;
    const std::uint8_t* payload = data + offset + NLA_HDRLEN;
    const std::size_t size = attr.nla_len - NLA_HDRLEN;
    // NLA_TYPE_MASK drops the nested and byte-order flag bits before the type is compared; unknown
    // types are skipped.
    switch (attr.nla_type & NLA_TYPE_MASK) {
      case INET_DIAG_INFO:
        // Older kernels send a shorter tcp_info: the counters must be in it.
        if (size >= offsetof(tcp_info, tcpi_segs_in) + sizeof(std::uint32_t)) {
          r.hasInfo = true;
          // tcpi_segs_in is the last of the four fields read, so the size check above covers the
          // other three too.
          r.bytesAcked = Load<std::uint64_t>(payload + offsetof(tcp_info, tcpi_bytes_acked));
          r.bytesReceived = Load<std::uint64_t>(payload + offsetof(tcp_info, tcpi_bytes_received));
          r.segsOut = Load<std::uint32_t>(payload + offsetof(tcp_info, tcpi_segs_out));
          r.segsIn = Load<std::uint32_t>(payload + offsetof(tcp_info, tcpi_segs_in));
        }
        break;
      case INET_DIAG_CGROUP_ID:
        if (size >= sizeof(std::uint64_t)) {
          r.hasCgroup = true;
          r.cgroupId = Load<std::uint64_t>(payload);
        }
        break;
      default:
        break;
    }
    // Example: an nla_len of 13 advances the offset by 16, the next 4-byte boundary.
    offset += NLA_ALIGN(attr.nla_len);
  }
  return true;
}

}  // namespace

SockDiagParse ParseSockDiag(std::span<const std::uint8_t> buffer,
                            const std::function<void(const SockReading&)>& out) {
  // status starts as More, so a buffer that simply runs out of messages tells the caller to
  // receive the next part.
  SockDiagParse result;
  std::size_t offset = 0;
  while (offset < buffer.size()) {
    if (buffer.size() - offset < sizeof(nlmsghdr)) {
      result.status = SockDiagStatus::Truncated;
      return result;
    }
    const auto header = Load<nlmsghdr>(buffer.data() + offset);
    // nlmsg_len covers header and body; a value below the header size or beyond the bytes left
    // means the message cannot be read whole.
    if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > buffer.size() - offset) {
      result.status = SockDiagStatus::Truncated;
      return result;
    }
    const std::uint8_t* body = buffer.data() + offset + NLMSG_HDRLEN;
    const std::size_t bodyLength = header.nlmsg_len - NLMSG_HDRLEN;
    if (header.nlmsg_type == NLMSG_DONE) {
      result.status = SockDiagStatus::Done;
      return result;
    }
    if (header.nlmsg_type == NLMSG_ERROR) {
      if (bodyLength < sizeof(int)) {
        result.status = SockDiagStatus::Truncated;
        return result;
      }
      // The error message starts with a negative errno, so -code gives the positive value: -2
      // becomes 2 (ENOENT).
      const int code = Load<int>(body);
      if (code != 0) {  // 0 is an acknowledgement
        result.status = SockDiagStatus::Error;
        result.error = -code;
        return result;
      }
    } else if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY || header.nlmsg_type == TCPDIAG_GETSOCK) {
      // The older request form's answers carry its type.
      SockReading reading;
      // One malformed socket message stops the parse, but readings already passed to out stay
      // delivered.
      if (!ParseDiagMessage(body, bodyLength, reading)) {
        result.status = SockDiagStatus::Truncated;
        return result;
      }
      ++result.readings;
      out(reading);
    }
    // Other message types reach here unread; the length is rounded up to 4, so 93 advances the
    // offset by 96.
    offset += NLMSG_ALIGN(header.nlmsg_len);
  }
  return result;
}

namespace {

// Every state but listening, time-wait and half-open requests: those carry
// no data and no tcp_info.
constexpr std::uint32_t kCarryingStates = [] {
  // Each TCP state is one bit at its state number; clearing bits 6, 7, 10 and 12 (0x14C0) leaves
  // 0xFFFFEB3F.
  constexpr unsigned kTimeWait = 6, kClose = 7, kListen = 10, kNewSynRecv = 12;
  return 0xFFFFFFFFu &
         ~((1u << kListen) | (1u << kTimeWait) | (1u << kNewSynRecv) | (1u << kClose));
}();

}  // namespace

QByteArray SockDiagDumpBothRequest(std::uint32_t sequence) {
  struct {
    nlmsghdr header;
    inet_diag_req request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = TCPDIAG_GETSOCK;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.header.nlmsg_seq = sequence;
  message.request.idiag_family = AF_UNSPEC;
  message.request.idiag_states = kCarryingStates;
  // Extension bits are numbered from the attribute type minus one, so this asks for INET_DIAG_INFO
  // with each socket.
  message.request.idiag_ext = 1u << (INET_DIAG_INFO - 1);
  return QByteArray(reinterpret_cast<const char*>(&message), sizeof message);
}

namespace {

// A request for TCP sockets of `family` with their tcp_info: one socket, or
// with NLM_F_DUMP every socket in the carrying states.
struct TcpDiagRequest {
  nlmsghdr header;
  inet_diag_req_v2 request;

  TcpDiagRequest(std::uint8_t family, std::uint16_t flags, std::uint32_t sequence)
      : header{}, request{} {
    header.nlmsg_len = sizeof *this;
    header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    header.nlmsg_flags = flags;
    header.nlmsg_seq = sequence;
    request.sdiag_family = family;
    request.sdiag_protocol = IPPROTO_TCP;
    request.idiag_ext = 1u << (INET_DIAG_INFO - 1);
    // Only a dump filters by state; a single-socket lookup leaves idiag_states zero and names its
    // socket by id.
    if (flags & NLM_F_DUMP) request.idiag_states = kCarryingStates;
  }
};

}  // namespace

void AppendSockDiagLookup(QByteArray& requests, const SockId& id, std::uint32_t sequence) {
  // Appending lets a whole batch of lookups go out in one buffer; no NLM_F_DUMP flag means one
  // answer per request.
  TcpDiagRequest message(id.family, NLM_F_REQUEST, sequence);
  message.request.id.idiag_sport = id.sport;
  message.request.id.idiag_dport = id.dport;
  std::memcpy(message.request.id.idiag_src, id.src.data(), 16);
  std::memcpy(message.request.id.idiag_dst, id.dst.data(), 16);
  message.request.id.idiag_if = id.ifindex;
  message.request.id.idiag_cookie[0] = static_cast<std::uint32_t>(id.cookie);
  message.request.id.idiag_cookie[1] = static_cast<std::uint32_t>(id.cookie >> 32);
  requests.append(reinterpret_cast<const char*>(&message), sizeof message);
}

QByteArray SockDiagDumpRequest(std::uint8_t family, std::uint32_t sequence) {
  const TcpDiagRequest message(family, NLM_F_REQUEST | NLM_F_DUMP, sequence);
  return QByteArray(reinterpret_cast<const char*>(&message), sizeof message);
}

std::uint32_t SegmentOverhead(std::uint8_t family) {
  // Ethernet header (the FCS is not in the counters), IP header, TCP header
  // with the 12 bytes of the timestamp option.
  constexpr std::uint32_t kLink = 14, kTcp = 20 + 12;
  // IPv4 gives 14 + 20 + 32 = 66 bytes per segment; IPv6 gives 14 + 40 + 32 = 86.
  return kLink + (family == AF_INET6 ? 40u : 20u) + kTcp;
}

std::uint64_t WireBytes(std::uint8_t family, std::uint64_t payload, std::uint64_t segments) {
  // Example: 1000 payload bytes in 2 IPv4 segments give 1000 + 2 * 66 = 1132.
  return payload + segments * SegmentOverhead(family);
}

std::optional<std::uint64_t> SockstatInUse(const char* text, const char* label) {
  const char* line = std::strstr(text, label);
  // Only the first occurrence of label is tried, and it must start the text or follow a newline.
  if (line == nullptr || (line != text && line[-1] != '\n')) return std::nullopt;
  // Read at every poll: parsed by hand, which costs a fraction of sscanf.
  static constexpr char kInUse[] = " inuse ";
  const char* at = line + std::strlen(label);
  // The label must be followed directly by " inuse " and at least one digit: "TCP: inuse 5 orphan
  // 0" gives 5.
  if (std::strncmp(at, kInUse, sizeof kInUse - 1) != 0) return std::nullopt;
  at += sizeof kInUse - 1;
  if (*at < '0' || *at > '9') return std::nullopt;
  std::uint64_t count = 0;
  for (; *at >= '0' && *at <= '9'; ++at) count = count * 10 + static_cast<std::uint64_t>(*at - '0');
  return count;
}
