#pragma once

#include <QString>
#include <cstdio>

enum class MessageIcon { None, Information, Warning, Error, Question };

// The answers to a question about edits that were not saved yet.
enum class UnsavedEditsAnswer { Save, Discard, Cancel };

// Message boxes go through this service: the program shows real dialogs, tests
// record what would have been shown and never block.
class MessageService {
 public:
  virtual ~MessageService() = default;
  virtual void Show(const QString& text, const QString& caption, MessageIcon icon) = 0;
  // A yes/no question with the question icon; true for yes.
  virtual bool Ask(const QString& text, const QString& caption) = 0;
  // Asks whether edits not saved yet are saved, discarded, or the step that
  // would lose them is cancelled. Where no one can answer, nothing is lost.
  virtual UnsavedEditsAnswer AskUnsavedEdits(const QString& text, const QString& caption) {
    (void)text;
    (void)caption;
    return UnsavedEditsAnswer::Cancel;
  }
};

// Messages of a program that runs without a display: written to standard error,
// questions answered "no".
class StderrMessageService final : public MessageService {
 public:
  void Show(const QString& text, const QString& caption, MessageIcon) override {
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(caption), qUtf8Printable(text));
  }
  bool Ask(const QString& text, const QString& caption) override {
    std::fprintf(stderr, "%s: %s (answered no)\n", qUtf8Printable(caption), qUtf8Printable(text));
    return false;
  }
};
