#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "base/QuantityUnits.h"
#include "reports/ReportInput.h"

class QChart;
class QChartView;

// Bars of received and sent bytes beside the statistics grid, drawn from the
// grid's own days. Up to kMaxDailyBars days get one pair of bars each; longer
// ranges one pair per month, so the bars stay readable. Values are scaled to
// the unit of the largest bar in the program's unit base.
class StatisticsChart : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxDailyBars = 62;

  explicit StatisticsChart(QWidget* parent = nullptr);

  struct Texts {
    QString received, sent, perMonth;
  };
  void Show(const QList<DayRow>& days, int base, const QuantityUnits& units, const Texts& texts);

  // What is drawn, for tests: the bar labels, the values of both series and
  // the unit name on the value axis.
  QStringList Categories() const;
  QList<double> Received() const;
  QList<double> Sent() const;
  QString UnitName() const;
  QChart* Chart() const { return chart_; }

 private:
  QChart* chart_ = nullptr;
  QChartView* view_ = nullptr;
};
