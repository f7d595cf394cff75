/*
 * Keeps a logind delay lock for shutdown and sleep and reacts to logind's announcements of them.
 * Start subscribes to PrepareForShutdown and PrepareForSleep and asks for the lock without waiting
 * through Take; the file descriptor in the reply becomes lock_, and Holding is true while it is
 * valid. On an announcement the matching Qt signal is emitted before Release drops the descriptor,
 * so directly connected receivers run while the lock still delays the system. asking_ stops a
 * second request while one is pending, and goingDown_ blocks new locks from a shutdown
 * announcement until its cancellation.
 */
#include "os/linux/LogindInhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

using namespace Qt::StringLiterals;

namespace {

const QString kService = u"org.freedesktop.login1"_s;
const QString kManagerPath = u"/org/freedesktop/login1"_s;
const QString kManager = u"org.freedesktop.login1.Manager"_s;

}  // namespace

LogindInhibitor::LogindInhibitor(std::optional<QDBusConnection> bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

LogindInhibitor::~LogindInhibitor() = default;

QDBusConnection LogindInhibitor::Bus() const { return bus_ ? *bus_ : QDBusConnection::systemBus(); }

void LogindInhibitor::Start() {
  QDBusConnection bus = Bus();
  if (!bus.isConnected()) return;
  bus.connect(kService, kManagerPath, kManager, u"PrepareForShutdown"_s, this,
              SLOT(OnPrepareForShutdown(bool)));
  bus.connect(kService, kManagerPath, kManager, u"PrepareForSleep"_s, this,
              SLOT(OnPrepareForSleep(bool)));
  Take();
}

void LogindInhibitor::Take() {
  if (asking_ || Holding() || goingDown_) return;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kManagerPath, kManager, u"Inhibit"_s);
  call << u"shutdown:sleep"_s << u"Quorvel"_s << u"Storing the traffic counted so far"_s
       << u"delay"_s;
  asking_ = true;
  // Asked without waiting: start-up never hangs on a slow or absent logind.
  auto* watcher = new QDBusPendingCallWatcher(Bus().asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    asking_ = false;
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
    // No logind, or it refused: counting goes on as without one.
    if (reply.isError() || goingDown_) return;
    lock_ = reply.value();
  });
}

void LogindInhibitor::Release() { lock_ = QDBusUnixFileDescriptor(); }

void LogindInhibitor::OnPrepareForShutdown(bool start) {
  if (!start) {
    // The shutdown was cancelled.
    goingDown_ = false;
    Take();
    return;
  }
  // Set before the emit, so a Take from a receiver, or a reply still on its way, takes no new
  // lock.
  goingDown_ = true;
  Q_EMIT prepareForShutdown();
  Release();
}

void LogindInhibitor::OnPrepareForSleep(bool start) {
  if (!start) {
    Q_EMIT resumed();
    Take();
    return;
  }
  Q_EMIT prepareForSleep();
  Release();
}
