#pragma once

#include <QString>
#include <QStringList>
#include <cstdio>

#include "base/MessageService.h"
#include "cases/CaseDesktop.h"

class ErrorFile;
class TextSource;

// Messages of the program without windows: written to standard error and, once
// the error file is known, appended to it too, so that a run nobody watches
// (autostart, a user service) still leaves them behind. Questions are
// answered "no".
class ConsoleMessageService final : public MessageService {
 public:
  explicit ConsoleMessageService(std::FILE* out = stderr) : out_(out) {}
  void SetErrorFile(const ErrorFile* errorFile) { errorFile_ = errorFile; }

  void Show(const QString& text, const QString& caption, MessageIcon icon) override;
  bool Ask(const QString& text, const QString& caption) override;

 private:
  void Write(const QString& line);

  std::FILE* out_;
  const ErrorFile* errorFile_ = nullptr;
};

// The case actions' desktop without a display: a balloon becomes a message,
// a beep the terminal's bell, and a file cannot be opened (said as a message).
class ConsoleCaseDesktop final : public CaseDesktop {
 public:
  ConsoleCaseDesktop(MessageService& messages, const TextSource* texts, std::FILE* out = stderr)
      : messages_(messages), texts_(texts), out_(out) {}
  void ShowBalloon(const QString& title, const QString& text, int seconds) override;
  void Beep() override;
  void OpenFile(const QString& path) override;

 private:
  MessageService& messages_;
  const TextSource* texts_;
  std::FILE* out_;
};

// What the program without windows says once at its start: the interfaces it
// counts, where its files are, how it ends.
struct ServiceBannerFacts {
  QStringList interfaces;  // names of the counted interfaces
  QString database;
  QString options;
  QString errorFile;
};
QString ServiceBanner(const ServiceBannerFacts& facts, const TextSource& texts);
