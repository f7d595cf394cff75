#include "gui/pages/StatisticsPage.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <numeric>

#include "base/DateTime.h"
#include "base/ErrorReporter.h"
#include "base/MessageService.h"
#include "gui/common/MonitorAccess.h"
#include "gui/common/TranslateForm.h"
#include "gui/dialogs/TDateForm.h"
#include "gui/mainwindow/LiveGrid.h"
#include "gui/pages/StatisticsChart.h"
#include "language/TLanguage.h"
#include "reports/ReportPeriods.h"
#include "reports/TStatisticThread.h"
#include "reports/ThreadPriority.h"
#include "settings/TOptions.h"
#include "traffic/TNic.h"

using namespace Qt::StringLiterals;

namespace {

// Every row whose index counted with the header row is even and not 0.
const QColor kStripeColor(217, 216, 213);

bool DateKeyAllowed(const QKeyEvent& key) {
  const QString text = key.text();
  // Navigation, deletion and shortcuts carry no printable text.
  if (text.isEmpty() || !text.at(0).isPrint()) return true;
  if (key.key() == Qt::Key_Backspace) return true;
  // Digits, the separators "." and "/", and whatever else the user's short
  // date format puts between its numbers (such as "-"); letters only where
  // it writes month names.
  const QString pattern = ShortDateFormat();
  const bool monthNames = pattern.contains(u"MMM"_s);
  const QString separators = u"./"_s + QString(pattern).remove(QRegularExpression(u"[dMy]"_s));
  for (QChar c : text)
    if (!c.isDigit() && !separators.contains(c) && !(monthNames && c.isLetter())) return false;
  return true;
}

QString ShortDateTextOrEmpty(QDate day) {
  return day.isValid() ? ShortDateText(day, QLocale()) : QString();
}

// The choice the page opens on.
constexpr int kThisMonthChoice = 5;

}  // namespace

StatisticsPage::StatisticsPage(TOptions& options, TLanguage& language, MessageService& messages,
                               MonitorAccess& monitor, QWidget* parent)
    : QWidget(parent),
      options_(options),
      language_(language),
      messages_(messages),
      monitor_(monitor) {
  setObjectName(u"Statistics_Page"_s);
  auto* nicLabel = new QLabel(this);
  nicLabel->setObjectName(u"Statistic_Nic_Label"_s);
  nicCombo_ = new QComboBox(this);
  nicCombo_->setObjectName(u"Nic_ComboBox"_s);
  nicCombo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  auto* rangeLabel = new QLabel(this);
  rangeLabel->setObjectName(u"Statistic_Range_Label"_s);
  searchType_ = new QComboBox(this);
  searchType_->setObjectName(u"SearchType_ComboBox"_s);
  auto* fromLabel = new QLabel(this);
  fromLabel->setObjectName(u"From_Label"_s);
  fromEdit_ = new QLineEdit(this);
  fromEdit_->setObjectName(u"FromEdit"_s);
  auto* toLabel = new QLabel(this);
  toLabel->setObjectName(u"To_Label"_s);
  toEdit_ = new QLineEdit(this);
  toEdit_->setObjectName(u"ToEdit"_s);
  update_ = new QPushButton(this);
  update_->setObjectName(u"Statistic_Update_Button"_s);
  nicLabel->setBuddy(nicCombo_);
  rangeLabel->setBuddy(searchType_);
  fromLabel->setBuddy(fromEdit_);
  toLabel->setBuddy(toEdit_);
  for (QLineEdit* edit : {fromEdit_, toEdit_}) {
    edit->installEventFilter(this);
    edit->setMaximumWidth(120);
  }

  grid_ = new QTableWidget(this);
  grid_->setObjectName(u"Statistic_StringGrid"_s);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->verticalHeader()->setVisible(false);
  grid_->setAlternatingRowColors(false);
  chart_ = new StatisticsChart(this);
  chart_->setObjectName(u"Statistic_Chart"_s);

  auto* splitter = splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter->setObjectName(u"Statistic_Splitter"_s);
  // Once the user moves the divide, it is theirs.
  connect(splitter, &QSplitter::splitterMoved, this, [this] { splitterMoved_ = true; });
  splitter->addWidget(grid_);
  splitter->addWidget(chart_);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);
  splitter->setChildrenCollapsible(false);

  auto* controls = new QGridLayout;
  controls->addWidget(nicLabel, 0, 0);
  controls->addWidget(nicCombo_, 0, 1, 1, 3);
  controls->addWidget(rangeLabel, 0, 4);
  controls->addWidget(searchType_, 0, 5);
  controls->addWidget(fromLabel, 1, 0);
  controls->addWidget(fromEdit_, 1, 1);
  controls->addWidget(toLabel, 1, 2);
  controls->addWidget(toEdit_, 1, 3);
  controls->addWidget(update_, 1, 5);
  controls->setColumnStretch(6, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addLayout(controls);
  layout->addWidget(splitter, 1);

  connect(nicCombo_, &QComboBox::activated, this, [this] { Nic_ComboBoxSelect(); });
  connect(searchType_, &QComboBox::activated, this, [this] { SearchType_ComboBoxSelect(); });
  connect(update_, &QPushButton::clicked, this, [this] { Statistic_Update_ButtonClick(); });
  connect(&monitor_, &MonitorAccess::polled, this, [this] { Polled(); });

  datePicker_ = [this](QWidget* parent, QDate& date) {
    TDateForm form(parent);
    form.Translate(language_);
    form.SetDate(date);
    if (form.exec() != QDialog::Accepted) return false;
    date = form.Date();
    return true;
  };
}

StatisticsPage::~StatisticsPage() { Stop(); }

void StatisticsPage::SetDatabase(Connection* db, ErrorReporter* errors) {
  db_ = db;
  errors_ = errors;
}

QDate StatisticsPage::Today() const { return clock_ ? clock_->Now().date() : QDate::currentDate(); }

void StatisticsPage::Translate() {
  const int choice = searchType_->currentIndex();
  LoadComboBoxItems(searchType_, u"TMainform"_s, false, language_);
  if (choice < 0) {
    // First texts: this month, its dates in the edits (they stay as the own
    // range's start when the user switches to it).
    searchType_->setCurrentIndex(std::min(kThisMonthChoice, int(searchType_->count()) - 1));
    const StatisticRange month = RangeForChoice(kThisMonthChoice, Today());
    fromEdit_->setText(ShortDateTextOrEmpty(month.from));
    toEdit_->setText(ShortDateTextOrEmpty(month.to));
    const bool own = searchType_->currentIndex() <= 0;
    fromEdit_->setEnabled(own);
    toEdit_->setEnabled(own);
  } else {
    searchType_->setCurrentIndex(choice < searchType_->count() ? choice : 0);
  }
  const QString tip =
      u"%1 (%2)"_s.arg(language_.text(u"Strings"_s, u"StrDate"_s), ShortDateFormat());
  fromEdit_->setToolTip(tip);
  toEdit_->setToolTip(tip);
  // Headers, units and texts of a shown result follow the language: the
  // thread reads them, so the figures are computed again.
  if (shownOnce_) Refresh();
}

void StatisticsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  TabSheet4Show();
  // The first showing, or figures that changed while the page was hidden.
  if (!shownOnce_ || refreshPending_) Refresh();
}

TNic* StatisticsPage::ChosenNic() const {
  const QVariant data = nicCombo_->currentData();
  const NicVector& records = monitor_.Records();
  if (!data.isValid() || data.toInt() < 0 || std::size_t(data.toInt()) >= records.size())
    return nullptr;
  return records[std::size_t(data.toInt())].get();
}

void StatisticsPage::Refresh(bool quiet) {
  if (thread_ || !isVisible()) {
    refreshPending_ = true;
    return;
  }
  refreshPending_ = false;
  Query(quiet);
}

void StatisticsPage::Polled() {
  if (refreshPending_ || !shownOnce_) return;
  TNic* nic = ChosenNic();
  if (!nic || nicCombo_->currentData().toInt() != lastNic_) return;
  // Only today's figures change with a poll; a range without today keeps its result.
  if (!lastRange_.Contains(Today())) return;
  const TNic::DayBytes now = nic->GetTodayShown();
  if (now.received == lastToday_.received && now.sent == lastToday_.sent) return;
  Refresh();
}

void StatisticsPage::TabSheet4Show() {
  const int previous = nicCombo_->currentData().isValid() ? nicCombo_->currentData().toInt() : -1;
  nicCombo_->clear();
  const NicVector& records = monitor_.Records();
  for (std::size_t i = 0; i < records.size(); ++i) {
    const TNic* nic = records[i].get();
    if (!nic || !nic->Prefs().ShowIn_Statistics) continue;
    nicCombo_->addItem(nic->GetName() + u" ("_s + nic->GetIndex() + u')', int(i));
  }
  const int found = nicCombo_->findData(previous);
  nicCombo_->setCurrentIndex(found >= 0 ? found : (nicCombo_->count() > 0 ? 0 : -1));
  SizeGridColumns();
}

void StatisticsPage::SearchType_ComboBoxSelect() {
  const int item = searchType_->currentIndex();
  const bool own = item <= 0;
  fromEdit_->setEnabled(own);
  toEdit_->setEnabled(own);
  if (own) return;
  FillChosenRange();
  Statistic_Update_ButtonClick();
}

void StatisticsPage::FillChosenRange() {
  const int item = searchType_->currentIndex();
  if (item <= 0) return;
  // The billing periods are those of the chosen interface.
  int billingDay = 1;
  const QVariant data = nicCombo_->currentData();
  const NicVector& records = monitor_.Records();
  if (data.isValid() && std::size_t(data.toInt()) < records.size() &&
      records[std::size_t(data.toInt())])
    billingDay = records[std::size_t(data.toInt())]->Prefs().billing.billingday;
  const StatisticRange range = RangeForChoice(item, Today(), billingDay);
  fromEdit_->setText(ShortDateTextOrEmpty(range.from));
  toEdit_->setText(ShortDateTextOrEmpty(range.to));
}

void StatisticsPage::Statistic_Update_ButtonClick() {
  if (nicCombo_->currentIndex() >= 0) Nic_ComboBoxSelect();
}

void StatisticsPage::Nic_ComboBoxSelect() { Query(false); }

void StatisticsPage::Query(bool quiet) {
  if (nicCombo_->currentIndex() < 0) return;
  // A chosen range moves with today (a page left open over midnight).
  if (searchType_->currentIndex() > 0) FillChosenRange();
  StatisticRange range;
  if (!ParseStatisticRange(fromEdit_->text(), toEdit_->text(), range)) {
    if (!quiet)
      messages_.Show(language_.GetStringReplaced(u"Errors"_s, u"Error22"_s, u"%Shortdateformat%"_s,
                                                 ShortDateFormat()),
                     language_.ErrorTitle(), MessageIcon::Error);
    return;
  }
  if (thread_ || !db_) return;
  TNic* nic = ChosenNic();
  if (!nic) return;
  shownOnce_ = true;
  lastRange_ = range;
  lastNic_ = nicCombo_->currentData().toInt();
  lastToday_ = nic->GetTodayShown();

  StatisticInput input;
  input.range = range;
  input.today = Today();
  input.utilization = options_.Model().general.utilizationStats;
  input.base = options_.GetConversionBase();
  input.units = language_.Units();
  input.maxspeeddown = nic->Prefs().maxspeeddown;
  input.maxspeedup = nic->Prefs().maxspeedup;
  thread_ = new TStatisticThread(*db_, *nic, StatisticTexts::Load(&language_), input, this);
  connect(thread_, &QThread::finished, this, &StatisticsPage::Finished);
  for (QWidget* w : std::initializer_list<QWidget*>{nicCombo_, update_, searchType_})
    w->setEnabled(false);
  thread_->start(WorkerPriority(options_.GetStatisticThreadPriority()));
}

void StatisticsPage::Finished() {
  if (!thread_) return;
  thread_->wait();
  const StatisticResult result = thread_->Result();
  thread_->deleteLater();
  thread_ = nullptr;
  for (QWidget* w : std::initializer_list<QWidget*>{nicCombo_, update_, searchType_})
    w->setEnabled(true);
  ShowResult(result);
  // A refresh asked for while the query ran, once.
  if (refreshPending_) QTimer::singleShot(0, this, [this] { Refresh(); });
  if (!result.error.isEmpty()) {
    if (errors_ && !result.errorDetail.isEmpty())
      errors_->WriteExceptionToErrorFile(result.error + u" - "_s + result.errorDetail,
                                         u"DbError"_s);
    messages_.Show(result.error, language_.ErrorTitle(), MessageIcon::Error);
  }
  if (isVisible()) {
    if (nicCombo_->isEnabled())
      nicCombo_->setFocus();
    else if (searchType_->isEnabled())
      searchType_->setFocus();
  }
  Q_EMIT statisticsShown();
}

void StatisticsPage::ShowResult(const StatisticResult& result) {
  last_ = result;
  spannedRow_ = -1;
  grid_->clear();
  grid_->clearSpans();
  grid_->setColumnCount(int(result.headers.size()));
  grid_->setHorizontalHeaderLabels(result.headers);
  const QList<QStringList> rows = result.rows + result.summary;
  grid_->setRowCount(rows.isEmpty() ? 1 : int(rows.size()));
  for (int r = 0; r < rows.size(); ++r) {
    for (int c = 0; c < rows[r].size() && c < grid_->columnCount(); ++c) {
      auto* item = new QTableWidgetItem(rows[r][c]);
      item->setTextAlignment(c == 0 ? Qt::AlignLeft | Qt::AlignVCenter
                                    : Qt::AlignRight | Qt::AlignVCenter);
      if (r % 2 == 1) {
        item->setBackground(kStripeColor);
        item->setForeground(Qt::black);
      }
      if (r >= result.rows.size()) {
        QFont bold = item->font();
        bold.setBold(true);
        item->setFont(bold);
      }
      grid_->setItem(r, c, item);
    }
  }
  SpanTotalRow(int(result.rows.size() + result.summary.size()) - 1, result.summary.size());
  SizeGridColumns();
  const StatisticTexts texts = StatisticTexts::Load(&language_);
  chart_->Show(
      BarsForRange(result.days, lastRange_), options_.GetConversionBase(), language_.Units(),
      {texts.received, texts.sent, language_.text(u"TStatisticThread"_s, u"StrPerMonth"_s)});
}

void StatisticsPage::SpanTotalRow(int row, qsizetype summaryRows) {
  // The last summary row has one figure: its long label and the figure read
  // as one line across the grid, so the date column stays as wide as its dates.
  const int columns = grid_->columnCount();
  QTableWidgetItem* label = grid_->item(row, 0);
  QTableWidgetItem* value = grid_->item(row, 1);
  if (summaryRows == 0 || columns < 2 || !label || !value) return;
  for (int c = 2; c < columns; ++c)
    if (const QTableWidgetItem* rest = grid_->item(row, c); rest && !rest->text().isEmpty()) return;
  label->setText(label->text() + u": "_s + value->text());
  for (int c = 1; c < columns; ++c) delete grid_->takeItem(row, c);
  grid_->setSpan(row, 0, 1, columns);
  // Left out of the date column's width (the columns together make room for it).
  label->setData(Qt::SizeHintRole, QSize(0, QFontMetrics(label->font()).height() + 6));
  spannedRow_ = row;
}

void StatisticsPage::SizeGridColumns() {
  const int mode = options_.Model().general.statisticSizingMode;
  if (mode == int(GridSizingMode::DoNothing)) return;
  QHeaderView& header = *grid_->horizontalHeader();
  const int columns = grid_->columnCount();
  if (columns == 0) return;
  // The width the header and every cell of each column need, with a margin:
  // headers are never cut, in any language.
  QList<int> needed;
  for (int c = 0; c < columns; ++c) {
    grid_->resizeColumnToContents(c);
    needed << header.sectionSize(c) + 8;
  }
  const int sum = std::accumulate(needed.begin(), needed.end(), 0);
  // The grid's width needed without a horizontal scroll bar, with room for a vertical one.
  const int gridWidth =
      sum + 2 * grid_->frameWidth() + grid_->verticalScrollBar()->sizeHint().width();
  if (!splitterMoved_ && splitter_ && splitter_->sizes().size() == 2 &&
      splitter_->sizes()[0] < gridWidth && splitter_->width() > 0) {
    // The chart gives up what the figures need, keeping a usable size.
    const QList<int> sizes = splitter_->sizes();
    const int total = sizes[0] + sizes[1];
    const int grid = std::min(gridWidth, total - chart_->minimumSizeHint().width());
    if (grid > sizes[0]) splitter_->setSizes({grid, total - grid});
  }
  // Equal widths share the grid's width where every column fits in its
  // share; otherwise each column gets what it needs and an equal part of
  // what is left.
  const int width = grid_->viewport()->width() - 2;
  const int widest = *std::max_element(needed.begin(), needed.end());
  const bool consistent = mode == int(GridSizingMode::Consistent);
  for (int c = 0; c < columns; ++c) {
    int w = needed[c];
    if (consistent && widest * columns <= width)
      w = width / columns;
    else if (consistent && sum < width)
      w += (width - sum) / columns;
    header.resizeSection(c, w);
  }
  // The spanned total row is never cut: the last column makes up what is missing.
  if (const QTableWidgetItem* total = spannedRow_ >= 0 ? grid_->item(spannedRow_, 0) : nullptr) {
    const int textWidth = QFontMetrics(total->font()).horizontalAdvance(total->text()) + 12;
    int shown = 0;
    for (int c = 0; c < columns; ++c) shown += header.sectionSize(c);
    if (shown < textWidth)
      header.resizeSection(columns - 1, header.sectionSize(columns - 1) + textWidth - shown);
  }
}

void StatisticsPage::PickDate(QLineEdit* edit) {
  TDateTime typed = 0;
  QDate date = TryStrToDate(edit->text(), typed) ? QDateFromDateTime(typed) : Today();
  if (datePicker_ && datePicker_(this, date)) edit->setText(ShortDateTextOrEmpty(date));
}

void StatisticsPage::Stop() {
  if (!thread_) return;
  // At close nobody looks at the result any more: wait for it and drop it.
  thread_->wait();
  delete thread_;
  thread_ = nullptr;
}

bool StatisticsPage::eventFilter(QObject* watched, QEvent* event) {
  auto* edit = qobject_cast<QLineEdit*>(watched);
  if (edit && (edit == fromEdit_ || edit == toEdit_)) {
    if (event->type() == QEvent::KeyPress && !DateKeyAllowed(*static_cast<QKeyEvent*>(event)))
      return true;
    if (event->type() == QEvent::MouseButtonDblClick && edit->isEnabled()) {
      PickDate(edit);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
