#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <optional>

#include "cases/PowerService.h"

// Power-off, restart and log-off through systemd-logind on the D-Bus system
// bus. The privilege is what CanPowerOff/CanReboot answer ("yes" or
// "challenge"); the requests are sent without interaction. Log-off ends the
// program's own session, or the user's display session when the program
// runs outside of one.
class LogindPowerService final : public PowerService {
 public:
  // The bus logind answers on; without one the system bus, connected at the
  // first request.
  explicit LogindPowerService(std::optional<QDBusConnection> bus = std::nullopt);

  bool MayRequest(Request request) override;
  bool Send(Request request) override;

  // Why the last call failed, for the error file.
  const QString& LastError() const { return lastError_; }

 private:
  QString SessionPath();
  QDBusMessage Call(const QDBusMessage& message);

  std::optional<QDBusConnection> bus_;
  QString lastError_;
};
