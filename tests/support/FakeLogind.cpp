/*
 * Implements the fake logind object and the private bus that carries it. Start launches
 * dbus-daemon, reads the address it prints, connects as the server, moves the fake onto its own
 * thread and registers it under logind's name and path. Requests reach handleMessage on that
 * thread, which records each one under the mutex and answers from the answer and refuse fields.
 * Calls and LockEnd read that state under the same mutex, and the destructor undoes the setup
 * before stopping the daemon.
 */
#include "support/FakeLogind.h"

#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QStandardPaths>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace Qt::StringLiterals;

namespace {

const QString kService = u"org.freedesktop.login1"_s;
const QString kPath = u"/org/freedesktop/login1"_s;
const QString kServerName = u"fake-logind"_s;
const QString kClientName = u"logind-client"_s;

}  // namespace

// Closes the read end of every lock handed out.
FakeLogind::~FakeLogind() {
  for (const int fd : lockEnds) ::close(fd);
}

bool FakeLogind::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  const QString member = message.member();
  {
    std::lock_guard lock(mutex);
    // The request is recorded before it is answered, so it is logged even when the pipe below
    // fails.
    calls.push_back(
        message.path() + u" "_s + member + u" "_s +
        (message.arguments().isEmpty() ? QString() : message.arguments().constFirst().toString()));
  }
  QDBusMessage reply;
  // These are answered with the answer field even when refuse is set.
  if (member == u"CanPowerOff"_s || member == u"CanReboot"_s) {
    reply = message.createReply(QVariant(answer));
  } else if (member == u"GetSessionByPID"_s) {
    reply = message.createReply(QVariant::fromValue(QDBusObjectPath(kSession)));
  } else if (member == u"Inhibit"_s && !refuse) {
    int ends[2];
    if (::pipe(ends) != 0) return false;
    reply = message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1])));
    ::close(ends[1]);
    std::lock_guard lock(mutex);
    inhibitArguments = message.arguments();
    lockEnds.push_back(ends[0]);
  } else if (refuse) {
    reply = message.createErrorReply(u"org.freedesktop.login1.Refused"_s, u"refused"_s);
  } else {
    reply = message.createReply();
  }
  connection.send(reply);
  return true;
}

bool PrivateLogind::DaemonInstalled() {
  return !QStandardPaths::findExecutable(u"dbus-daemon"_s).isEmpty();
}

QString PrivateLogind::Start() {
  bus_.start(QStandardPaths::findExecutable(u"dbus-daemon"_s),
             {u"--session"_s, u"--nofork"_s, u"--nopidfile"_s, u"--print-address=1"_s});
  // The daemon prints its address on standard output; the wait for that line lasts up to 10 s.
  if (!bus_.waitForReadyRead(10000)) return u"no private bus"_s;
  address_ = QString::fromUtf8(bus_.readLine().trimmed());
  server_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, kServerName));
  if (!server_->isConnected()) return u"cannot connect to the private bus"_s;
  // The fake is moved before it is registered, so its messages are handled on thread_ and a caller
  // blocking on this thread can still get its answer.
  fake_.moveToThread(&thread_);
  thread_.start();
  if (!server_->registerService(kService)) return u"cannot register logind's name"_s;
#if defined(__SANITIZE_ADDRESS__)
  // Qt keeps a node of the registered tree until the process ends.
  __lsan::ScopedDisabler keptByQt;
#endif
  if (!server_->registerVirtualObject(kPath, &fake_, QDBusConnection::SubPath))
    return u"cannot register the fake"_s;
  return {};
}

PrivateLogind::~PrivateLogind() {
  if (server_) {
    server_->unregisterObject(kPath, QDBusConnection::UnregisterTree);
    server_->unregisterService(kService);
    server_.reset();
    QDBusConnection::disconnectFromBus(kServerName);
  }
  if (client_) QDBusConnection::disconnectFromBus(kClientName);
  thread_.quit();
  thread_.wait();
  // The fake is moved back only after thread_ has stopped, so it is destroyed with its owning
  // thread.
  fake_.moveToThread(QThread::currentThread());
  if (bus_.state() != QProcess::NotRunning) {
    bus_.terminate();
    bus_.waitForFinished(5000);
  }
}

QDBusConnection PrivateLogind::Client() {
  client_ = true;
  return QDBusConnection::connectToBus(address_, kClientName);
}

std::vector<QString> PrivateLogind::Calls() {
  std::lock_guard lock(fake_.mutex);
  return fake_.calls;
}

int PrivateLogind::LockEnd(std::size_t n) {
  std::lock_guard lock(fake_.mutex);
  return n < fake_.lockEnds.size() ? fake_.lockEnds[n] : -1;
}

bool PrivateLogind::Announce(const QString& signal, bool start) {
  QDBusMessage message =
      QDBusMessage::createSignal(kPath, u"org.freedesktop.login1.Manager"_s, signal);
  message << start;
  return server_ && server_->send(message);
}

bool LockOpen(int readEnd) {
  pollfd p{readEnd, POLLIN, 0};
  // With a zero timeout, 0 means no data and no hang-up yet, so some write end is still open.
  return ::poll(&p, 1, 0) == 0;
}

bool SpinUntil(const std::function<bool()>& done) {
  // At most 2000 rounds of up to 5 ms of events and a 1 ms sleep, then done is checked one last
  // time.
  for (int i = 0; i < 2000 && !done(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ::usleep(1000);
  }
  return done();
}
