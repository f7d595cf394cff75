#include <errno.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "traffic/apps/SockDiagSource.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Receive buffer of one read; a dump part is at most a page or two, so this
// holds several. Reading in such batches keeps memory flat for any number of
// sockets.
constexpr std::size_t kBuffer = 64 * 1024;

// Lookups sent at once: their answers (a socket or an error each) must fit
// the receive queue, or the kernel drops some.
constexpr std::size_t kLookupBatch = 32;

QString Errno(const char* what) {
  return QString::fromLatin1(what) + u": "_s + QString::fromLocal8Bit(std::strerror(errno));
}

// The number after "inuse" on the line of `label` ("TCP:", "TCP6:").
std::optional<std::uint64_t> InUse(int fd, const char* label) {
  char text[512];
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return std::nullopt;
  text[n] = 0;
  return SockstatInUse(text, label);
}

// Sends `requests` (one or more netlink messages) to the kernel.
bool SendToKernel(int fd, const QByteArray& requests, QString& error) {
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, requests.constData(), static_cast<std::size_t>(requests.size()), 0,
               reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
    error = Errno("sendto");
    return false;
  }
  return true;
}

}  // namespace

bool SockDiagSource::DumpAll(const std::function<void(const SockReading&)>& out, QString& error) {
  bool complete = true;
  for (const std::uint8_t family : {std::uint8_t{AF_INET}, std::uint8_t{AF_INET6}}) {
    QString failure;
    if (!Dump(family, out, failure)) {
      complete = false;
      error = failure;
    }
  }
  return complete;
}

LinuxSockDiag::LinuxSockDiag() : buffer_(kBuffer) {
  dumpFd_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (dumpFd_ < 0) dumpProblem_ = Errno("socket(NETLINK_SOCK_DIAG)");
  if (dumpFd_ >= 0) {
    // Room for the answers of a batch of lookups; a lost answer must not
    // stall the collector's thread.
    const int size = 1024 * 1024;
    ::setsockopt(dumpFd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    const timeval wait{2, 0};
    ::setsockopt(dumpFd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  sockstatFd_[0] = ::open("/proc/thread-self/net/sockstat", O_RDONLY | O_CLOEXEC);
  sockstatFd_[1] = ::open("/proc/thread-self/net/sockstat6", O_RDONLY | O_CLOEXEC);

  destroyFd_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_SOCK_DIAG);
  if (destroyFd_ < 0) {
    destroyProblem_ = Errno("socket(NETLINK_SOCK_DIAG)");
    return;
  }
  // A larger queue holds the notices of many short connections between reads;
  // the kernel caps it at rmem_max.
  const int size = 4 * 1024 * 1024;
  ::setsockopt(destroyFd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  if (::bind(destroyFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    destroyProblem_ = Errno("bind");
  } else {
    for (int group : {SKNLGRP_INET_TCP_DESTROY, SKNLGRP_INET6_TCP_DESTROY}) {
      if (::setsockopt(destroyFd_, SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &group, sizeof group) != 0)
        destroyProblem_ = Errno("NETLINK_ADD_MEMBERSHIP (TCP destroy group)");
    }
  }
  if (!destroyProblem_.isEmpty()) {
    ::close(destroyFd_);
    destroyFd_ = -1;
  }
}

LinuxSockDiag::~LinuxSockDiag() {
  if (dumpFd_ >= 0) ::close(dumpFd_);
  if (destroyFd_ >= 0) ::close(destroyFd_);
  for (const int fd : sockstatFd_)
    if (fd >= 0) ::close(fd);
}

std::optional<std::uint64_t> LinuxSockDiag::SocketsInUse() {
  if (sockstatFd_[0] < 0) return std::nullopt;
  const std::optional<std::uint64_t> v4 = InUse(sockstatFd_[0], "TCP:");
  if (!v4) return std::nullopt;
  // Without IPv6 there is no sockstat6 and no IPv6 socket.
  if (sockstatFd_[1] < 0) return v4;
  const std::optional<std::uint64_t> v6 = InUse(sockstatFd_[1], "TCP6:");
  if (!v6) return std::nullopt;
  return *v4 + *v6;
}

bool LinuxSockDiag::Dump(std::uint8_t family, const std::function<void(const SockReading&)>& out,
                         QString& error) {
  return RunDump(SockDiagDumpRequest(family, ++sequence_), out, error);
}

bool LinuxSockDiag::DumpAll(const std::function<void(const SockReading&)>& out, QString& error) {
  if (bothInOneWalk_) {
    // The kernel walks its one table of TCP sockets for a dump of either
    // family: both at once halve that walk, the largest part of a dump's cost.
    std::size_t readings = 0;
    const auto count = [&](const SockReading& r) {
      ++readings;
      out(r);
    };
    QString failure;
    refused_ = 0;
    if (RunDump(SockDiagDumpBothRequest(++sequence_), count, failure)) return true;
    if (readings > 0 || refused_ == 0) {
      error = failure;
      return false;
    }
    bothInOneWalk_ = false;  // refused: one family after the other from now on
  }
  return SockDiagSource::DumpAll(out, error);
}

bool LinuxSockDiag::Lookup(std::span<const SockId> ids,
                           const std::function<void(const SockReading&)>& out, QString& error) {
  if (dumpFd_ < 0) {
    error = dumpProblem_;
    return false;
  }
  for (std::size_t first = 0; first < ids.size(); first += kLookupBatch) {
    const std::size_t count = std::min(kLookupBatch, ids.size() - first);
    requests_.clear();
    const std::uint32_t sequence = ++sequence_;
    for (std::size_t i = first; i < first + count; ++i)
      AppendSockDiagLookup(requests_, ids[i], sequence);
    if (!SendToKernel(dumpFd_, requests_, error)) return false;
    // Each request gets one answer: the socket, or an error (gone: ENOENT;
    // another socket under its addresses: ESTALE).
    std::size_t answers = 0;
    while (answers < count) {
      const ssize_t got = ::recv(dumpFd_, buffer_.data(), buffer_.size(), 0);
      if (got < 0) {
        if (errno == EINTR) continue;
        error = Errno("recv");
        // What is still on its way would be taken for the next request's.
        while (::recv(dumpFd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT) > 0) {
        }
        return false;
      }
      std::size_t offset = 0;
      const auto size = static_cast<std::size_t>(got);
      while (offset + sizeof(nlmsghdr) <= size) {
        nlmsghdr header;
        std::memcpy(&header, buffer_.data() + offset, sizeof header);
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > size - offset) break;
        if (header.nlmsg_seq == sequence &&
            (header.nlmsg_type == NLMSG_ERROR || header.nlmsg_type == SOCK_DIAG_BY_FAMILY)) {
          ++answers;
          if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY)
            ParseSockDiag(std::span<const std::uint8_t>(buffer_.data() + offset, header.nlmsg_len),
                          out);
        }
        offset += NLMSG_ALIGN(header.nlmsg_len);
      }
    }
  }
  return true;
}

bool LinuxSockDiag::RunDump(const QByteArray& request,
                            const std::function<void(const SockReading&)>& out, QString& error) {
  if (dumpFd_ < 0) {
    error = dumpProblem_;
    return false;
  }
  if (!SendToKernel(dumpFd_, request, error)) return false;
  std::vector<std::uint8_t>& buffer = buffer_;
  for (;;) {
    const ssize_t got = ::recv(dumpFd_, buffer.data(), buffer.size(), 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = Errno("recv");
      return false;
    }
    if (got == 0) {
      error = u"dump ended without DONE"_s;
      return false;
    }
    const SockDiagParse parse = ParseSockDiag(
        std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)), out);
    switch (parse.status) {
      case SockDiagStatus::More:
        continue;
      case SockDiagStatus::Done:
        return true;
      case SockDiagStatus::Error:
        refused_ = parse.error;
        errno = parse.error;
        error = Errno("sock_diag dump");
        return false;
      case SockDiagStatus::Truncated:
        // The rest of this dump is unusable; drain it so the next starts clean.
        error = u"malformed sock_diag message"_s;
        while (::recv(dumpFd_, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) {
        }
        return false;
    }
  }
}

bool LinuxSockDiag::ReadDestroyed(const std::function<void(const SockReading&)>& out) {
  if (destroyFd_ < 0) return true;
  std::vector<std::uint8_t>& buffer = buffer_;
  bool complete = true;
  for (;;) {
    const ssize_t got = ::recv(destroyFd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOBUFS) {  // notices were dropped; the queue goes on
        complete = false;
        continue;
      }
      return complete;  // EAGAIN: all read
    }
    if (got == 0) return complete;
    ParseSockDiag(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)), out);
  }
}
