/*
 * Stands in for the message service: Show, Ask and AskUnsavedEdits each append their text and
 * caption to messages in call order, the two questions with the Question icon, and the questions
 * reply with preset answers.
 */
#pragma once

#include <QString>
#include <vector>

#include "base/MessageService.h"

// Records what would have been shown; never blocks.
class RecordingMessageService final : public MessageService {
 public:
  struct Message {
    QString text;
    QString caption;
    MessageIcon icon;
  };
  void Show(const QString& text, const QString& caption, MessageIcon icon) override {
    messages.push_back({text, caption, icon});
  }
  bool Ask(const QString& text, const QString& caption) override {
    messages.push_back({text, caption, MessageIcon::Question});
    // With nothing set by the test, every question is declined.
    return answer;
  }
  UnsavedEditsAnswer AskUnsavedEdits(const QString& text, const QString& caption) override {
    messages.push_back({text, caption, MessageIcon::Question});
    return unsavedAnswer;
  }
  std::vector<Message> messages;
  bool answer = false;                                            // what Ask replies
  UnsavedEditsAnswer unsavedAnswer = UnsavedEditsAnswer::Cancel;  // what AskUnsavedEdits replies
};
