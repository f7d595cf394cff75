#include "os/linux/ServiceNotifier.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

DatagramServiceNotifier DatagramServiceNotifier::FromEnvironment() {
  std::chrono::microseconds watchdog{0};
  bool ok = false;
  const qlonglong usec = qEnvironmentVariable("WATCHDOG_USEC").toLongLong(&ok);
  // The watchdog is meant for this process when WATCHDOG_PID names it, or
  // when no process is named.
  const QString pid = qEnvironmentVariable("WATCHDOG_PID");
  if (ok && usec > 0 && (pid.isEmpty() || pid.toLongLong() == ::getpid()))
    watchdog = std::chrono::microseconds(usec);
  return DatagramServiceNotifier(qEnvironmentVariable("NOTIFY_SOCKET"), watchdog);
}

DatagramServiceNotifier::DatagramServiceNotifier(QString socketName,
                                                 std::chrono::microseconds watchdog)
    : socketName_(std::move(socketName)), watchdog_(watchdog) {
  if (!socketName_.isEmpty()) fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

DatagramServiceNotifier::DatagramServiceNotifier(DatagramServiceNotifier&& other) noexcept
    : socketName_(std::move(other.socketName_)), watchdog_(other.watchdog_), fd_(other.fd_) {
  other.fd_ = -1;
}

DatagramServiceNotifier::~DatagramServiceNotifier() {
  if (fd_ >= 0) ::close(fd_);
}

bool DatagramServiceNotifier::Notify(const QByteArray& state) {
  if (fd_ < 0) return false;
  const QByteArray name = socketName_.toLocal8Bit();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Only a path or an abstract name counts; anything else is no socket.
  if ((name[0] != '/' && name[0] != '@') ||
      static_cast<std::size_t>(name.size()) > sizeof(address.sun_path) - 1)
    return false;
  std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
  socklen_t length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path)) + static_cast<socklen_t>(name.size());
  if (name[0] == '@') {
    address.sun_path[0] = '\0';  // an abstract name has no terminating zero
  } else {
    ++length;
  }
  // MSG_NOSIGNAL: a manager gone away must not end the program.
  const ssize_t sent = ::sendto(fd_, state.constData(), static_cast<std::size_t>(state.size()),
                                MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address), length);
  return sent == state.size();
}
