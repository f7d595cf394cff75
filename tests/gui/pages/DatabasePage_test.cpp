/*
 * Tests for the database page, driven only through its named child widgets, with the recorded
 * messages and the rows in the database file checked afterwards. Each fixture gets a temporary
 * directory with loaded options and English texts. It also gets a database holding traffic tables
 * 0001 and 0002, a prefs table and a counters table. The page is built on recording message and
 * error services, a fake monitor and scripted file dialogs. Tests pick a source, an action and a
 * destination, then click the action button. The recorded `answer` decides every yes/no question
 * the page asks.
 */
#include "gui/pages/DatabasePage.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <memory>

#include "language/TLanguage.h"
#include "settings/TOptions.h"
#include "storage/DayTable.h"
#include "storage/SQLFunctions.h"
#include "storage/TableEditModel.h"
#include "support/FakeMonitor.h"
#include "support/ProgramFiles.h"
#include "support/RecordingErrorReporter.h"
#include "support/RecordingMessageService.h"
#include "support/StoreTestSupport.h"

using namespace Qt::StringLiterals;

namespace {

// File dialogs that answer from a queue and record the directory and filter of each call. An empty
// queue yields an empty path, which the tests use as a cancelled dialog.
class ScriptedDialogs final : public TableFileDialogs {
 public:
  QString ChooseExportFile(QWidget*, const QString& directory, const QString& filter) override {
    directories.append(directory);
    filters.append(filter);
    return answers.isEmpty() ? QString() : answers.takeFirst();
  }
  QString ChooseImportFile(QWidget* parent, const QString& directory,
                           const QString& filter) override {
    // Import goes through the export method, so both dialogs share one answer queue and one record
    // of calls.
    return ChooseExportFile(parent, directory, filter);
  }
  QStringList answers, directories, filters;
};

class DatabasePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Options are built for a program location inside the temporary directory and must load, or
    // the fixture stops here.
    ASSERT_TRUE(qvtest::WriteVariables(QDir(dir_.path())));
    const ProgramLocation location = qvtest::ProgramLocationIn(dir_.path());
    options_ = std::make_unique<TOptions>(location);
    ASSERT_TRUE(options_->Load());
    language_ = std::make_unique<TLanguage>(qvtest::ShippedDataDir());
    ASSERT_TRUE(language_->Load(u"english.lan"_s));

    conn_.Open();
    // The values use the `#month/day/year#` date form; they read back as `2024-01-01|100|10`, so
    // 0001 has two days and 0002 has one.
    Table(u"0001"_s, {u"#01/01/2024#, 100, 10"_s, u"#01/02/2024#, 200, 20"_s});
    Table(u"0002"_s, {u"#01/02/2024#, 1, 1"_s});
    // A prefs table for 0001 and the counters table sit beside the traffic tables; the list test
    // shows that neither appears in the page's lists.
    ASSERT_EQ(EnsurePrefsTable(conn_, u"0001_prefs"_s, false, 0, 6), EnsureResult::Created);
    conn_.Execute(u"CREATE TABLE quorvel_counters (tablename CHAR(20))"_s);

    // The page gets its database, dialogs and texts before its lists are filled, so the combo
    // boxes hold the tables above when a test starts.
    page_ = std::make_unique<DatabasePage>(*options_, *language_, messages_, monitor_);
    page_->SetDatabase(&conn_, &errors_, dir_.path());
    page_->SetFileDialogs(&dialogs_);
    page_->Translate();
    page_->RefreshTableLists();
  }

  void Table(const QString& name, const QStringList& values) {
    ASSERT_TRUE(CreateTrafficTable(conn_, name));
    for (const QString& v : values)
      conn_.Execute(u"INSERT INTO "_s + name + u" VALUES ("_s + v + u')');
  }
  // Looks a child up by object name; a missing child is reported with its name and comes back
  // null.
  template <typename T>
  T* Child(const char* name) const {
    T* child = page_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  // The texts the box shows, as opposed to the table names held as item data.
  QStringList Items(const char* combo) const {
    QStringList items;
    auto* box = Child<QComboBox>(combo);
    for (int i = 0; i < box->count(); ++i) items.append(box->itemText(i));
    return items;
  }
  // The tables the items of a list stand for.
  QStringList Tables(const char* combo) const {
    QStringList tables;
    auto* box = Child<QComboBox>(combo);
    for (int i = 0; i < box->count(); ++i) tables.append(box->itemData(i).toString());
    return tables;
  }
  // The source is found by its item data, the table name, not by the shown text. The action
  // handler is called directly, and the destination text is set after it.
  void Choose(int action, const QString& source, const QString& destination = {}) {
    auto* sources = Child<QComboBox>("Tables_Source_ComboBox");
    sources->setCurrentIndex(sources->findData(source));
    Child<QComboBox>("DBAction_ComboBox")->setCurrentIndex(action);
    page_->DBAction_ComboBoxSelect();
    Child<QComboBox>("Tables_Destination_ComboBox")->setCurrentText(destination);
  }
  // Messages are cleared after choosing and before the click, so only what the action itself shows
  // is recorded.
  void Run(int action, const QString& source, const QString& destination = {}) {
    Choose(action, source, destination);
    messages_.messages.clear();
    Child<QPushButton>("DoDBAction_Button")->click();
  }
  QString Text(const char* key) const {
    return language_->GetString(u"Errors"_s, QString::fromLatin1(key));
  }
  QStringList Rows(const QString& table) {
    // Ordered by rowid, so rows come back in the order they were inserted.
    return store_test::RawRows(
        conn_, u"SELECT * FROM "_s + jet::QuoteIdentifier(table) + u" ORDER BY rowid"_s);
  }
  QString Path(const QString& name) const { return QDir(dir_.path()).filePath(name); }

  // Members are built in declaration order, so `dir_` exists before `conn_` uses its path. `page_`
  // is destroyed first, before the services and connection it refers to.
  store_test::LocaleScope locale_{store_test::kUs};
  QTemporaryDir dir_;
  Connection conn_{store_test::ConnectionString(QDir(dir_.path()).filePath(u"traffic.db"_s))};
  std::unique_ptr<TOptions> options_;
  std::unique_ptr<TLanguage> language_;
  RecordingMessageService messages_;
  RecordingErrorReporter errors_;
  FakeMonitor monitor_;
  ScriptedDialogs dialogs_;
  std::unique_ptr<DatabasePage> page_;
};

TEST_F(DatabasePageTest, ListsOfferTablesButNotTheProgramsBookkeeping) {
  conn_.Execute(u"CREATE TABLE notes (line CHAR(80))"_s);
  page_->RefreshTableLists();
  // The user table `notes` is offered as a source. Only traffic tables appear as destinations, and
  // the prefs and counters tables appear in neither list.
  EXPECT_EQ(Tables("Tables_Source_ComboBox"), (QStringList{u"0001"_s, u"0002"_s, u"notes"_s}));
  EXPECT_EQ(Tables("Tables_Destination_ComboBox"), (QStringList{u"0001"_s, u"0002"_s}));
  // Eight actions, with Execute SQL last at index 7.
  EXPECT_EQ(Items("DBAction_ComboBox").size(), 8);
  EXPECT_EQ(Items("DBAction_ComboBox")[7], u"Execute SQL"_s);
}

// A running interface names its table; an interface seen before names its
// table from the mapping the file keeps; a table of neither goes by its name.
TEST_F(DatabasePageTest, TablesAreShownWithTheirInterfacesName) {
  // The mapping as the program keeps it: 0002 was last seen as wlan0.
  conn_.Execute(
      u"CREATE TABLE quorvel_interfaces "
      u"(tablename CHAR(16), name CHAR(64), mac CHAR(17), ifindex CHAR(10))"_s);
  // 0002 is mapped to wlan0 only by this row; the monitor knows only eth0 for 0001, and 0003 is in
  // neither.
  conn_.Execute(u"INSERT INTO quorvel_interfaces VALUES ('0002', 'wlan0', '', '3')"_s);
  Table(u"0003"_s, {});
  monitor_.Add(u"eth0"_s, u"0001"_s, 6);
  page_->RefreshTableLists();
  EXPECT_EQ(Items("Tables_Source_ComboBox"),
            (QStringList{u"eth0 (table 0001)"_s, u"wlan0 (table 0002)"_s, u"table 0003"_s}));
  EXPECT_EQ(Tables("Tables_Source_ComboBox"), (QStringList{u"0001"_s, u"0002"_s, u"0003"_s}));
  // However narrow the page, the box keeps room for the longest name.
  auto* source = Child<QComboBox>("Tables_Source_ComboBox");
  // The width check uses the longest shown name, so a narrow page cannot cut the interface labels.
  EXPECT_GE(source->minimumWidth(),
            source->fontMetrics().horizontalAdvance(u"wlan0 (table 0002)"_s));
  auto* action = Child<QComboBox>("DBAction_ComboBox");
  for (int i = 0; i < action->count(); ++i)
    EXPECT_GE(action->minimumWidth(), action->fontMetrics().horizontalAdvance(action->itemText(i)));

  // A destination chosen from the list means its table; a typed one is a new name.
  auto* destination = Child<QComboBox>("Tables_Destination_ComboBox");
  destination->setCurrentIndex(1);
  EXPECT_EQ(page_->DestinationTable(), u"0002"_s);
  // Typed text is trimmed, and the typed name survives a refresh of the lists.
  destination->setEditText(u" archive "_s);
  EXPECT_EQ(page_->DestinationTable(), u"archive"_s);
  page_->RefreshTableLists();
  EXPECT_EQ(page_->DestinationTable(), u"archive"_s);
}

// Nothing that removes stored days runs without a question that names the
// table, its interface and its days; "no" leaves everything as it was.
TEST_F(DatabasePageTest, DestructiveActionsAskFirst) {
  monitor_.Add(u"eth0"_s, u"0001"_s, 6);
  page_->RefreshTableLists();
  struct Case {
    const char* name;
    int action;
    QString source, destination;
    QString question;
  };
  // Each question carries a count of days taken from the source table: 2 for 0001, 1 for 0002.
  // Compact names the database file instead.
  const Case cases[] = {
      {"drop",
       DatabasePage::kDrop,
       u"0001"_s,
       {},
       u"Delete 2 days of history of eth0 (table 0001)? This cannot be undone."_s},
      {"move", DatabasePage::kMoveInto, u"0002"_s, u"0001"_s,
       u"Move 1 days of history of table 0002 into eth0 (table 0001)? "
       u"Afterwards table 0002 is deleted."_s},
      {"compact",
       DatabasePage::kCompact,
       u"0001"_s,
       {},
       u"Compact the database file "_s + conn_.DatabasePath() +
           u"? Its tables stay as they are; the file is written anew."_s},
  };
  const QStringList before = Rows(u"0001"_s) + Rows(u"0002"_s);
  // Every question is answered no, so the rows checked afterwards must match `before`.
  messages_.answer = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Choose(c.action, c.source);
    Child<QComboBox>("Tables_Destination_ComboBox")
        ->setCurrentIndex(Child<QComboBox>("Tables_Destination_ComboBox")->findData(c.destination));
    messages_.messages.clear();
    Child<QPushButton>("DoDBAction_Button")->click();
    // Exactly one message per case: the question, with nothing run after it.
    ASSERT_EQ(messages_.messages.size(), 1u);
    EXPECT_EQ(messages_.messages[0].icon, MessageIcon::Question);
    EXPECT_EQ(messages_.messages[0].text, c.question);
  }
  EXPECT_EQ(Rows(u"0001"_s) + Rows(u"0002"_s), before);
  EXPECT_EQ(Tables("Tables_Source_ComboBox"), (QStringList{u"0001"_s, u"0002"_s}));

  // Actions that only read or add ask nothing.
  messages_.messages.clear();
  // Opening in the grid only reads, so no question is recorded.
  Run(DatabasePage::kOpenInGrid, u"0002"_s);
  EXPECT_TRUE(messages_.messages.empty());
}

// A page as it comes up: "open in grid" is chosen, whatever was chosen
// before, and the German texts tell deleting a table from deleting a record.
TEST_F(DatabasePageTest, StartsOnOpenInGridAndTellsTableFromRecord) {
  EXPECT_EQ(Child<QComboBox>("DBAction_ComboBox")->currentIndex(), DatabasePage::kOpenInGrid);
  // The first page is left on drop; a second page on the same services still starts on open in
  // grid.
  Choose(DatabasePage::kDrop, u"0001"_s);
  DatabasePage again(*options_, *language_, messages_, monitor_);
  again.SetDatabase(&conn_, &errors_, dir_.path());
  again.Translate();
  EXPECT_EQ(again.findChild<QComboBox*>(u"DBAction_ComboBox"_s)->currentIndex(),
            DatabasePage::kOpenInGrid);

  // For each shipped language, item 0 of the action list is the drop-table text. It must differ
  // from the grid's delete-record caption, and the drop question must be found in the file.
  for (const QString& file : {u"english.lan"_s, u"deutsch.lan"_s}) {
    SCOPED_TRACE(file.toStdString());
    TLanguage language(qvtest::ShippedDataDir());
    ASSERT_TRUE(language.Load(file));
    DatabasePage page(*options_, language, messages_, monitor_);
    page.SetDatabase(&conn_, &errors_, dir_.path());
    page.Translate();
    const QString dropTable = page.findChild<QComboBox*>(u"DBAction_ComboBox"_s)->itemText(0);
    const QString deleteRecord =
        language.GetString(u"TMainform"_s, u"Admin_Delete_Button->Caption"_s);
    EXPECT_NE(dropTable, deleteRecord);
    EXPECT_FALSE(deleteRecord.isEmpty());
    EXPECT_NE(language.GetString(u"DatabaseActions"_s, u"DropQuestion"_s), language.NotFoundText());
  }
}

// Every action through the page: its message and its effect.
TEST_F(DatabasePageTest, ActionsShowTheirMessages) {
  // Every result message begins with the Error23 text, an opening quote, the action's name and a
  // closing quote, followed by one result text.
  const QString head = Text("Error23") + u" \""_s;
  struct Case {
    const char* name;
    int action;
    QString source, destination;
    QStringList dialog;  // answers of the file dialog, in turn
    MessageIcon icon;
    QString text;  // the message starts with it; empty: no message
    QStringList tablesAfter;
  };
  const QString tables = u"0001 0002"_s;
  // The cases share one database and run in order, so each `tablesAfter` is the list the next case
  // starts from. For example, "add into a new table" creates `copy`, "move into" later removes it,
  // and "drop" removes `restored`.
  const Case cases[] = {
      {"add into",
       DatabasePage::kAddInto,
       u"0002"_s,
       u"0001"_s,
       {},
       MessageIcon::Information,
       head + u"Add into\" "_s + Text("Error24"),
       tables.split(u' ')},
      {"add into a new table",
       DatabasePage::kAddInto,
       u"0002"_s,
       u"copy"_s,
       {},
       MessageIcon::Information,
       head + u"Add into\" "_s + Text("Error24"),
       u"0001 0002 copy"_s.split(u' ')},
      {"export cancelled",
       DatabasePage::kExport,
       u"0001"_s,
       {},
       {},
       MessageIcon::None,
       {},
       u"0001 0002 copy"_s.split(u' ')},
      {"export",
       DatabasePage::kExport,
       u"0001"_s,
       {},
       {u"traffic.tab"_s},
       MessageIcon::Information,
       head + u"Export\" "_s + Text("Error24"),
       u"0001 0002 copy"_s.split(u' ')},
      {"import",
       DatabasePage::kImport,
       u"0001"_s,
       u"restored"_s,
       {u"traffic_0001.tab"_s},
       MessageIcon::Information,
       head + u"Import\" "_s + Text("Error24"),
       u"0001 0002 copy restored"_s.split(u' ')},
      {"import a missing file",
       DatabasePage::kImport,
       u"0001"_s,
       u"restored"_s,
       {u"missing.tab"_s},
       MessageIcon::Error,
       head + u"Import\" "_s + Text("Error27"),
       u"0001 0002 copy restored"_s.split(u' ')},
      {"move into",
       DatabasePage::kMoveInto,
       u"copy"_s,
       u"0002"_s,
       {},
       MessageIcon::Information,
       head + u"Move into\" "_s + Text("Error24"),
       u"0001 0002 restored"_s.split(u' ')},
      {"drop",
       DatabasePage::kDrop,
       u"restored"_s,
       {},
       {},
       MessageIcon::Information,
       head + u"Delete table\" "_s + Text("Error24"),
       u"0001 0002"_s.split(u' ')},
      {"add into a hostile name",
       DatabasePage::kAddInto,
       u"0002"_s,
       u"x; DROP TABLE db"_s,
       {},
       MessageIcon::Error,
       head + u"Add into\" "_s + Text("Error26"),
       tables.split(u' ')},
      {"compact",
       DatabasePage::kCompact,
       u"0001"_s,
       {},
       {},
       MessageIcon::Information,
       head + u"Compact\" "_s + Text("Error24"),
       tables.split(u' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Dialog answers are full paths inside the temporary directory, queued in the order the action
    // asks for them.
    dialogs_.answers.clear();
    for (const QString& file : c.dialog) dialogs_.answers.append(Path(file));
    // The destructive actions ask first; the answer here is yes.
    const bool asks = c.action == DatabasePage::kDrop || c.action == DatabasePage::kMoveInto ||
                      c.action == DatabasePage::kCompact;
    messages_.answer = true;
    Run(c.action, c.source, c.destination);
    if (c.text.isEmpty()) {
      EXPECT_TRUE(messages_.messages.empty());
    } else {
      // An action that asks first records two messages: the question, then the result.
      ASSERT_EQ(messages_.messages.size(), asks ? 2u : 1u);
      EXPECT_EQ(messages_.messages.front().icon, asks ? MessageIcon::Question : c.icon);
      EXPECT_EQ(messages_.messages.back().icon, c.icon);
      EXPECT_TRUE(messages_.messages.back().text.startsWith(c.text))
          << messages_.messages.back().text.toStdString();
    }
    EXPECT_EQ(Tables("Tables_Source_ComboBox"), c.tablesAfter);
  }
  // The first dialog opens in the data directory given to the page and filters on table export
  // files.
  EXPECT_EQ(dialogs_.directories.front(), dir_.path());
  EXPECT_EQ(dialogs_.filters.front(), u"Table export files (*.tab)"_s);
  // 1 + 1: its own day and the copy of it that was moved back.
  EXPECT_EQ(Rows(u"0002"_s), QStringList{u"2024-01-02|2|2"_s});
  // After the last action the progress bar stands at its maximum.
  EXPECT_EQ(Child<QProgressBar>("Db_ProgressBar")->value(),
            Child<QProgressBar>("Db_ProgressBar")->maximum());
}

TEST_F(DatabasePageTest, SqlMemoShowsOnlyForExecuteSql) {
  auto* stack = Child<QStackedWidget>("Admin_Stack");
  auto* memo = Child<QPlainTextEdit>("Admin_ExecSQL_Memo");
  Choose(DatabasePage::kExecSql, u"0001"_s);
  // Execute SQL swaps the grid for the memo in the stack.
  EXPECT_EQ(stack->currentWidget(), memo);
  memo->setPlainText(u"SELECT 1"_s);
  Choose(DatabasePage::kOpenInGrid, u"0001"_s);
  EXPECT_EQ(stack->currentWidget(), Child<QTableView>("Admin_DBGrid"));
  // Leaving Execute SQL clears the memo, so old SQL is not kept for a later run.
  EXPECT_TRUE(memo->toPlainText().isEmpty());
}

TEST_F(DatabasePageTest, ExecuteSqlReportsTheEnginesMessage) {
  struct Case {
    const char* name;
    QString sql;
    QString message;  // a part of it; empty: no message
  };
  // Only failing statements show a message; a select and an update show nothing.
  const Case cases[] = {
      {"empty", u"  \n"_s, u"The SQL is empty"_s},
      {"malformed", u"SELEC nothing"_s, u"syntax error"_s},
      {"a select", u"SELECT * FROM db"_s, {}},
      {"an update", u"UPDATE 0002 SET received='5'"_s, {}},
      {"a missing table", u"DELETE FROM nowhere"_s, u"no such table"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Choose(DatabasePage::kExecSql, u"0001"_s);
    Child<QPlainTextEdit>("Admin_ExecSQL_Memo")->setPlainText(c.sql);
    messages_.messages.clear();
    Child<QPushButton>("DoDBAction_Button")->click();
    if (c.message.isEmpty()) {
      EXPECT_TRUE(messages_.messages.empty());
      continue;
    }
    ASSERT_EQ(messages_.messages.size(), 1u);
    // Only the first 20 characters of the Error48 template are compared; the engine's text is
    // checked by `contains`, and the placeholder must have been replaced.
    const QString expected = Text("Error48").left(20);
    EXPECT_TRUE(messages_.messages[0].text.startsWith(expected));
    EXPECT_TRUE(messages_.messages[0].text.contains(c.message))
        << messages_.messages[0].text.toStdString();
    EXPECT_FALSE(messages_.messages[0].text.contains(u"%errormessage%"_s));
  }
  // The update case reached the file: received is now 5, while sent stays 1.
  EXPECT_EQ(Rows(u"0002"_s), QStringList{u"2024-01-02|5|1"_s});
}

TEST_F(DatabasePageTest, GridEditsReachTheFile) {
  // Opening a table in the grid shows no message.
  Run(DatabasePage::kOpenInGrid, u"0001"_s);
  EXPECT_TRUE(messages_.messages.empty());
  TableEditModel* model = page_->GridModel();
  ASSERT_EQ(model->rowCount(), 2);
  ASSERT_EQ(model->columnCount(), 3);
  EXPECT_EQ(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), u"Date"_s);
  EXPECT_EQ(model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), u"Received"_s);
  EXPECT_EQ(model->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), u"Sent"_s);
  EXPECT_EQ(model->data(model->index(1, 1), Qt::DisplayRole).toString(), u"200"_s);

  // The edit goes into the model first; Post writes it.
  ASSERT_TRUE(model->setData(model->index(1, 1), u"777"_s, Qt::EditRole));
  Child<QToolButton>("Admin_Post_Button")->click();
  EXPECT_TRUE(messages_.messages.empty());
  // Another connection reads what is in the file.
  Connection other(store_test::ConnectionString(Path(u"traffic.db"_s)));
  // A second connection on the same file sees 777, so Post wrote to the file and not only to the
  // page's connection.
  EXPECT_EQ(store_test::RawRows(other, u"SELECT received FROM 0001 ORDER BY Datum"_s),
            (QStringList{u"100"_s, u"777"_s}));
  other.Close();

  // Insert, post, navigate, delete.
  Child<QToolButton>("Admin_Insert_Button")->click();
  ASSERT_EQ(model->rowCount(), 3);
  // A day as the grid shows days.
  const QString day = model->data(model->index(0, 0), Qt::DisplayRole).toString();
  model->setData(model->index(2, 0), day, Qt::EditRole);
  model->setData(model->index(2, 1), u"5"_s, Qt::EditRole);
  Child<QToolButton>("Admin_Post_Button")->click();
  EXPECT_TRUE(messages_.messages.empty());
  EXPECT_EQ(Rows(u"0001"_s).size(), 3);
  // Last moves the view's current row to the inserted row, index 2, and Delete removes that row
  // once the question is answered yes.
  Child<QToolButton>("Admin_Last_Button")->click();
  EXPECT_EQ(Child<QTableView>("Admin_DBGrid")->currentIndex().row(), 2);
  messages_.answer = true;
  Child<QToolButton>("Admin_Delete_Button")->click();
  EXPECT_EQ(Rows(u"0001"_s).size(), 2);
}

TEST_F(DatabasePageTest, FailedPostKeepsTheEditAndShowsTheEnginesMessage) {
  // The trigger, written straight to the file, aborts every update of 0001 with a known engine
  // message.
  store_test::RawExec(Path(u"traffic.db"_s),
                      "CREATE TRIGGER frozen BEFORE UPDATE ON \"0001\" "
                      "BEGIN SELECT RAISE(ABORT, 'rows are frozen'); END");
  Run(DatabasePage::kOpenInGrid, u"0001"_s);
  TableEditModel* model = page_->GridModel();
  ASSERT_TRUE(model->setData(model->index(0, 1), u"999"_s, Qt::EditRole));
  Child<QToolButton>("Admin_Post_Button")->click();
  // A failed Post shows one message with the engine's text, keeps the model modified and keeps the
  // edited value.
  ASSERT_EQ(messages_.messages.size(), 1u);
  EXPECT_TRUE(messages_.messages[0].text.contains(u"rows are frozen"_s));
  EXPECT_TRUE(model->Modified());
  EXPECT_EQ(model->data(model->index(0, 1), Qt::DisplayRole).toString(), u"999"_s);

  // A value that does not fit its column is refused the same way.
  ASSERT_TRUE(model->setData(model->index(0, 2), u"lots"_s, Qt::EditRole));
  Child<QToolButton>("Admin_Post_Button")->click();
  // A non-numeric value in the sent column also fails on Post and adds a second message.
  EXPECT_EQ(messages_.messages.size(), 2u);

  // Cancel drops every pending edit: the model is no longer modified, the shown value is back to
  // 100, and the file never changed.
  Child<QToolButton>("Admin_Cancel_Button")->click();
  EXPECT_FALSE(model->Modified());
  EXPECT_EQ(model->data(model->index(0, 1), Qt::DisplayRole).toString(), u"100"_s);
  EXPECT_EQ(Rows(u"0001"_s).front(), u"2024-01-01|100|10"_s);
}

// A table that went away after the lists were filled.
TEST_F(DatabasePageTest, VanishedSourceTable) {
  // The list still holds 0002 after it is dropped, because nothing refreshes it; Run selects it
  // again from that list.
  Choose(DatabasePage::kOpenInGrid, u"0002"_s);
  conn_.Execute(u"DROP TABLE 0002"_s);
  Run(DatabasePage::kOpenInGrid, u"0002"_s);
  ASSERT_EQ(messages_.messages.size(), 1u);
  EXPECT_EQ(messages_.messages[0].text, Text("Error46"));
  // A missing table is reported with Error46, and the grid stays closed.
  EXPECT_FALSE(page_->GridModel()->IsOpen());

  conn_.Execute(u"CREATE TABLE 0003 (Datum DATE, received DOUBLE, send DOUBLE)"_s);
  page_->RefreshTableLists();
  conn_.Execute(u"DROP TABLE 0003"_s);
  messages_.answer = true;
  // 0003 is listed and then dropped behind the page's back. The question still runs, counting 0
  // days, and the yes answer leads to an error that has the Error25 text and names the missing
  // table.
  Run(DatabasePage::kDrop, u"0003"_s);
  ASSERT_EQ(messages_.messages.size(), 2u);
  EXPECT_EQ(messages_.messages[0].text,
            u"Delete 0 days of history of table 0003? This cannot be undone."_s);
  EXPECT_EQ(messages_.messages[1].icon, MessageIcon::Error);
  EXPECT_TRUE(messages_.messages[1].text.contains(Text("Error25")));
  EXPECT_TRUE(messages_.messages[1].text.contains(u"There is no table 0003"_s));
}

}  // namespace
