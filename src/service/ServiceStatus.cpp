/*
 * Reports the program's lifecycle to the service manager through a ServiceNotifier. It sends READY
 * with the first poll, WATCHDOG on each poll, STATUS when the counted links change, RELOADING and
 * READY around a reload, and STOPPING once. The flags ready_ and stopping_ gate every message:
 * only the first Polled sends before ready, and after Stopping nothing more is sent. records_ and
 * texts_ are held by reference and are read afresh for each status.
 */
#include "service/ServiceStatus.h"

#include <QStringList>
#include <algorithm>

#include "base/TextSource.h"
#include "os/linux/ServiceNotifier.h"

using namespace Qt::Literals::StringLiterals;

ServiceStatus::ServiceStatus(ServiceNotifier& notifier, const NicVector& records,
                             const TextSource* texts, QObject* parent)
    : QObject(parent), notifier_(notifier), records_(records), texts_(texts) {
  // A coarse timer is enough, since the feed only has to come well within the watchdog time.
  watchdogTimer_.setTimerType(Qt::CoarseTimer);
  connect(&watchdogTimer_, &QTimer::timeout, this,
          [this] { notifier_.Notify(QByteArrayLiteral("WATCHDOG=1")); });
}

ServiceStatus::~ServiceStatus() = default;

QString ServiceStatus::StatusText() const {
  QStringList names;
  // Only links that are counted and shown as links are listed; null entries are skipped.
  for (const auto& nic : records_)
    if (nic && nic->IsCounted() && ShowsAsLink(*nic)) names << nic->GetName();
  const QString text = names.isEmpty() ? TextOrKey(texts_, u"Service"_s, u"StatusNothingCounted"_s)
                                       : TextOrKey(texts_, u"Service"_s, u"StatusCounting"_s);
  // For two links, eth0 and wlan0, %count% becomes "2" and %interfaces% becomes "eth0, wlan0".
  return QString(text)
      .replace(u"%count%"_s, QString::number(names.size()), Qt::CaseInsensitive)
      .replace(u"%interfaces%"_s, names.join(u", "_s), Qt::CaseInsensitive);
}

QByteArray ServiceStatus::StatusLine() {
  lastStatus_ = StatusText();
  // One line: the protocol separates its assignments by line ends.
  QString line = lastStatus_;
  line.replace(u'\n', u' ');
  return "STATUS=" + line.toUtf8();
}

void ServiceStatus::FollowPollInterval(int pollIntervalMs) {
  const auto watchdogMs = notifier_.WatchdogInterval().count() / 1000;
  // The service manager's advice: feed it at least twice per watchdog time.
  if (watchdogMs <= 0 || pollIntervalMs <= watchdogMs / 2) {
    watchdogTimer_.stop();
    return;
  }
  const int every = static_cast<int>(std::max<long long>(watchdogMs / 2, 1));
  // The timer is restarted only when it is off or its interval differs, so repeated polls do not
  // reset its countdown.
  if (!watchdogTimer_.isActive() || watchdogTimer_.interval() != every) watchdogTimer_.start(every);
}

void ServiceStatus::Polled(int pollIntervalMs) {
  if (stopping_) return;
  if (!ready_) {
    ready_ = true;
    // The first poll sends READY and the status together, as one message separated by a line end.
    notifier_.Notify("READY=1\n" + StatusLine());
  }
  notifier_.Notify(QByteArrayLiteral("WATCHDOG=1"));
  FollowPollInterval(pollIntervalMs);
}

void ServiceStatus::RecordsChanged() {
  // The new text is compared with the last status sent, so a change in the records that leaves the
  // text the same sends nothing.
  if (ready_ && !stopping_ && StatusText() != lastStatus_) notifier_.Notify(StatusLine());
}

void ServiceStatus::Reloading() {
  if (ready_ && !stopping_) notifier_.Notify(QByteArrayLiteral("RELOADING=1"));
}

void ServiceStatus::Reloaded() {
  // READY=1 again ends the reload; before the first poll the program was
  // never ready and says so with that poll.
  if (ready_ && !stopping_) notifier_.Notify("READY=1\n" + StatusLine());
}

void ServiceStatus::Stopping() {
  if (stopping_) return;
  stopping_ = true;
  watchdogTimer_.stop();
  notifier_.Notify(QByteArrayLiteral("STOPPING=1"));
}
