/*
 * Routes POSIX signals through a non-blocking socket pair into the Qt event loop. The constructor
 * creates the pair, watches its read end with a QSocketNotifier and installs OnSignal for each
 * requested signal, keeping the handler it replaces; OnSignal writes the signal number as one
 * byte, and ReadPending drains the bytes and emits signalReceived for each. The two ends live in
 * globals because the handler cannot reach an object, so only one watcher may own them.
 */
#include "os/linux/SignalWatcher.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace {

// The write end of the active watcher's socket pair, -1 while none is active.
std::atomic<int> g_writeEnd{-1};
int g_readEnd = -1;

void OnSignal(int signalNumber) {
  // errno is saved and restored so the interrupted code does not see the write's errno.
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signalNumber);
  // Only async-signal-safe work here: wake the event loop.
  [[maybe_unused]] const ssize_t n = ::write(g_writeEnd.load(), &byte, 1);
  errno = saved;
}

}  // namespace

struct SignalWatcher::Previous {
  int signalNumber;
  struct sigaction action;
};

SignalWatcher::SignalWatcher(QObject* parent) : SignalWatcher({SIGTERM, SIGINT, SIGHUP}, parent) {}

SignalWatcher::SignalWatcher(std::initializer_list<int> signalNumbers, QObject* parent)
    : QObject(parent) {
  // A pair already exists: another watcher is active, and this one leaves notifier_ null.
  if (g_writeEnd.load() >= 0) return;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) return;
  g_readEnd = fds[0];
  g_writeEnd.store(fds[1]);
  notifier_ = new QSocketNotifier(g_readEnd, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &SignalWatcher::ReadPending);

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signalNumber : signalNumbers) {
    Previous previous{signalNumber, {}};
    if (::sigaction(signalNumber, &action, &previous.action) == 0) previous_.push_back(previous);
  }
}

SignalWatcher::~SignalWatcher() {
  if (!notifier_) return;
  for (const Previous& previous : previous_)
    ::sigaction(previous.signalNumber, &previous.action, nullptr);
  delete notifier_;
  ::close(g_writeEnd.exchange(-1));
  ::close(g_readEnd);
  g_readEnd = -1;
}

void SignalWatcher::ReadPending() {
  unsigned char byte = 0;
  // Several signals may have come before the event loop got here.
  while (::read(g_readEnd, &byte, 1) == 1) Q_EMIT signalReceived(byte);
}
