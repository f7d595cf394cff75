#pragma once

#include <QString>
#include <QStringList>
#include <cstdio>

#include "base/MessageService.h"
#include "cases/CaseDesktop.h"

class ErrorFile;
class TextSource;

// The syslog priority of a message with this icon: error 3, warning 4,
// question 5 (notice), anything else 6 (information).
int SyslogPriority(MessageIcon icon);
// The text with every line led by the priority as "<N>", the form in which
// the journal takes a level from a service's standard error.
QString WithSyslogPriority(const QString& text, int priority);

// Messages of the program without windows: written to standard error and, once
// the error file is known, appended to it too, so that a run nobody watches
// (autostart, a user service) still leaves them behind. Questions are
// answered "no". Under the service manager every line of standard error
// carries its syslog priority, so that the journal keeps the levels.
class ConsoleMessageService final : public MessageService {
 public:
  explicit ConsoleMessageService(std::FILE* out = stderr, bool syslogPriorities = false)
      : out_(out), syslogPriorities_(syslogPriorities) {}
  void SetErrorFile(const ErrorFile* errorFile) { errorFile_ = errorFile; }
  bool SyslogPriorities() const { return syslogPriorities_; }

  void Show(const QString& text, const QString& caption, MessageIcon icon) override;
  bool Ask(const QString& text, const QString& caption) override;

 private:
  void Write(const QString& line, MessageIcon icon);

  std::FILE* out_;
  bool syslogPriorities_;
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
