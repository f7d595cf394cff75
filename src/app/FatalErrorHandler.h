#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "service/GuardedApplication.h"
#include "traffic/FatalErrorBlock.h"

class ErrorFile;
class MessageService;
class TrafficMonitor;
class TLanguage;
class TOptions;
class TVerInfo;

// The application error handler: stops the timers, writes the full error block
// with the state of every interface record, stores every record's totals
// (removing the cache file only when all were stored), takes a screenshot of the
// visible main window, tells the user where the error file is, and asks the
// program to end. Whatever exists so far is used; the rest is left out.
class FatalErrorHandler {
 public:
  struct Parts {
    ErrorFile* errorFile = nullptr;      // required
    MessageService* messages = nullptr;  // required
    const Clock* clock = nullptr;        // required
    TOptions* options = nullptr;
    TLanguage* language = nullptr;
    const TVerInfo* verInfo = nullptr;
    TrafficMonitor* monitor = nullptr;
    QPointer<QWidget> mainform;  // the window part needs it
    int graphWindows = 0;
    QString programDir;
    std::function<void()> closeDatabase;
    // Stores the global case settings and the cases, after the message.
    std::function<void()> saveCases;
    std::function<void()> endProgram;
  };

  explicit FatalErrorHandler(Parts parts) : p_(std::move(parts)) {}

  // Handles one fatal error; later ones while it runs are ignored.
  void AppException(QObject* sender, const QString& message, const QString& className);
  bool Handled() const { return handled_; }
  // Path of the screenshot taken by the last run, empty when none.
  const QString& ScreenshotPath() const { return screenshot_; }

 private:
  Parts p_;
  bool handled_ = false;
  QString screenshot_;
};
