/*
 * Carries out the case actions by code, passing each one to a service in s_. The power service
 * handles power-off, restart and log-off, the error file takes the log line, the desktop shows the
 * balloon, beeps and opens files, and the message service shows the message box. Every text comes
 * through TextOrKey, so with no language the keys themselves appear. The power error boxes and the
 * message box each guard against a second box of the same kind while one is open.
 */
#include "cases/CaseActions.h"

#include "base/ErrorFile.h"
#include "base/MessageService.h"
#include "base/TextSource.h"
#include "cases/CaseDesktop.h"
#include "cases/PowerService.h"

using namespace Qt::StringLiterals;

QString CaseActions::Text(const QString& section, const QString& key) const {
  return TextOrKey(s_.language, section, key);
}

QString CaseActions::MetText(const QString& caseName) const {
  if (caseName.trimmed().isEmpty()) return Text(u"Strings"_s, u"Case4Message"_s);
  // A blank or all-space name gives the generic Case4Message text. Otherwise "%case%" in CaseMet
  // is replaced in any letter case, so "%CASE%" matches too.
  return Text(u"CaseFiring"_s, u"CaseMet"_s).replace(u"%case%"_s, caseName, Qt::CaseInsensitive);
}

bool CaseActions::ExecuteCaseAction(int code, bool* dontDelMeYet, const QString& parameter,
                                    const QString& caseName) {
  switch (code) {
    case kActionPowerOff:
    case kActionRestart:
      // Power-off and restart first check the shutdown permission in Power. Log-off is sent
      // without that check.
      return Power(code);
    case kActionLogOff:
      return s_.power->Send(PowerService::Request::LogOff);
    case kActionLogLine:
      return WriteLogLine(parameter);
    case kActionBalloon:
      s_.desktop->ShowBalloon(Text(u"Strings"_s, u"Case4MessageTitle"_s), MetText(caseName),
                              kBalloonSeconds);
      // The balloon, beep and open-file actions report success whatever the desktop does, so a
      // missing file still gives true.
      return true;
    case kActionMessage:
      ShowMessage(dontDelMeYet, MetText(caseName));
      return true;
    case kActionBeep:
      s_.desktop->Beep();
      return true;
    case kActionOpenFile:
      s_.desktop->OpenFile(parameter);
      return true;
    default:
      // An unknown code carries out nothing and gives false.
      return false;
  }
}

bool CaseActions::Power(int code) {
  const bool restart = code == kActionRestart;
  const auto request = restart ? PowerService::Request::Reboot : PowerService::Request::PowerOff;
  // When the request is allowed, the result is whatever Send returns. Otherwise an error box is
  // shown and the result is false.
  if (s_.power->MayRequest(request)) return s_.power->Send(request);
  // The box is modal and ticks go on meanwhile: one of each at a time.
  bool& showing = restart ? showingError52_ : showingError49_;
  if (!showing) {
    showing = true;
    s_.messages->Show(Text(u"Errors"_s, restart ? u"Error52"_s : u"Error49"_s),
                      Text(u"Strings"_s, u"Error"_s), MessageIcon::Error);
    showing = false;
  }
  return false;
}

bool CaseActions::WriteLogLine(const QString& parameter) {
  const QString now =
      FormatDateTime(u"ddddd tt"_s, DateTimeFromQDateTime(s_.clock->Now()), locale_);
  const QString line =
      Text(u"Strings"_s, u"Case4Log"_s).replace(u"%datetime%"_s, now, Qt::CaseInsensitive);
  // The result is AppendLine's, and the parameter is handed to it unchanged.
  return s_.errorFile->AppendLine(line, parameter);
}

void CaseActions::ShowMessage(bool* dontDelMeYet, const QString& text) {
  // While a message box is open, a further message action is dropped without a box, yet
  // ExecuteCaseAction still returns true.
  if (caseMessageBoxCount_ != 0) return;
  caseMessageBoxCount_ = 1;
  // The firing case's flag stays set only while the box is open, so a check made in that time
  // leaves the case in place. It is cleared again once Show returns.
  if (dontDelMeYet) *dontDelMeYet = true;
  s_.messages->Show(text, Text(u"Strings"_s, u"Case4MessageTitle"_s), MessageIcon::Warning);
  caseMessageBoxCount_ = 0;
  if (dontDelMeYet) *dontDelMeYet = false;
}
