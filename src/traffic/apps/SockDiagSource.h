#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "traffic/apps/SockDiag.h"

// Where socket readings come from: the kernel's socket diagnostics, or a fake.
class SockDiagSource {
 public:
  virtual ~SockDiagSource() = default;
  // Dumps the TCP sockets of `family`, handing each to `out`. False when the
  // dump failed or ended early (`error` says why).
  virtual bool Dump(std::uint8_t family, const std::function<void(const SockReading&)>& out,
                    QString& error) = 0;
  // A descriptor that becomes readable when destroy notices wait; -1 when the
  // source has none.
  virtual int DestroyFd() const = 0;
  // Reads the waiting destroy notices without blocking. False when the kernel
  // dropped notices (its queue ran over).
  virtual bool ReadDestroyed(const std::function<void(const SockReading&)>& out) = 0;
};

// The kernel's NETLINK_SOCK_DIAG: a dump socket, and one joined to the TCP
// destroy groups of IPv4 and IPv6 (no capability needed for either).
class LinuxSockDiag : public SockDiagSource {
 public:
  LinuxSockDiag();
  ~LinuxSockDiag() override;
  LinuxSockDiag(const LinuxSockDiag&) = delete;
  LinuxSockDiag& operator=(const LinuxSockDiag&) = delete;

  // What could not be set up ("" when all works).
  QString DumpProblem() const { return dumpProblem_; }
  QString DestroyProblem() const { return destroyProblem_; }

  bool Dump(std::uint8_t family, const std::function<void(const SockReading&)>& out,
            QString& error) override;
  int DestroyFd() const override { return destroyFd_; }
  bool ReadDestroyed(const std::function<void(const SockReading&)>& out) override;

 private:
  int dumpFd_ = -1;
  int destroyFd_ = -1;
  std::uint32_t sequence_ = 0;
  QString dumpProblem_, destroyProblem_;
};
