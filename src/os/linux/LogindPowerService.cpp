/*
 * Sends power-off, restart and log-off requests to logind over D-Bus, each call blocking for at
 * most kTimeoutMs. MayRequest asks CanPowerOff or CanReboot and treats log-off as always allowed;
 * Send either calls PowerOff or Reboot on the manager, or finds a session through SessionPath and
 * calls Terminate on it. Every failing call stores logind's error text in lastError_, and
 * MayRequest also records the answer it got.
 */
#include "os/linux/LogindPowerService.h"

#include <unistd.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

const QString kService = u"org.freedesktop.login1"_s;
const QString kManagerPath = u"/org/freedesktop/login1"_s;
const QString kManager = u"org.freedesktop.login1.Manager"_s;
// Ten seconds: a blocking call never holds the caller longer than this.
constexpr int kTimeoutMs = 10000;

}  // namespace

LogindPowerService::LogindPowerService(std::optional<QDBusConnection> bus) : bus_(std::move(bus)) {}

QDBusMessage LogindPowerService::Call(const QDBusMessage& message) {
  QDBusConnection bus = bus_ ? *bus_ : QDBusConnection::systemBus();
  return bus.call(message, QDBus::Block, kTimeoutMs);
}

bool LogindPowerService::MayRequest(Request request) {
  if (request == Request::LogOff) return true;
  const QString method = request == Request::PowerOff ? u"CanPowerOff"_s : u"CanReboot"_s;
  const QDBusMessage reply =
      Call(QDBusMessage::createMethodCall(kService, kManagerPath, kManager, method));
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    lastError_ = reply.errorMessage();
    return false;
  }
  const QString answer = reply.arguments().constFirst().toString();
  lastError_ = method + u" answered "_s + answer;
  // "challenge" counts too, although Send asks without interaction; any other answer does not.
  return answer == u"yes"_s || answer == u"challenge"_s;
}

QString LogindPowerService::SessionPath() {
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kManagerPath, kManager, u"GetSessionByPID"_s);
  call << static_cast<uint>(::getpid());
  QDBusMessage reply = Call(call);
  if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
    return reply.arguments().constFirst().value<QDBusObjectPath>().path();

  // Started outside a session (e.g. by the user's service manager): the
  // user's display session.
  QDBusMessage get =
      QDBusMessage::createMethodCall(kService, u"/org/freedesktop/login1/user/self"_s,
                                     u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
  get << u"org.freedesktop.login1.User"_s << u"Display"_s;
  reply = Call(get);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    lastError_ = reply.errorMessage();
    return QString();
  }
  // The Display property is a variant holding a (session id, object path) structure; only the path
  // is used.
  const QDBusArgument arg =
      reply.arguments().constFirst().value<QDBusVariant>().variant().value<QDBusArgument>();
  QString id;
  QDBusObjectPath path;
  arg.beginStructure();
  arg >> id >> path;
  arg.endStructure();
  // A path of "/" is taken as no display session, like a failed lookup, so Send then returns false
  // without calling Terminate.
  return path.path() == u"/"_s ? QString() : path.path();
}

bool LogindPowerService::Send(Request request) {
  QDBusMessage call;
  if (request == Request::LogOff) {
    const QString session = SessionPath();
    if (session.isEmpty()) return false;
    call = QDBusMessage::createMethodCall(kService, session, u"org.freedesktop.login1.Session"_s,
                                          u"Terminate"_s);
  } else {
    call =
        QDBusMessage::createMethodCall(kService, kManagerPath, kManager,
                                       request == Request::PowerOff ? u"PowerOff"_s : u"Reboot"_s);
    call << false;  // not interactive
  }
  const QDBusMessage reply = Call(call);
  // Any reply that is not a method return, a timeout error included, counts as a refusal.
  if (reply.type() == QDBusMessage::ReplyMessage) return true;
  lastError_ = reply.errorMessage();
  return false;
}
