/*
 * Reads one interface's stored day rows for the range, then merges today's live figures and builds
 * the grid result. A missing table or a failing read is caught, leaving the stored rows empty and
 * recording the message and the exception's reason in the result, while today's figures are still
 * shown.
 */
#include "reports/TStatisticThread.h"

#include "base/QuorvelError.h"
#include "storage/DayTable.h"
#include "traffic/TNic.h"

using namespace Qt::StringLiterals;

TStatisticThread::TStatisticThread(Connection& db, TNic& nic, StatisticTexts texts,
                                   StatisticInput input, QObject* parent)
    : QThread(parent), db_(db), nic_(nic), texts_(std::move(texts)), input_(std::move(input)) {}

void TStatisticThread::Execute() {
  QList<DayRow> rows;
  QString error, detail;
  try {
    // Throwing here routes a missing table through the same catch as a failed read.
    if (!nic_.HasTables() || nic_.GetIndex().isEmpty()) throw QuorvelError(u"no table"_s);
    rows = DayTable(db_, nic_.GetIndex())
               .Rows(input_.range.from,
                     input_.range.to.isValid() ? input_.range.to : input_.range.from);
  } catch (const std::exception& e) {
    error =
        u"Error in TStatisticThread_Unit->TStatisticThread::Execute (122) - Error creating "
        u"TADOQuery Query!"_s;
    detail = MessageOf(e);
  }
  // Taken after the read, even when it failed, so today's row is still shown.
  const TNic::DayBytes shown = nic_.GetTodayShown();
  result_ = BuildStatistics(texts_, input_, std::move(rows),
                            DayRow{input_.today, double(shown.received), double(shown.sent)});
  result_.error = error;
  result_.errorDetail = detail;
}
