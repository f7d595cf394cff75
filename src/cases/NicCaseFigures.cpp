/*
 * Reads one figure of one interface record for the case conditions. The position is
 * bounds-checked, the figure chooses the record getter, and byte counts are converted to double.
 * An exception from a record read becomes nullopt, so the condition fails for that tick, and only
 * the first such exception per object reaches the error file.
 */
#include "cases/NicCaseFigures.h"

#include <exception>

#include "base/ErrorReporter.h"
#include "base/QuorvelError.h"

using namespace Qt::StringLiterals;

std::optional<double> NicCaseFigures::Read(int nic, CaseFigure figure) {
  // An out-of-range position gives nullopt without touching records_, even when the list is empty.
  if (nic < 0 || nic >= InterfaceCount()) return std::nullopt;
  TNic& r = *records_[static_cast<std::size_t>(nic)];
  try {
    switch (figure) {
      case CaseFigure::Status:
        return r.GetStatus();
      case CaseFigure::RateReceived:
        return r.GetRate_Received();
      case CaseFigure::RateSent:
        return r.GetRate_Send();
      case CaseFigure::AverageReceived:
        // The average is looked up by the colour the record's prefs give the curve, so it is the
        // average of the curve drawn in that colour.
        return averages_.GetAverageValueByColor(nic, r.Prefs().recvgraph);
      case CaseFigure::AverageSent:
        return averages_.GetAverageValueByColor(nic, r.Prefs().sendgraph);
      case CaseFigure::DayReceived:
        return static_cast<double>(r.GetDay_Received(0));
      case CaseFigure::DaySent:
        return static_cast<double>(r.GetDay_Sent(0));
      case CaseFigure::DayTotal:
        return static_cast<double>(r.GetDay_Total(0));
      case CaseFigure::MonthReceived:
        return static_cast<double>(r.GetMonth_Received());
      case CaseFigure::MonthSent:
        return static_cast<double>(r.GetMonth_Sent());
      case CaseFigure::MonthTotal:
        return static_cast<double>(r.GetMonth_Total());
    }
  } catch (const std::exception& e) {
    // An unreadable database fails the test; the evaluation goes on.
    if (reporter_ && !reported_) {
      reported_ = true;  // once, not on every tick
      reporter_->WriteExceptionToErrorFile(
          u"Error in NicCaseFigures->Read - "_s + r.GetIndex() + u": "_s + MessageOf(e),
          u"DbError"_s);
    }
  }
  // Reached only after a caught exception, or for a figure value outside the enumerators.
  return std::nullopt;
}
