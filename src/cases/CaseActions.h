#pragma once

#include <QLocale>

#include "cases/CaseActionExecutor.h"

class CaseDesktop;
class Clock;
class ErrorFile;
class MessageService;
class PowerService;
class TextSource;

// ExecuteCaseAction: the actions of the cases, by code.
class CaseActions final : public CaseActionExecutor {
 public:
  struct Services {
    PowerService* power = nullptr;         // required
    CaseDesktop* desktop = nullptr;        // required
    MessageService* messages = nullptr;    // required
    const ErrorFile* errorFile = nullptr;  // required: AppendLine
    const Clock* clock = nullptr;          // required
    const TextSource* language = nullptr;
  };
  // The balloon stays this long (the hint-hide pause of 30 s).
  static constexpr int kBalloonSeconds = 30;

  explicit CaseActions(Services services, QLocale locale = QLocale())
      : s_(services), locale_(std::move(locale)) {}

  bool ExecuteCaseAction(int code, bool* dontDelMeYet, const QString& parameter,
                         const QString& caseName) override;

  // 1 while the message box of the message action is open.
  int CaseMessageBoxCount() const { return caseMessageBoxCount_; }

 private:
  bool Power(int code);
  bool WriteLogLine(const QString& parameter);
  void ShowMessage(bool* dontDelMeYet, const QString& text);
  // What the balloon and the message say: the case that fired, when named.
  QString MetText(const QString& caseName) const;
  QString Text(const QString& section, const QString& key) const;

  Services s_;
  QLocale locale_;
  int caseMessageBoxCount_ = 0;
  bool showingError49_ = false;
  bool showingError52_ = false;
};
