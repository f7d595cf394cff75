/*
 * Qt front end for the proxy setup's questions: text prompts become input dialogs over the parent,
 * while confirmations and errors go through the message service.
 */
#include "gui/dialogs/ProxyDialog.h"

#include <QInputDialog>
#include <QLineEdit>

#include "base/MessageService.h"

std::optional<QString> QtProxyQuestions::Ask(const QString& caption, const QString& prompt,
                                             const QString& defaultValue, bool secret) {
  bool ok = false;
  const QString text =
      QInputDialog::getText(parent_, caption, prompt,
                            secret ? QLineEdit::Password : QLineEdit::Normal, defaultValue, &ok);
  // Cancel gives no value, so an accepted empty answer stays distinct from a cancelled one.
  if (!ok) return std::nullopt;
  return text;
}

bool QtProxyQuestions::Confirm(const QString& text, const QString& caption) {
  return messages_.Ask(text, caption);
}

void QtProxyQuestions::ShowError(const QString& text, const QString& caption) {
  messages_.Show(text, caption, MessageIcon::Error);
}
