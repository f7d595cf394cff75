#pragma once

#include <QDate>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "reports/StatisticsQuery.h"
#include "traffic/TNic.h"

class Clock;
class Connection;
class ErrorReporter;
class MessageService;
class MonitorAccess;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QSplitter;
class StatisticsChart;
class TLanguage;
class TOptions;
class TStatisticThread;

// The statistics page: an interface, a date range (eight choices or own dates
// typed or picked), the grid of days with utilisation and summary rows, and a
// chart of the same days beside it. The query runs on a TStatisticThread, one
// at a time. It opens on this month and shows its figures at once; a poll
// that changed the chosen interface's figures of today and a new language
// bring the figures up to date (one query per poll at most).
class StatisticsPage : public QWidget {
  Q_OBJECT

 public:
  StatisticsPage(TOptions& options, TLanguage& language, MessageService& messages,
                 MonitorAccess& monitor, QWidget* parent = nullptr);
  ~StatisticsPage() override;

  void SetDatabase(Connection* db, ErrorReporter* errors);
  // Source of today; null means the system clock. Outlives the page.
  void SetClock(const Clock* clock) { clock_ = clock; }
  // Asks for a date starting at the given one; false when cancelled. By
  // default the modal TDateForm; tests replace it.
  using DatePicker = std::function<bool(QWidget* parent, QDate& date)>;
  void SetDatePicker(DatePicker picker) { datePicker_ = std::move(picker); }

  // Texts of the choices and the grid; the first call chooses this month.
  // A shown result is computed again in the new language.
  void Translate();
  // The page became visible: interfaces offered for statistics, grid sizing.
  void TabSheet4Show();
  void Nic_ComboBoxSelect();
  void Statistic_Update_ButtonClick();
  void SearchType_ComboBoxSelect();
  // The dates of the chosen range (not the own range) into the two edits.
  void FillChosenRange();
  // Opens the date picker for one of the two edits.
  void PickDate(QLineEdit* edit);
  // Computes the figures again unless a query runs (then once after it) or
  // the page is hidden (then when it is shown). `quiet`: dates that do not
  // parse leave the result as it is instead of saying so.
  void Refresh(bool quiet = true);
  // A poll: refreshes when the chosen interface's figures of today changed
  // and today lies in the range.
  void Polled();
  // Waits for a running query (close procedure).
  void Stop();
  bool Running() const { return thread_ != nullptr; }

  QTableWidget* Grid() const { return grid_; }
  StatisticsChart* Chart() const { return chart_; }

 Q_SIGNALS:
  // A query's rows are in the grid and the chart.
  void statisticsShown();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Finished();
  void ShowResult(const StatisticResult& result);
  void Query(bool quiet);
  TNic* ChosenNic() const;
  void SizeGridColumns();
  void SpanTotalRow(int row, qsizetype summaryRows);
  QDate Today() const;

  TOptions& options_;
  TLanguage& language_;
  MessageService& messages_;
  MonitorAccess& monitor_;
  Connection* db_ = nullptr;
  ErrorReporter* errors_ = nullptr;
  const Clock* clock_ = nullptr;
  DatePicker datePicker_;

  QComboBox* nicCombo_ = nullptr;
  QComboBox* searchType_ = nullptr;
  QLineEdit* fromEdit_ = nullptr;
  QLineEdit* toEdit_ = nullptr;
  QPushButton* update_ = nullptr;
  QTableWidget* grid_ = nullptr;
  StatisticsChart* chart_ = nullptr;
  QSplitter* splitter_ = nullptr;
  bool splitterMoved_ = false;  // by the user: the program no longer moves it
  TStatisticThread* thread_ = nullptr;
  StatisticResult last_;
  int spannedRow_ = -1;          // the total row shown across the grid, -1 none
  StatisticRange lastRange_;     // the range of the shown result
  int lastNic_ = -1;             // the record it belongs to
  TNic::DayBytes lastToday_{};   // that record's figures of today when it was computed
  bool shownOnce_ = false;       // a query has been started since the page exists
  bool refreshPending_ = false;  // a refresh waits for the running query or the page's showing
};
