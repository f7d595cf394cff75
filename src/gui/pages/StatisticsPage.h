#pragma once

#include <QDate>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "reports/StatisticsQuery.h"

class Clock;
class Connection;
class ErrorReporter;
class MessageService;
class MonitorAccess;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
class StatisticsChart;
class TLanguage;
class TNic;
class TOptions;
class TStatisticThread;

// The statistics page: an interface, a date range (six choices or own dates
// typed or picked), the grid of days with utilisation and summary rows, and a
// chart of the same days beside it. The query runs on a TStatisticThread, one
// at a time.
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
  TStatisticThread* thread_ = nullptr;
  StatisticResult last_;
};
