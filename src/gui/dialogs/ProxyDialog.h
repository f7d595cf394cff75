#pragma once

#include <QPointer>
#include <QWidget>

#include "update/ProxySetup.h"

class MessageService;

// The proxy dialog's questions as input boxes over `parent`; the final
// question and errors through the message service.
class QtProxyQuestions final : public ProxyQuestions {
 public:
  QtProxyQuestions(QWidget* parent, MessageService& messages)
      : parent_(parent), messages_(messages) {}
  std::optional<QString> Ask(const QString& caption, const QString& prompt,
                             const QString& defaultValue, bool secret) override;
  bool Confirm(const QString& text, const QString& caption) override;
  void ShowError(const QString& text, const QString& caption) override;

 private:
  QPointer<QWidget> parent_;
  MessageService& messages_;
};
