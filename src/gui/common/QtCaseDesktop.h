#pragma once

#include <QPointer>
#include <QSystemTrayIcon>

#include "cases/CaseDesktop.h"

// The actions' desktop services: the tray icon's balloon, the beep of the
// application, and opening a file with the desktop's default program.
class QtCaseDesktop final : public CaseDesktop {
 public:
  explicit QtCaseDesktop(QSystemTrayIcon* tray) : tray_(tray) {}
  void ShowBalloon(const QString& title, const QString& text, int seconds) override;
  void Beep() override;
  void OpenFile(const QString& path) override;

 private:
  QPointer<QSystemTrayIcon> tray_;
};
