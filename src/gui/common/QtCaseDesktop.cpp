/*
 * Qt side of the case desktop services: tray balloons, the application beep, and opening existing
 * files with the desktop's default program.
 */
#include "gui/common/QtCaseDesktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

void QtCaseDesktop::ShowBalloon(const QString& title, const QString& text, int seconds) {
  // The tray takes milliseconds, so 5 seconds become 5000.
  if (tray_) tray_->showMessage(title, text, QSystemTrayIcon::Warning, seconds * 1000);
}

void QtCaseDesktop::Beep() { QApplication::beep(); }

void QtCaseDesktop::OpenFile(const QString& path) {
  if (path.isEmpty() || !QFileInfo::exists(path)) return;
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}
