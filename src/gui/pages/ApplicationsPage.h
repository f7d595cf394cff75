#pragma once

#include <QDate>
#include <QWidget>

#include "traffic/apps/AppTotals.h"

class Clock;
class MonitorAccess;
class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class TLanguage;
class TOptions;

// The applications page: each application's received and sent bytes and its
// share of a period (today, yesterday, this or last month, this year, all),
// with "Other" for what no application accounts for, always its own line.
// Columns sort by clicking their header. The data never leaves this machine.
class ApplicationsPage : public QWidget {
  Q_OBJECT

 public:
  ApplicationsPage(TOptions& options, TLanguage& language, MonitorAccess& monitor,
                   QWidget* parent = nullptr);

  // Source of today; null means the system clock. Outlives the page.
  void SetClock(const Clock* clock) { clock_ = clock; }
  void Translate();
  // Reads the chosen period again.
  void Refresh();

  QTreeWidget* Table() const { return table_; }
  QComboBox* PeriodBox() const { return period_; }

  // The first and last day of period choice `index` (0 today .. 5 all).
  static std::pair<QDate, QDate> PeriodDays(int index, QDate today);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Show(const AppPeriodTotals& totals);
  QDate Today() const;
  QString Text(const QString& key) const;

  TOptions& options_;
  TLanguage& language_;
  MonitorAccess& monitor_;
  const Clock* clock_ = nullptr;
  QLabel* intro_ = nullptr;
  QLabel* state_ = nullptr;
  QComboBox* period_ = nullptr;
  QPushButton* update_ = nullptr;
  QTreeWidget* table_ = nullptr;
  QLabel* otherNote_ = nullptr;
};
