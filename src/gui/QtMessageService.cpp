/*
 * Shows modal message boxes and yes/no questions through QMessageBox, parented to the window that
 * `owner_` holds. The program's own icon kinds are mapped to Qt's icons: Error becomes Critical,
 * and None leaves the box without an icon.
 */
#include "gui/QtMessageService.h"

#include <QMessageBox>

void QtMessageService::Show(const QString& text, const QString& caption, MessageIcon icon) {
  QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
  switch (icon) {
    case MessageIcon::Information:
      boxIcon = QMessageBox::Information;
      break;
    case MessageIcon::Warning:
      boxIcon = QMessageBox::Warning;
      break;
    case MessageIcon::Error:
      boxIcon = QMessageBox::Critical;
      break;
    case MessageIcon::Question:
      boxIcon = QMessageBox::Question;
      break;
    case MessageIcon::None:
      break;
  }
  // The box has only an OK button, so the result of `exec` carries no choice and is discarded.
  QMessageBox box(boxIcon, caption, text, QMessageBox::Ok, owner_.data());
  box.exec();
}

bool QtMessageService::Ask(const QString& text, const QString& caption) {
  // Any answer other than Yes gives false, including closing the box without choosing.
  return QMessageBox::question(owner_.data(), caption, text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}
