/*
 * Builds the applications page in code: labels, a period choice with an update button, a sortable
 * four-column table and a note below it. Refresh asks MonitorAccess for the totals of the days
 * that PeriodDays derives from the chosen period and today, taken from the clock or the system
 * date. Show then fills one AppItem per application plus a final "Other" row. A QuorvelError's
 * message replaces the table in the state label. Translate reloads the texts and refreshes when
 * visible, and showEvent refreshes each time the page appears.
 */
#include "gui/pages/ApplicationsPage.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/DateTime.h"
#include "base/QuorvelError.h"
#include "gui/common/MonitorAccess.h"
#include "language/TLanguage.h"
#include "settings/TOptions.h"
#include "traffic/FormatQuantity.h"

using namespace Qt::Literals::StringLiterals;

namespace {

enum Column { kName, kReceived, kSent, kShare, kColumns };
// kSortRole holds the number a column sorts by; kSortRole + 1 on column 0 marks the "Other" row.
constexpr int kSortRole = Qt::UserRole + 1;

// Sorts by the numbers behind the texts; "Other" stays last whatever the order.
class AppItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // Qt reverses this comparison for a descending sort, so the "Other" row is made greatest when
  // ascending and smallest when descending; either way it ends last.
  bool operator<(const QTreeWidgetItem& other) const override {
    // Without a tree the item compares by name, ascending.
    const int column = treeWidget() != nullptr ? treeWidget()->sortColumn() : 0;
    const Qt::SortOrder order =
        treeWidget() != nullptr ? treeWidget()->header()->sortIndicatorOrder() : Qt::AscendingOrder;
    const bool meOther = data(0, kSortRole + 1).toBool();
    const bool itOther = other.data(0, kSortRole + 1).toBool();
    if (meOther != itOther) return order == Qt::AscendingOrder ? itOther : meOther;
    if (column == kName) return text(kName).localeAwareCompare(other.text(kName)) < 0;
    return data(column, kSortRole).toDouble() < other.data(column, kSortRole).toDouble();
  }
};

// No icon gives the generic executable icon, an absolute path loads that file, and anything else
// is a theme name with the generic icon as its fallback.
QIcon AppIcon(const QString& icon) {
  if (icon.isEmpty()) return QIcon::fromTheme(u"application-x-executable"_s);
  if (QFileInfo(icon).isAbsolute()) return QIcon(icon);
  return QIcon::fromTheme(icon, QIcon::fromTheme(u"application-x-executable"_s));
}

}  // namespace

ApplicationsPage::ApplicationsPage(TOptions& options, TLanguage& language, MonitorAccess& monitor,
                                   QWidget* parent)
    : QWidget(parent), options_(options), language_(language), monitor_(monitor) {
  setObjectName(u"ApplicationsPage"_s);
  // The page's texts come from its own language section (Translate), so its
  // labels and button carry no object names for the form translation.
  auto* layout = new QVBoxLayout(this);
  intro_ = new QLabel(this);
  intro_->setWordWrap(true);
  layout->addWidget(intro_);
  state_ = new QLabel(this);
  state_->setWordWrap(true);
  layout->addWidget(state_);

  auto* row = new QHBoxLayout;
  period_ = new QComboBox(this);
  period_->setObjectName(u"Applications_Period_ComboBox"_s);
  update_ = new QPushButton(this);
  row->addWidget(period_);
  row->addWidget(update_);
  row->addStretch(1);
  layout->addLayout(row);

  table_ = new QTreeWidget(this);
  table_->setObjectName(u"Applications_TreeWidget"_s);
  table_->setColumnCount(kColumns);
  table_->setRootIsDecorated(false);
  table_->setSortingEnabled(true);
  table_->setAllColumnsShowFocus(true);
  table_->header()->setStretchLastSection(false);
  table_->header()->setSectionResizeMode(kName, QHeaderView::Stretch);
  for (int c = kReceived; c < kColumns; ++c)
    table_->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  // The busiest applications come first until the user clicks another header.
  table_->sortByColumn(kShare, Qt::DescendingOrder);
  layout->addWidget(table_, 1);
  otherNote_ = new QLabel(this);
  otherNote_->setWordWrap(true);
  layout->addWidget(otherNote_);

  connect(update_, &QPushButton::clicked, this, &ApplicationsPage::Refresh);
  // activated fires only on the user's choice, so the setCurrentIndex in Translate does not
  // refresh twice.
  connect(period_, &QComboBox::activated, this, &ApplicationsPage::Refresh);
  Translate();
}

QString ApplicationsPage::Text(const QString& key) const {
  return language_.text(u"Applications"_s, key);
}

void ApplicationsPage::Translate() {
  intro_->setText(Text(u"Intro"_s));
  update_->setText(Text(u"Update"_s));
  otherNote_->setText(Text(u"OtherNote"_s));
  // The selection is kept across the rebuild; the index is -1 on the first call, while the box is
  // still empty, hence the floor of 0.
  const int chosen = std::max(0, period_->currentIndex());
  period_->clear();
  for (const char* key : {"Today", "Yesterday", "ThisMonth", "LastMonth", "ThisYear", "All"})
    period_->addItem(Text(QString::fromLatin1(key)));
  period_->setCurrentIndex(chosen);
  table_->setHeaderLabels(
      {Text(u"Name"_s), Text(u"Received"_s), Text(u"Sent"_s), Text(u"Share"_s)});
  // A hidden page is refreshed by showEvent instead, when it next appears.
  if (isVisible()) Refresh();
}

// Index 0 and any unknown index, -1 included, give today alone. Last month ends the day before the
// first of next month, so month lengths and leap years need no special case. "All" starts at 1900
// as its earliest day.
std::pair<QDate, QDate> ApplicationsPage::PeriodDays(int index, QDate today) {
  switch (index) {
    case 1:
      return {today.addDays(-1), today.addDays(-1)};
    case 2:
      return {QDate(today.year(), today.month(), 1), today};
    case 3: {
      const QDate first = QDate(today.year(), today.month(), 1).addMonths(-1);
      return {first, first.addMonths(1).addDays(-1)};
    }
    case 4:
      return {QDate(today.year(), 1, 1), today};
    case 5:
      return {QDate(1900, 1, 1), today};
    default:
      return {today, today};
  }
}

QDate ApplicationsPage::Today() const {
  return clock_ != nullptr ? clock_->Now().date() : QDate::currentDate();
}

void ApplicationsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Refresh();
}

void ApplicationsPage::Refresh() {
  // With application traffic enabled in the options but not running, the page says it is
  // unavailable; with the option off, it says it is off.
  if (!monitor_.AppTrafficOn()) {
    table_->clear();
    state_->setText(options_.Model().general.appTraffic ? Text(u"Unavailable"_s)
                                                        : Text(u"Off"_s));
    state_->show();
    return;
  }
  // Hidden here, the state label may be shown again by Show with its notes.
  state_->hide();
  const auto [first, last] = PeriodDays(period_->currentIndex(), Today());
  try {
    Show(monitor_.AppTotals(EncodeDate(first.year(), first.month(), first.day()),
                            EncodeDate(last.year(), last.month(), last.day())));
  } catch (const QuorvelError& e) {
    table_->clear();
    state_->setText(e.message());
    state_->show();
  }
}

void ApplicationsPage::Show(const AppPeriodTotals& totals) {
  const int base = options_.GetConversionBase();
  const QuantityUnits& units = language_.Units();
  // The interfaces' total is the denominator of every share, so the application rows and "Other"
  // are measured against the same amount.
  const long double all = static_cast<long double>(totals.interfaces.received) +
                          static_cast<long double>(totals.interfaces.sent);
  const auto fill = [&](QTreeWidgetItem* item, const AppAmount& amount) {
    const long double sum = static_cast<long double>(amount.received) + amount.sent;
    const double share = Percentage(all, sum, -1, true);  // to a tenth
    item->setText(kReceived, FormatDisplayQuantity(amount.received, base, units, false));
    item->setText(kSent, FormatDisplayQuantity(amount.sent, base, units, false));
    item->setText(kShare, QLocale().toString(share, 'f', 1) + u" %"_s);
    item->setData(kReceived, kSortRole, static_cast<double>(amount.received));
    item->setData(kSent, kSortRole, static_cast<double>(amount.sent));
    // The share column sorts by the byte sum rather than the rounded percentage; with one
    // denominator for all rows, the order is the same without ties from rounding.
    item->setData(kShare, kSortRole, static_cast<double>(sum));
    for (int c = kReceived; c < kColumns; ++c) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
  };
  // Sorting is off while rows are added, so the table is not re-sorted on each insert; turning it
  // back on sorts once.
  table_->setSortingEnabled(false);
  table_->clear();
  for (const AppTotal& t : totals.apps) {
    auto* item = new AppItem(table_);
    // An application without a display name shows its id, which is also its tool tip.
    item->setText(kName, t.app.name.isEmpty() ? t.app.id : t.app.name);
    item->setToolTip(kName, t.app.id);
    item->setIcon(kName, AppIcon(t.app.icon));
    fill(item, t.amount);
  }
  auto* other = new AppItem(table_);
  other->setText(kName, Text(u"Other"_s));
  other->setToolTip(kName, Text(u"OtherNote"_s));
  other->setIcon(kName, QIcon::fromTheme(u"network-workgroup"_s));
  // The "Other" row is always added, even when there are no applications.
  other->setData(0, kSortRole + 1, true);
  fill(other, totals.other);
  table_->setSortingEnabled(true);
  QStringList notes;
  // Notes go in the state label only when at least one applies; otherwise it stays hidden.
  if (monitor_.AppsByUserOnly()) notes << Text(u"ByUserOnly"_s);
  if (totals.scaled) notes << Text(u"Scaled"_s);
  if (!notes.isEmpty()) {
    state_->setText(notes.join(u'\n'));
    state_->show();
  }
}
