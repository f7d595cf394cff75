// The statistics and report pages offscreen: their main paths with the
// shipped English texts and a small database.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "gui/common/HelpViewer.h"
#include "gui/common/TranslateForm.h"
#include "gui/pages/ReportPage.h"
#include "gui/pages/StatisticsChart.h"
#include "gui/pages/StatisticsPage.h"
#include "language/TLanguage.h"
#include "reports/ReportService.h"
#include "settings/TOptions.h"
#include "storage/DayTable.h"
#include "storage/SQLFunctions.h"
#include "support/FakeMonitor.h"
#include "support/ProgramFiles.h"
#include "support/RecordingMessageService.h"
#include "support/StoreTestSupport.h"

using namespace Qt::StringLiterals;
using namespace store_test;

namespace {

class RecordingOpener final : public HelpOpener {
 public:
  bool ShowHelp(const QString&) override { return true; }
  bool OpenUrl(const QUrl& url) override {
    opened << url;
    return true;
  }
  QList<QUrl> opened;
};

// Interface "eth0" (table 0003) with three December days; today is
// Tuesday 8 December 2026 and 500 bytes are not yet stored.
class Pages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qvtest::WriteVariables(QDir(dir.path())));
    for (const QString& file : {u"english.lan"_s, u"deutsch.lan"_s})
      ASSERT_TRUE(QFile::copy(QDir::cleanPath(QStringLiteral(QUORVEL_SOURCE_DIR "/data/") + file),
                              QDir(dir.path()).filePath(file)));
    options = std::make_unique<TOptions>(qvtest::ProgramLocationIn(dir.path()));
    ASSERT_TRUE(options->Load());
    options->SetConversionBase(1000);
    language = std::make_unique<TLanguage>(dir.path());
    ASSERT_TRUE(language->Load(u"english.lan"_s));
    ASSERT_EQ(EnsureTrafficTable(db.conn, u"0003"_s), EnsureResult::Created);
    db.conn.Execute(
        u"INSERT INTO 0003 VALUES ('2026-12-01', 1000, 100), "
        u"('2026-12-07', 3000, 300), ('2025-01-01', 5, 5)"_s);
    TNic& nic = monitor.AddStored(db.conn, u"eth0"_s, u"0003"_s, 6);
    nic.Prefs().ShowIn_Statistics = true;
    nic.Prefs().report = true;
    nic.Prefs().maxspeeddown = 1000;
    nic.SetClock(&clock);
    nic.SetTotal_Received(500);
    monitor.Add(u"hidden"_s, u"0009"_s, 6);  // not offered for statistics
  }

  template <typename T>
  static T* Child(QWidget& parent, const char* name) {
    T* child = parent.findChild<T*>(QString::fromUtf8(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }

  std::unique_ptr<StatisticsPage> NewStatisticsPage() {
    auto page = std::make_unique<StatisticsPage>(*options, *language, messages, monitor);
    page->SetDatabase(&db.conn, nullptr);
    page->SetClock(&clock);
    TranslateForm(page.get(), *language);
    page->Translate();
    page->TabSheet4Show();
    return page;
  }

  // Runs a query through the page and waits for its rows.
  static void Wait(StatisticsPage& page) {
    if (!page.Running()) return;
    QEventLoop loop;
    QObject::connect(&page, &StatisticsPage::statisticsShown, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_FALSE(page.Running());
  }

  LocaleScope locale{kUs};
  QTemporaryDir dir;
  TempDatabase db;
  std::unique_ptr<TOptions> options;
  std::unique_ptr<TLanguage> language;
  RecordingMessageService messages;
  FakeMonitor monitor;
  FixedClock clock{At(2026, 12, 8)};
};

TEST_F(Pages, StatisticsOfThisWeekInGridAndChart) {
  auto page = NewStatisticsPage();
  auto* nics = Child<QComboBox>(*page, "Nic_ComboBox");
  ASSERT_EQ(nics->count(), 1);
  EXPECT_EQ(nics->itemText(0), u"eth0 (0003)"_s);
  nics->setCurrentIndex(0);
  auto* choice = Child<QComboBox>(*page, "SearchType_ComboBox");
  ASSERT_EQ(choice->count(), 8);  // with this and last billing period
  choice->setCurrentIndex(3);     // this week
  page->SearchType_ComboBoxSelect();
  EXPECT_FALSE(Child<QLineEdit>(*page, "FromEdit")->isEnabled());
  EXPECT_EQ(Child<QLineEdit>(*page, "FromEdit")->text(), u"12/7/2026"_s);
  EXPECT_EQ(Child<QLineEdit>(*page, "ToEdit")->text(), u"12/13/2026"_s);
  Wait(*page);

  QTableWidget* grid = page->Grid();
  ASSERT_EQ(grid->columnCount(), 5);
  EXPECT_EQ(grid->horizontalHeaderItem(2)->text(), u"Utilisation received"_s);
  ASSERT_EQ(grid->rowCount(), 5);  // two days, three summary rows
  EXPECT_EQ(grid->item(0, 0)->text(), u"12/7/2026"_s);
  EXPECT_EQ(grid->item(1, 0)->text(), u"12/8/2026"_s);
  EXPECT_EQ(grid->item(1, 1)->text(), u"500.00 B"_s);
  EXPECT_EQ(grid->item(3, 0)->text(), u"Total"_s);
  EXPECT_EQ(grid->item(3, 1)->text(), u"3.50 kB"_s);
  // Every second row is striped.
  EXPECT_EQ(grid->item(1, 0)->background().color(), QColor(217, 216, 213));
  EXPECT_EQ(grid->item(0, 0)->background().style(), Qt::NoBrush);

  // A bar for each day of the week, days without rows empty.
  StatisticsChart* chart = page->Chart();
  EXPECT_EQ(chart->Categories(),
            (QStringList{u"7"_s, u"8"_s, u"9"_s, u"10"_s, u"11"_s, u"12"_s, u"13"_s}));
  EXPECT_EQ(chart->Received(), (QList<double>{3, 0.5, 0, 0, 0, 0, 0}));
  EXPECT_EQ(chart->UnitName(), u"kB"_s);
  EXPECT_EQ(chart->RangeTitle(), u"12/7/2026 \u2013 12/13/2026"_s);
  EXPECT_TRUE(messages.messages.empty());
}

TEST_F(Pages, StatisticsOpenOnThisMonthWithResults) {
  auto page = NewStatisticsPage();
  EXPECT_EQ(Child<QComboBox>(*page, "SearchType_ComboBox")->currentIndex(), 5);  // this month
  auto* from = Child<QLineEdit>(*page, "FromEdit");
  auto* to = Child<QLineEdit>(*page, "ToEdit");
  EXPECT_EQ(from->text(), u"12/1/2026"_s);
  EXPECT_EQ(to->text(), u"12/31/2026"_s);
  EXPECT_FALSE(from->isEnabled());
  // Showing the page computes the figures at once.
  page->show();
  EXPECT_TRUE(page->Running());
  Wait(*page);
  QTableWidget* grid = page->Grid();
  ASSERT_EQ(grid->rowCount(), 6);  // December 1, 7 and 8, three summary rows
  EXPECT_EQ(grid->item(0, 0)->text(), u"12/1/2026"_s);
  EXPECT_EQ(page->Chart()->Categories().size(), 31);
  // So many days: every fifth keeps its number, the others an empty label.
  QStringList visible;
  for (QString label : page->Chart()->Categories()) {
    label.remove(QChar(0x200B));
    if (!label.isEmpty()) visible << label;
  }
  EXPECT_EQ(visible, (QStringList{u"1"_s, u"5"_s, u"10"_s, u"15"_s, u"20"_s, u"25"_s, u"30"_s}));
  EXPECT_EQ(page->Chart()->RangeTitle(), u"12/1/2026 \u2013 12/31/2026"_s);
  EXPECT_TRUE(messages.messages.empty());

  // The own range starts from the dates shown, not from empty fields.
  auto* choice = Child<QComboBox>(*page, "SearchType_ComboBox");
  choice->setCurrentIndex(0);
  page->SearchType_ComboBoxSelect();
  EXPECT_TRUE(from->isEnabled());
  EXPECT_EQ(from->text(), u"12/1/2026"_s);
  EXPECT_EQ(to->text(), u"12/31/2026"_s);
}

TEST_F(Pages, StatisticsFollowNewFiguresOncePerPollAndTheLanguage) {
  int guardTicks = 0;
  auto page = NewStatisticsPage();
  int shown = 0;
  QObject::connect(page.get(), &StatisticsPage::statisticsShown, [&] { ++shown; });
  // Until `count` results were shown and no query runs (or a generous guard).
  const auto until = [&](int count) {
    QEventLoop loop;
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
      if ((shown >= count && !page->Running()) || ++guardTicks > 30000) loop.quit();
    });
    guard.start(1);
    loop.exec();
  };
  page->show();
  until(1);
  ASSERT_EQ(shown, 1);
  QTableWidget* grid = page->Grid();
  TNic& nic = *monitor.v[0];

  // A poll without new figures computes nothing.
  Q_EMIT monitor.polled(TrafficMonitor::RefreshMode::AllRecords);
  EXPECT_FALSE(page->Running());

  // New traffic: computed again, with today's new figures.
  nic.SetTotal_Received(1500);
  Q_EMIT monitor.polled(TrafficMonitor::RefreshMode::AllRecords);
  EXPECT_TRUE(page->Running());
  // Polls while it runs: one more query afterwards, not one per poll.
  nic.SetTotal_Received(2500);
  Q_EMIT monitor.polled(TrafficMonitor::RefreshMode::AllRecords);
  nic.SetTotal_Received(3500);
  Q_EMIT monitor.polled(TrafficMonitor::RefreshMode::AllRecords);
  until(3);
  EXPECT_EQ(shown, 3);
  EXPECT_EQ(grid->item(2, 1)->text(), u"3.50 kB"_s);  // December 8
  QCoreApplication::processEvents();
  EXPECT_FALSE(page->Running());
  EXPECT_EQ(shown, 3);

  // A hidden page waits until it is shown.
  page->hide();
  nic.SetTotal_Received(4500);
  Q_EMIT monitor.polled(TrafficMonitor::RefreshMode::AllRecords);
  EXPECT_FALSE(page->Running());
  page->show();
  EXPECT_TRUE(page->Running());
  Wait(*page);
  EXPECT_EQ(grid->item(2, 1)->text(), u"4.50 kB"_s);

  // A range without today does not change with today's figures.
  auto* choice = Child<QComboBox>(*page, "SearchType_ComboBox");
  choice->setCurrentIndex(4);  // last month
  page->SearchType_ComboBoxSelect();
  Wait(*page);
  nic.SetTotal_Received(5500);
  Q_EMIT monitor.polled(TrafficMonitor::RefreshMode::AllRecords);
  EXPECT_FALSE(page->Running());

  // Another language: the figures come again with its headers.
  choice->setCurrentIndex(5);
  page->SearchType_ComboBoxSelect();
  Wait(*page);
  ASSERT_TRUE(language->Load(u"deutsch.lan"_s));
  page->Translate();
  EXPECT_EQ(choice->currentIndex(), 5);
  ASSERT_TRUE(page->Running());
  Wait(*page);
  EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), u"Empfangen"_s);
  EXPECT_EQ(grid->item(grid->rowCount() - 2, 0)->text(), u"Gesamt"_s);
  EXPECT_TRUE(messages.messages.empty());
}

TEST_F(Pages, StatisticsColumnsShowTheirWholeHeaders) {
  for (const int mode : {0, 2}) {  // fit the contents, equal widths
    for (const QString& file : {u"english.lan"_s, u"deutsch.lan"_s}) {
      SCOPED_TRACE(file.toStdString() + " mode " + std::to_string(mode));
      ASSERT_TRUE(language->Load(file));
      options->Model().general.statisticSizingMode = mode;
      auto page = NewStatisticsPage();
      page->resize(500, 400);  // narrow: equal widths alone would cut
      page->show();
      Wait(*page);
      QTableWidget* grid = page->Grid();
      const QFontMetrics metrics(grid->horizontalHeader()->font());
      for (int c = 0; c < grid->columnCount(); ++c) {
        const QString header = grid->horizontalHeaderItem(c)->text();
        EXPECT_GT(grid->columnWidth(c), metrics.horizontalAdvance(header)) << header.toStdString();
        for (int r = 0; r < grid->rowCount(); ++r) {
          if (const QTableWidgetItem* item = grid->item(r, c)) {
            int width = 0;  // a spanned cell has the columns it spans
            for (int k = c; k < c + grid->columnSpan(r, c); ++k) width += grid->columnWidth(k);
            EXPECT_GE(width, QFontMetrics(item->font()).horizontalAdvance(item->text()))
                << item->text().toStdString();
          }
        }
      }
    }
  }
}

// The total of received and sent reads as one line across the grid; the date
// column is as wide as its dates, so the grid needs no horizontal scroll bar
// at the size the main window gives it at first, in either language. With the
// utilisation columns the chart gives the grid the width it needs.
TEST_F(Pages, StatisticsTotalRowSpansTheGridAndDatesKeepTheirWidth) {
  const struct {
    bool utilisation;  // five columns, else three
    int pageWidth;
  } layouts[] = {{false, 700}, {true, 840}};
  for (const auto& layout : layouts) {
    for (const int mode : {0, 2}) {  // fit the contents, equal widths
      for (const QString& file : {u"english.lan"_s, u"deutsch.lan"_s}) {
        SCOPED_TRACE(file.toStdString() + " mode " + std::to_string(mode) + " width " +
                     std::to_string(layout.pageWidth));
        ASSERT_TRUE(language->Load(file));
        options->Model().general.statisticSizingMode = mode;
        options->Model().general.utilizationStats = layout.utilisation;
        auto page = NewStatisticsPage();
        page->resize(layout.pageWidth, 440);
        page->show();
        Wait(*page);
        QApplication::processEvents();
        QTableWidget* grid = page->Grid();
        const int last = grid->rowCount() - 1;
        ASSERT_EQ(grid->rowCount(), 6);  // three days, three summary rows
        EXPECT_EQ(grid->columnSpan(last, 0), grid->columnCount());
        const QString both = language->text(u"TStatisticThread"_s, u"StrTotalUpDown"_s);
        EXPECT_TRUE(grid->item(last, 0)->text().startsWith(both + u": "_s));
        EXPECT_TRUE(grid->item(last, 0)->text().endsWith(u" kB"_s))
            << grid->item(last, 0)->text().toStdString();
        // Not widened by the total's label (equal shares may be wider still).
        bool equal = true;
        for (int c = 1; c < grid->columnCount(); ++c)
          equal = equal && grid->columnWidth(c) == grid->columnWidth(0);
        if (!equal) {
          EXPECT_LT(grid->columnWidth(0),
                    QFontMetrics(grid->item(last, 0)->font()).horizontalAdvance(both));
        }
        EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
        // The rows above keep their cells.
        EXPECT_EQ(grid->columnSpan(last - 1, 0), 1);
        EXPECT_NE(grid->item(last - 1, 1), nullptr);
      }
    }
  }
}

TEST_F(Pages, StatisticsRangeInputs) {
  auto page = NewStatisticsPage();
  Child<QComboBox>(*page, "Nic_ComboBox")->setCurrentIndex(0);
  Child<QComboBox>(*page, "SearchType_ComboBox")->setCurrentIndex(0);  // own range
  page->SearchType_ComboBoxSelect();
  auto* from = Child<QLineEdit>(*page, "FromEdit");
  auto* to = Child<QLineEdit>(*page, "ToEdit");
  from->clear();

  // Typing: digits and the date separators only.
  for (QChar c : u"12a/3x1/2026"_s) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(from, &press);
  }
  EXPECT_EQ(from->text(), u"12/31/2026"_s);

  // From after To: no rows, no summary, an empty chart.
  to->setText(u"12/1/2026"_s);
  page->Statistic_Update_ButtonClick();
  Wait(*page);
  EXPECT_EQ(page->Grid()->rowCount(), 1);
  EXPECT_EQ(page->Grid()->item(0, 0), nullptr);
  EXPECT_TRUE(page->Chart()->Received().isEmpty());

  // A date that does not parse never reaches the query.
  from->setText(u"31.12.2026"_s);
  page->Statistic_Update_ButtonClick();
  EXPECT_FALSE(page->Running());
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_TRUE(messages.messages[0].text.contains(u"M/d/yyyy"_s));

  // Double-click: the date picker writes the chosen day.
  page->SetDatePicker([](QWidget*, QDate& date) {
    date = QDate(2026, 2, 3);
    return true;
  });
  page->PickDate(to);
  EXPECT_EQ(to->text(), u"2/3/2026"_s);
}

TEST_F(Pages, StatisticsOfAMissingTableStillShowToday) {
  db.conn.Execute(u"DROP TABLE 0003"_s);
  auto page = NewStatisticsPage();
  Child<QComboBox>(*page, "Nic_ComboBox")->setCurrentIndex(0);
  Child<QComboBox>(*page, "SearchType_ComboBox")->setCurrentIndex(0);  // own range
  page->SearchType_ComboBoxSelect();
  Child<QLineEdit>(*page, "FromEdit")->clear();
  Child<QLineEdit>(*page, "ToEdit")->clear();
  page->Statistic_Update_ButtonClick();  // both edits empty: everything
  Wait(*page);
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_TRUE(messages.messages[0].text.contains(u"Error creating TADOQuery Query!"_s));
  ASSERT_EQ(page->Grid()->rowCount(), 4);
  EXPECT_EQ(page->Grid()->item(0, 1)->text(), u"500.00 B"_s);
}

class ReportPages : public Pages {
 protected:
  void SetUp() override {
    Pages::SetUp();
    service = std::make_unique<ReportService>(ReportService::Sources{
        &db.conn, options.get(), language.get(), &monitor.v, &clock, dir.path()});
    page = std::make_unique<ReportPage>(*options, *language, messages);
    // Its texts are those of the main window it sits in.
    page->setProperty("languageSection", u"TMainform"_s);
    TranslateForm(page.get(), *language);
    page->Translate();
    page->SetService(service.get());
    page->SetOpener(&opener);
    page->SetProgramDir(dir.path());
  }
  void TearDown() override { service->Stop(); }

  std::unique_ptr<ReportService> service;
  std::unique_ptr<ReportPage> page;
  RecordingOpener opener;
};

TEST_F(ReportPages, ControlsWriteTheOptionsAndTheReportIsShown) {
  Child<QCheckBox>(*page, "Report_Yearly_CheckBox")->setChecked(false);
  Child<QComboBox>(*page, "Report_ComboBox1")->setCurrentIndex(2);
  Child<QLineEdit>(*page, "Report_Path_Edit")->setText(u"traffic.html"_s);
  const Settings::Reports& r = options->Model().reports;
  EXPECT_FALSE(r.yearlyReport);
  EXPECT_EQ(r.comboBox1Index, 2);
  EXPECT_EQ(r.path, u"traffic.html"_s);
  EXPECT_EQ(Child<QComboBox>(*page, "Report_ComboBox1")->itemText(2), u"MB"_s);

  Child<QPushButton>(*page, "CreateReport_Button")->click();
  service->Wait();
  QApplication::processEvents();
  const QString log = page->StatusBox()->toPlainText();
  EXPECT_TRUE(log.contains(u"Starting the report for eth0 (table 0003)..."_s));
  // One interface in the report: it counts one, and the bar is full once written.
  auto* interfaces = Child<QProgressBar>(*page, "Report_GDPB");
  EXPECT_EQ(interfaces->text(), u"1 / 1"_s);
  EXPECT_EQ(interfaces->value(), interfaces->maximum());
  EXPECT_TRUE(log.contains(u"Report written"_s));
  const QString written = QDir(dir.path()).filePath(u"traffic.html"_s);
  ASSERT_TRUE(QFile::exists(written));

  Child<QPushButton>(*page, "ShowReport_Button")->click();
  ASSERT_EQ(opener.opened.size(), 1);
  EXPECT_EQ(opener.opened[0], QUrl::fromLocalFile(written));
}

TEST_F(ReportPages, FormatSwitchesTheExtensionAndTheControls) {
  auto* path = Child<QLineEdit>(*page, "Report_Path_Edit");
  const QList<QRadioButton*> items =
      RadioGroupItems(Child<QGroupBox>(*page, "CreateReportIn_RadioGroup"));
  ASSERT_EQ(items.size(), 2);
  const struct {
    const char* before;
    int format;
    const char* after;
  } cases[] = {
      {"/tmp/traffic.html", 1, "/tmp/traffic.xml"},    {"/tmp/traffic.xml", 0, "/tmp/traffic.html"},
      {"/tmp/traffic.HTML", 0, "/tmp/traffic.html"},   {"/tmp/traffic.htm", 0, "/tmp/traffic.htm"},
      {"/tmp/a.b/traffic", 1, "/tmp/a.b/traffic.xml"}, {"", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    path->setText(QString::fromUtf8(c.before));
    items[c.format]->click();
    EXPECT_EQ(path->text(), QString::fromUtf8(c.after));
    EXPECT_EQ(options->Model().reports.reportFormat, c.format);
    EXPECT_EQ(Child<QComboBox>(*page, "Report_ComboBox3")->isEnabled(), c.format == 0);
  }
}

TEST_F(ReportPages, BrowseUsesTheFormatsFilterAndShowingNothingSaysSo) {
  QStringList filters, starts;
  page->SetSaveDialog([&](QWidget*, const QString& start, const QString& filter, const QString&) {
    starts << start;
    filters << filter;
    return u"/tmp/chosen.html"_s;
  });
  // No file set: the dialog opens on the default report file.
  auto* path = Child<QLineEdit>(*page, "Report_Path_Edit");
  path->clear();
  page->Report_BrowseForReportFilepath_BitBtnClick();
  EXPECT_EQ(filters, QStringList{u"XHTML reports (*.htm *.html *.xhtml)"_s});
  EXPECT_EQ(starts, QStringList{ReportService::DefaultReportFile(0)});
  EXPECT_EQ(options->Model().reports.path, u"/tmp/chosen.html"_s);
  // A file set in a folder that exists: there; a relative one from the program folder.
  page->Report_BrowseForReportFilepath_BitBtnClick();
  path->setText(u"traffic.html"_s);
  page->Report_BrowseForReportFilepath_BitBtnClick();
  path->setText(u"/no/such/folder/traffic.html"_s);
  page->Report_BrowseForReportFilepath_BitBtnClick();
  EXPECT_EQ(starts.mid(1),
            (QStringList{u"/tmp/chosen.html"_s, QDir(dir.path()).filePath(u"traffic.html"_s),
                         ReportService::DefaultReportFile(0)}));

  options->Model().reports.path = u"never-written.html"_s;
  page->ShowReport_ButtonClick();
  EXPECT_TRUE(opener.opened.isEmpty());
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_TRUE(messages.messages[0].text.contains(u"never-written.html"_s));
}

TEST_F(ReportPages, ProgressBarsAreLabelledAndTheDefaultFileIsShown) {
  for (const char* name : {"Report_GDPB", "Report_ESPG"}) {
    auto* label = Child<QLabel>(*page, (std::string(name) + "_Label").c_str());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->buddy(), Child<QProgressBar>(*page, name));
    EXPECT_FALSE(label->text().isEmpty()) << name;
  }
  EXPECT_EQ(Child<QLabel>(*page, "Report_GDPB_Label")->text(), u"Interfaces:"_s);
  // Without a file the path field shows where the report goes, by format.
  auto* path = Child<QLineEdit>(*page, "Report_Path_Edit");
  path->clear();
  EXPECT_EQ(path->placeholderText(), ReportService::DefaultReportFile(0));
  RadioGroupItems(Child<QGroupBox>(*page, "CreateReportIn_RadioGroup"))[1]->click();
  EXPECT_EQ(path->placeholderText(), ReportService::DefaultReportFile(1));
  EXPECT_TRUE(path->placeholderText().endsWith(u"/quorvel-report.xml"_s));
}

TEST_F(ReportPages, UnitListsFollowTheBaseAndKeepTheirChoice) {
  auto* units = Child<QComboBox>(*page, "Report_ComboBox4");
  units->setCurrentIndex(3);
  options->SetConversionBase(1024);
  page->FillUnitBoxes();
  EXPECT_EQ(units->count(), 9);
  EXPECT_EQ(units->currentIndex(), 3);
  EXPECT_EQ(units->currentText(), u"GiB"_s);
}

}  // namespace
