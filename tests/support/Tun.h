#pragma once
// A tun device in a network namespace of the test's own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/Netns.h"

namespace qvtest {

// A tun device of the test's own, open as long as the object lives (a VPN
// client holds it the same way); packets written to it arrive on the device.
class Tun {
 public:
  Tun(const std::string& ns, const char* name) {
    RunInNetns(ns, [&] {
      fd_ = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
      if (fd_ < 0) return;
      ifreq request{};
      request.ifr_flags = IFF_TUN | IFF_NO_PI;
      std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
      if (::ioctl(fd_, TUNSETIFF, &request) != 0) {
        ::close(fd_);
        fd_ = -1;
      }
    });
  }
  ~Tun() { Close(); }
  // Closing the last descriptor deletes the device.
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool ok() const { return fd_ >= 0; }
  // UDP datagrams from 10.201.11.2 to the device's address 10.201.11.1.
  void Inject(int datagrams, int size) const {
    std::vector<unsigned char> packet(sizeof(iphdr) + sizeof(udphdr) + static_cast<size_t>(size));
    auto* ip = reinterpret_cast<iphdr*>(packet.data());
    ip->version = 4;
    ip->ihl = 5;
    ip->tot_len = htons(static_cast<std::uint16_t>(packet.size()));
    ip->ttl = 64;
    ip->protocol = IPPROTO_UDP;
    ::inet_pton(AF_INET, "10.201.11.2", &ip->saddr);
    ::inet_pton(AF_INET, "10.201.11.1", &ip->daddr);
    std::uint32_t sum = 0;
    const auto* words = reinterpret_cast<const std::uint16_t*>(ip);
    for (int i = 0; i < 10; ++i) sum += words[i];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    ip->check = static_cast<std::uint16_t>(~sum);
    auto* udp = reinterpret_cast<udphdr*>(packet.data() + sizeof(iphdr));
    udp->source = htons(4000);
    udp->dest = htons(9);
    udp->len = htons(static_cast<std::uint16_t>(sizeof(udphdr) + static_cast<size_t>(size)));
    for (int i = 0; i < datagrams; ++i) {
      if (::write(fd_, packet.data(), packet.size()) < 0) return;
    }
  }

 private:
  int fd_ = -1;
};

}  // namespace qvtest
