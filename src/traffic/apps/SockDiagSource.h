#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "traffic/apps/SockDiag.h"

// Where socket readings come from: the kernel's socket diagnostics, or a fake.
class SockDiagSource {
 public:
  virtual ~SockDiagSource() = default;
  // Dumps the TCP sockets of `family`, handing each to `out`. False when the
  // dump failed or ended early (`error` says why).
  virtual bool Dump(std::uint8_t family, const std::function<void(const SockReading&)>& out,
                    QString& error) = 0;
  // Dumps the TCP sockets of both families; by default one family after the
  // other.
  virtual bool DumpAll(const std::function<void(const SockReading&)>& out, QString& error);
  // Reads the sockets `ids` one by one, without a walk over all sockets,
  // handing each one found to `out`; sockets gone are left out. False when
  // the source cannot do that or it failed: a dump gives the readings then.
  virtual bool Lookup(std::span<const SockId> /*ids*/,
                      const std::function<void(const SockReading&)>& /*out*/, QString& /*error*/) {
    return false;
  }
  // How many TCP sockets (both families, every state but time-wait) the
  // kernel has in this network namespace, when the source can tell.
  virtual std::optional<std::uint64_t> SocketsInUse() { return std::nullopt; }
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
  bool DumpAll(const std::function<void(const SockReading&)>& out, QString& error) override;
  bool Lookup(std::span<const SockId> ids, const std::function<void(const SockReading&)>& out,
              QString& error) override;
  std::optional<std::uint64_t> SocketsInUse() override;
  int DestroyFd() const override { return destroyFd_; }
  bool ReadDestroyed(const std::function<void(const SockReading&)>& out) override;

 private:
  bool RunDump(const QByteArray& request, const std::function<void(const SockReading&)>& out,
               QString& error);

  int dumpFd_ = -1;
  int destroyFd_ = -1;
  // /proc/thread-self/net/sockstat and sockstat6 of the namespace the source
  // was made in, kept open: a read gives the counts of that namespace.
  int sockstatFd_[2] = {-1, -1};
  std::uint32_t sequence_ = 0;
  bool bothInOneWalk_ = true;         // until the kernel refuses the older request form
  int refused_ = 0;                   // the error code of the last dump the kernel refused
  std::vector<std::uint8_t> buffer_;  // one receive buffer for every read
  QByteArray requests_;               // the lookups of one batch
  QString dumpProblem_, destroyProblem_;
};
