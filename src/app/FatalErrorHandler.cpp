/*
 * Turns one fatal error into a written record and an orderly end. AppException collects what is
 * known so far (versions, database and language versions, the message, the sender's class and the
 * active page) into a FatalErrorInfo and appends it to the error file. When both the main window
 * and the monitor exist, it also saves the monitor's data, closes the database and may take a
 * screenshot. It then shows the user a message naming the error file and calls the end hook. Each
 * optional part is checked before use, so this works at any stage of start-up.
 */
#include "app/FatalErrorHandler.h"

#include <QDir>
#include <QTabWidget>
#include <exception>

#include "base/ErrorFile.h"
#include "base/MessageService.h"
#include "base/TVerInfo.h"
#include "gui/os/Screenshot.h"
#include "language/TLanguage.h"
#include "settings/TOptions.h"
#include "traffic/TrafficMonitor.h"

using namespace Qt::Literals::StringLiterals;

void FatalErrorHandler::AppException(QObject* sender, const QString& message,
                                     const QString& className) {
  // The flag is set before anything else, so an error raised while handling comes back here and
  // returns at once instead of recursing.
  if (handled_) return;
  handled_ = true;
  // Stopping the timers first keeps the monitor's records from changing while they are written and
  // saved below.
  if (p_.monitor != nullptr) p_.monitor->StopTimers();

  FatalErrorInfo info;
  if (p_.verInfo != nullptr) {
    info.version = ErrorFileVersion{p_.verInfo->FileVersion, p_.verInfo->ProductVersion,
                                    p_.verInfo->Comments, p_.verInfo->MainWindowTitle()};
  }
  info.dbVersion = p_.errorFile->DbVersion();
  if (p_.language != nullptr && !p_.language->GetFileName().isEmpty()) {
    const TLanguage_Verinfo lv = p_.language->Verinfo();
    info.languageVersion = std::make_pair(lv.Str_Version, lv.Str_DownwardVersion);
  }
  info.message = message;
  info.className = className;
  info.senderClassName = sender != nullptr ? QString::fromLatin1(sender->metaObject()->className())
                                           : u"TApplication"_s;
  if (p_.mainform) {
    const auto* pages = p_.mainform->findChild<QTabWidget*>(u"PageControl"_s);
    const QWidget* page = pages != nullptr ? pages->currentWidget() : nullptr;
    info.window =
        FatalErrorInfo::Window{page != nullptr ? page->objectName() : QString(),
                               pages != nullptr ? pages->currentIndex() : -1, p_.graphWindows};
  }

  QStringList lines = p_.errorFile->EntryHeader();
  lines << FatalErrorHead(info);
  // The record block and all the saving steps need both the window and the monitor; with either
  // one missing, only the header block is written.
  const bool windowExists = p_.mainform && p_.monitor != nullptr;
  if (windowExists) lines << FatalErrorRecords(info, p_.monitor->Records());
  p_.errorFile->AppendLines(lines);

  if (windowExists) {
    p_.monitor->SaveAfterFatalError();
    if (p_.closeDatabase) p_.closeDatabase();
    if ((p_.options == nullptr || p_.options->GetScreenshotOnException()) &&
        p_.mainform->isVisible()) {
      const QString base = QDir(p_.programDir).filePath(ErrorScreenshotName(p_.clock->Now()));
      if (SaveScreenshot(p_.mainform.data(), base, false, 100)) screenshot_ = base + u".jpg"_s;
    }
  }
  const QString errorFileName =
      p_.options != nullptr ? p_.options->GetErrorFileName() : u"error.txt"_s;
  QString error8 = u"A fatal error occurred; the details are in %errorfile%."_s;
  if (p_.language != nullptr && !p_.language->GetFileName().isEmpty()) {
    error8 = p_.language->GetString(u"Errors"_s, u"Error8"_s);
  }
  // The placeholder is replaced without regard to case, so a translation that writes %ErrorFile%
  // is filled in too.
  error8.replace(u"%errorfile%"_s, errorFileName, Qt::CaseInsensitive);
  p_.messages->Show(FatalErrorMessage(error8, info), QString(), MessageIcon::Error);
  if (p_.options != nullptr && p_.saveCases) p_.saveCases();
  if (p_.endProgram) p_.endProgram();
}
