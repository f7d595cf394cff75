/*
 * Shows modal message boxes over the owner window, which is held in a weak pointer so a deleted
 * owner leaves the box without a parent. Each box gets the given caption, or the product name from
 * the version info when the caption is empty. Each box is then reduced to a close button, and
 * exec() blocks until it is answered.
 */
#include "gui/common/QtMessageService.h"

#include <QMessageBox>

#include "base/TVerInfo.h"
#include "gui/common/WindowDecoration.h"

namespace {

// A box without a caption of its own is titled with the program's name, not
// with the lower-case name the platform would put there.
QString CaptionOrProgramName(const QString& caption) {
  if (!caption.isEmpty()) return caption;
  // The version info is read anew on every call that has no caption.
  TVerInfo info;
  info.ReadVersionInfo();
  return info.ProductName;
}

}  // namespace

void QtMessageService::Show(const QString& text, const QString& caption, MessageIcon icon) {
  // MessageIcon::None leaves the box with NoIcon.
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
  QMessageBox box(boxIcon, CaptionOrProgramName(caption), text, QMessageBox::Ok, owner_.data());
  UseCloseButtonOnly(box);
  box.exec();
}

bool QtMessageService::Ask(const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::Question, CaptionOrProgramName(caption), text,
                  QMessageBox::Yes | QMessageBox::No, owner_.data());
  UseCloseButtonOnly(box);
  // Any result other than Yes counts as false.
  return box.exec() == QMessageBox::Yes;
}

UnsavedEditsAnswer QtMessageService::AskUnsavedEdits(const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::Question, CaptionOrProgramName(caption), text,
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, owner_.data());
  // Save is the default button, chosen by Enter.
  box.setDefaultButton(QMessageBox::Save);
  box.setEscapeButton(QMessageBox::Cancel);
  UseCloseButtonOnly(box);
  // Because Cancel is the escape button, Escape and the close button both return Cancel; any
  // unexpected result also falls into the default branch.
  switch (box.exec()) {
    case QMessageBox::Save:
      return UnsavedEditsAnswer::Save;
    case QMessageBox::Discard:
      return UnsavedEditsAnswer::Discard;
    default:
      return UnsavedEditsAnswer::Cancel;
  }
}
