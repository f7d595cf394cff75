#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "base/QuantityUnits.h"
#include "reports/StatisticsQuery.h"

class QChart;
class QChartView;

// Bars of received and sent bytes beside the statistics grid, one pair per
// day of the chosen range or, for long ranges, per month (BarsForRange).
// Values are scaled to the unit of the largest bar in the program's unit base;
// the axis below names the range.
class StatisticsChart : public QWidget {
  Q_OBJECT

 public:
  explicit StatisticsChart(QWidget* parent = nullptr);

  struct Texts {
    QString received, sent, perMonth;
  };
  void Show(const StatisticBars& bars, int base, const QuantityUnits& units, const Texts& texts,
            const QLocale& locale = QLocale());

  // What is drawn, for tests: the bar labels, the values of both series, the
  // unit name on the value axis and the range below the bars.
  QStringList Categories() const;
  QList<double> Received() const;
  QList<double> Sent() const;
  QString UnitName() const;
  QString RangeTitle() const;
  QChart* Chart() const { return chart_; }

 private:
  QChart* chart_ = nullptr;
  QChartView* view_ = nullptr;
};
