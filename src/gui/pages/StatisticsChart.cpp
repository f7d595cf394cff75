#include "gui/pages/StatisticsChart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QLocale>
#include <QVBoxLayout>
#include <QValueAxis>
#include <cmath>

#include "reports/ReportPeriods.h"

using namespace Qt::StringLiterals;

StatisticsChart::StatisticsChart(QWidget* parent) : QWidget(parent) {
  chart_ = new QChart;
  chart_->legend()->setAlignment(Qt::AlignBottom);
  chart_->setMargins(QMargins(2, 2, 2, 2));
  // Axis numbers with the user's decimal separator ("0,5" in German).
  chart_->setLocalizeNumbers(true);
  view_ = new QChartView(chart_, this);
  view_->setObjectName(u"Statistic_ChartView"_s);
  view_->setRenderHint(QPainter::Antialiasing);
  view_->setMinimumSize(220, 180);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
}

void StatisticsChart::Show(const StatisticBars& bars, int base, const QuantityUnits& units,
                           const Texts& texts, const QLocale& locale) {
  chart_->removeAllSeries();
  for (QAbstractAxis* axis : chart_->axes()) {
    chart_->removeAxis(axis);
    delete axis;
  }
  const QStringList& labels = bars.labels;
  const QList<double>& received = bars.received;
  const QList<double>& sent = bars.sent;
  // The axis names the range; a single day once.
  QString title;
  if (bars.first.isValid()) {
    title = ShortDateText(bars.first, locale);
    if (bars.last != bars.first) title += u" \u2013 "_s + ShortDateText(bars.last, locale);
    // Month bars carry their months; the line says they are sums (a range
    // beside it would not fit a narrow chart).
    if (bars.monthly) title = texts.perMonth;
  }
  double largest = 0;
  for (double v : received + sent) largest = std::max(largest, v);
  int unit = 0;
  double divisor = 1;
  while (base > 1 && largest / divisor > base && unit < 8) {
    divisor *= base;
    ++unit;
  }
  const QStringList& names = base == 1000 ? units.names1000 : units.names1024;
  const QString unitName = unit < names.size() ? names[unit] : QString();

  auto* receivedSet = new QBarSet(texts.received);
  auto* sentSet = new QBarSet(texts.sent);
  receivedSet->setColor(QColor(0x1f, 0x77, 0xb4));
  sentSet->setColor(QColor(0xff, 0x7f, 0x0e));
  for (qsizetype i = 0; i < labels.size(); ++i) {
    receivedSet->append(received[i] / divisor);
    sentSet->append(sent[i] / divisor);
  }
  auto* series = new QBarSeries;
  series->setBarWidth(0.8);  // a month of days in a narrow chart: bars, not hairlines
  series->append(receivedSet);
  series->append(sentSet);
  chart_->addSeries(series);
  auto* categories = new QBarCategoryAxis;
  // Many days side by side: only the 1st, 5th, 10th ... day keep their
  // number, so the numbers do not run into each other; the others get an
  // empty label of their own (a category axis needs distinct labels).
  QStringList shown = labels;
  if (!bars.monthly && labels.size() > 16) {
    for (qsizetype i = 0; i < shown.size(); ++i) {
      const int day = bars.first.addDays(i).day();
      if (day != 1 && day % 5 != 0) shown[i] = QString(i + 1, QChar(0x200B));
    }
  }
  categories->append(shown);
  categories->setTruncateLabels(false);
  // Day numbers fit side by side; month labels ("03/2026") stand upright.
  categories->setLabelsAngle(bars.monthly && labels.size() > 8 ? -90 : 0);
  if (labels.size() > 16) {
    QFont small = categories->labelsFont();
    small.setPointSizeF(small.pointSizeF() * 0.75);
    categories->setLabelsFont(small);
  }
  categories->setTitleText(title);
  auto* values = new QValueAxis;
  values->setTitleText(unitName);
  values->setLabelFormat(u"%.4g"_s);
  values->setMin(0);
  values->setMax(largest > 0 ? largest / divisor * 1.05 : 1);
  values->applyNiceNumbers();
  chart_->addAxis(categories, Qt::AlignBottom);
  chart_->addAxis(values, Qt::AlignLeft);
  series->attachAxis(categories);
  series->attachAxis(values);
}

QStringList StatisticsChart::Categories() const {
  const auto axes = chart_->axes(Qt::Horizontal);
  if (axes.isEmpty()) return {};
  return static_cast<QBarCategoryAxis*>(axes.front())->categories();
}

namespace {

QList<double> SetValues(QChart* chart, int index) {
  QList<double> values;
  const auto series = chart->series();
  if (series.isEmpty()) return values;
  const auto sets = static_cast<QBarSeries*>(series.front())->barSets();
  if (index >= sets.size()) return values;
  for (int i = 0; i < sets[index]->count(); ++i) values << sets[index]->at(i);
  return values;
}

}  // namespace

QList<double> StatisticsChart::Received() const { return SetValues(chart_, 0); }
QList<double> StatisticsChart::Sent() const { return SetValues(chart_, 1); }

QString StatisticsChart::UnitName() const {
  const auto axes = chart_->axes(Qt::Vertical);
  return axes.isEmpty() ? QString() : axes.front()->titleText();
}

QString StatisticsChart::RangeTitle() const {
  const auto axes = chart_->axes(Qt::Horizontal);
  return axes.isEmpty() ? QString() : axes.front()->titleText();
}
