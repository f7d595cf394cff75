#include <errno.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "traffic/apps/SockDiagSource.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Receive buffer of one read; a dump part is at most a page or two, so this
// holds several. Reading in such batches keeps memory flat for any number of
// sockets.
constexpr std::size_t kBuffer = 64 * 1024;

QString Errno(const char* what) {
  return QString::fromLatin1(what) + u": "_s + QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

LinuxSockDiag::LinuxSockDiag() {
  dumpFd_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (dumpFd_ < 0) dumpProblem_ = Errno("socket(NETLINK_SOCK_DIAG)");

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
}

bool LinuxSockDiag::Dump(std::uint8_t family, const std::function<void(const SockReading&)>& out,
                         QString& error) {
  if (dumpFd_ < 0) {
    error = dumpProblem_;
    return false;
  }
  const QByteArray request = SockDiagDumpRequest(family, ++sequence_);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(dumpFd_, request.constData(), request.size(), 0,
               reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
    error = Errno("sendto");
    return false;
  }
  std::vector<std::uint8_t> buffer(kBuffer);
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
    const SockDiagParse parse =
        ParseSockDiag(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)), out);
    switch (parse.status) {
      case SockDiagStatus::More:
        continue;
      case SockDiagStatus::Done:
        return true;
      case SockDiagStatus::Error:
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
  std::vector<std::uint8_t> buffer(kBuffer);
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
