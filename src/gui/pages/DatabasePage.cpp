/*
 * Lists the tables of the connected database in a source and a destination box, runs the action
 * chosen in the action box on them, and shows one table in an editable grid driven by nine
 * navigator buttons. SetDatabase must come first: until it gives a connection, refreshing and
 * acting return at once and the grid has no model. DoDBAction_ButtonClick checks the choice and
 * asks Confirmed before the actions that remove data. It then hands the work to RunAction, which
 * drives a TableMaintenance with a progress callback and reports the outcome through the message
 * service. Table captions come from interfaceNames_, which RefreshTableLists fills from the stored
 * interface map and the monitor's running records. File dialogs go through dialogs_, so another
 * TableFileDialogs can replace the Qt ones.
 */
#include "gui/pages/DatabasePage.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QToolButton>

#include "base/ErrorReporter.h"
#include "base/MessageService.h"
#include "gui/common/FormTranslation.h"
#include "gui/common/MonitorAccess.h"
#include "gui/common/TranslateForm.h"
#include "gui/dialogs/LanguageDialog.h"
#include "language/TLanguage.h"
#include "settings/TOptions.h"
#include "storage/Connection.h"
#include "storage/TableEditModel.h"
#include "storage/TableMaintenance.h"
#include "traffic/InterfaceMap.h"
#include "traffic/TNic.h"
#include "ui_DatabasePage.h"

using namespace Qt::StringLiterals;

namespace {

// The order matches the button array in the constructor. The position i there is passed to
// NavigatorClick as this value, so reordering either one breaks the mapping.
enum NavigatorButton { kFirst, kPrior, kNext, kLast, kInsert, kDelete, kEdit, kPost, kCancel };

// The section of the language file that holds this page's captions, questions and column names.
const QString kSection = u"DatabaseActions"_s;

// The table an item stands for, or the typed text when it matches no item.
QString TableOf(const QComboBox* box) {
  const QString text = box->currentText().trimmed();
  // findText matches a whole caption. When the typed text equals a shown caption, the item's data
  // (the table name) is returned; otherwise the trimmed text itself is returned.
  const int item = box->findText(text);
  return item >= 0 ? box->itemData(item).toString() : text;
}

// Refills a box with caption/table pairs and reselects the item whose data equals keep. The
// blocker keeps the refill from emitting selection signals. When keep is not listed, an editable
// box gets back its earlier text with no item selected, so a destination typed by hand survives.
void FillTables(QComboBox* box, const QList<std::pair<QString, QString>>& tables,
                const QString& keep) {
  const QSignalBlocker blocker(box);
  // Read before clear(), which empties the edit text.
  const QString typed = box->currentText();
  box->clear();
  for (const auto& [caption, table] : tables) box->addItem(caption, table);
  const int kept = box->findData(keep);
  if (kept >= 0) {
    box->setCurrentIndex(kept);
  } else if (box->isEditable()) {
    box->setCurrentIndex(-1);
    box->setEditText(typed);
  }
}

}  // namespace

// A save dialog with default suffix "tab", so a name typed without an extension gets ".tab".
// Returns an empty string when the dialog is cancelled or nothing is selected.
QString QtTableFileDialogs::ChooseExportFile(QWidget* parent, const QString& directory,
                                             const QString& filter) {
  QFileDialog dialog(parent, QString(), directory, filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(u"tab"_s);
  return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
             ? dialog.selectedFiles().front()
             : QString();
}

QString QtTableFileDialogs::ChooseImportFile(QWidget* parent, const QString& directory,
                                             const QString& filter) {
  return QFileDialog::getOpenFileName(parent, QString(), directory, filter);
}

// Gives each navigator button a standard icon, puts its text under the icon and connects it to
// NavigatorClick with its array position. The grid is set up for a single whole-row selection and
// the SQL memo for no wrapping. dialogs_ starts at the Qt dialogs owned by qtDialogs_;
// SetFileDialogs may point it elsewhere.
DatabasePage::DatabasePage(TOptions& options, TLanguage& language, MessageService& messages,
                           MonitorAccess& monitor, QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::DatabasePage>()),
      options_(options),
      language_(language),
      messages_(messages),
      monitor_(monitor),
      qtDialogs_(std::make_unique<QtTableFileDialogs>()),
      dialogs_(qtDialogs_.get()) {
  ui_->setupUi(this);
  const std::array<std::pair<QToolButton*, QStyle::StandardPixmap>, 9> navigator{{
      {ui_->Admin_First_Button, QStyle::SP_MediaSkipBackward},
      {ui_->Admin_Prior_Button, QStyle::SP_MediaSeekBackward},
      {ui_->Admin_Next_Button, QStyle::SP_MediaSeekForward},
      {ui_->Admin_Last_Button, QStyle::SP_MediaSkipForward},
      {ui_->Admin_Insert_Button, QStyle::SP_FileDialogNewFolder},
      {ui_->Admin_Delete_Button, QStyle::SP_TrashIcon},
      {ui_->Admin_Edit_Button, QStyle::SP_FileDialogDetailedView},
      {ui_->Admin_Post_Button, QStyle::SP_DialogApplyButton},
      {ui_->Admin_Cancel_Button, QStyle::SP_DialogCancelButton},
  }};
  for (int i = 0; i < int(navigator.size()); ++i) {
    QToolButton* button = navigator[std::size_t(i)].first;
    button->setIcon(style()->standardIcon(navigator[std::size_t(i)].second));
    // Text under the icon: nine captions beside their icons do not fit a
    // window of the default width in every language.
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // i is captured by value; it is the NavigatorButton value for this button.
    connect(button, &QToolButton::clicked, this, [this, i] { NavigatorClick(i); });
  }
  ui_->Admin_DBGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  ui_->Admin_DBGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  ui_->Admin_DBGrid->horizontalHeader()->setStretchLastSection(true);
  ui_->Admin_ExecSQL_Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  ui_->Admin_Stack->setCurrentWidget(ui_->Admin_DBGrid);

  connect(ui_->DoDBAction_Button, &QPushButton::clicked, this,
          &DatabasePage::DoDBAction_ButtonClick);
  connect(ui_->DBAction_ComboBox, &QComboBox::activated, this,
          &DatabasePage::DBAction_ComboBoxSelect);
  connect(ui_->Admin_Refresh_Button, &QPushButton::clicked, this,
          &DatabasePage::Admin_Refresh_ButtonClick);
}

DatabasePage::~DatabasePage() = default;

// Detaches and deletes the old model before taking the new connection. setModel(nullptr) comes
// first so the view never holds a deleted model. A null db leaves the page without a model, and
// the grid functions then return early.
void DatabasePage::SetDatabase(Connection* db, ErrorReporter* errors, QString programDir) {
  db_ = db;
  errors_ = errors;
  programDir_ = std::move(programDir);
  ui_->Admin_DBGrid->setModel(nullptr);
  delete model_;
  model_ = nullptr;
  if (db_ == nullptr) return;
  // The model is parented to the page, and its captions are set before the view shows it.
  model_ = new TableEditModel(*db_, this);
  TranslateGridHeaders();
  ui_->Admin_DBGrid->setModel(model_);
  // Leaving a row with an edit posts it, as a data set does.
  connect(ui_->Admin_DBGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            // Nothing needs posting when no edit is pending or the new current row is the row
            // being edited.
            if (!model_->Modified() || current.row() == model_->EditRow()) return;
            if (!model_->Post()) {
              ShowGridError();
              // After a failed post the cursor returns to the edited row so the user can correct
              // it.
              Navigate(model_->EditRow());
            }
          });
}

QString DatabasePage::Text(const QString& section, const QString& key) const {
  return language_.text(section, key);
}

void DatabasePage::Translate() {
  LoadComboBoxItems(ui_->DBAction_ComboBox, u"TMainform"_s, true, language_);
  // The actions' names whole in any language, however narrow the window.
  ui_->DBAction_ComboBox->setMinimumWidth(0);
  ui_->DBAction_ComboBox->setMinimumWidth(ui_->DBAction_ComboBox->sizeHint().width());
  // This happens only while no action is selected, i.e. on the first fill. The handler is called
  // directly because setCurrentIndex does not emit activated, and the call puts the grid on the
  // stack.
  if (ui_->DBAction_ComboBox->currentIndex() < 0) {
    ui_->DBAction_ComboBox->setCurrentIndex(kOpenInGrid);
    DBAction_ComboBoxSelect();
  }
  TranslateGridHeaders();
  RefreshTableLists();
}

// Maps the model's column names datum, received and send to translated captions. Without a model
// it does nothing.
void DatabasePage::TranslateGridHeaders() {
  if (model_ == nullptr) return;
  model_->SetColumnCaptions({{u"datum"_s, Text(kSection, u"ColumnDate"_s)},
                             {u"received"_s, Text(kSection, u"ColumnReceived"_s)},
                             {u"send"_s, Text(kSection, u"ColumnSent"_s)}});
}

// With no interface name for the table, the TableOnly text is used; otherwise the TableOfInterface
// text is used. Both have %name% and %table% replaced. In the first case %name% is replaced with
// an empty string.
QString DatabasePage::TableCaption(const QString& table) const {
  const QString name = interfaceNames_.value(table);
  return Text(kSection, name.isEmpty() ? u"TableOnly"_s : u"TableOfInterface"_s)
      .replace(u"%name%"_s, name)
      .replace(u"%table%"_s, table);
}

QString DatabasePage::SourceTable() const { return TableOf(ui_->Tables_Source_ComboBox); }

QString DatabasePage::DestinationTable() const { return TableOf(ui_->Tables_Destination_ComboBox); }

// Only drop, move into and compact ask; every other action counts as confirmed at once. For drop
// and move, the source table's row count fills %days%; compact leaves it 0. The captions and the
// database path fill the other placeholders, and the user's answer is the result.
bool DatabasePage::Confirmed(int action, const QString& source, const QString& destination) {
  QString key;
  switch (action) {
    case kDrop:
      key = u"DropQuestion"_s;
      break;
    case kMoveInto:
      key = u"MoveQuestion"_s;
      break;
    case kCompact:
      key = u"CompactQuestion"_s;
      break;
    default:
      return true;
  }
  qint64 days = 0;
  // Compact works on the whole file, so no source table is counted.
  if (action != kCompact) {
    try {
      const ResultSet count =
          db_->Select(u"SELECT COUNT(*) FROM "_s + jet::QuoteIdentifier(source));
      // An empty result leaves days at 0 rather than reading a missing cell.
      if (!count.rows.isEmpty() && !count.rows.front().isEmpty())
        days = count.rows.front().front().WholeText().toLongLong();
    } catch (const DbError&) {
      // A table that cannot be counted is named without its days; the action
      // itself then says what is wrong with it.
    }
  }
  const QString question = Text(kSection, key)
                               .replace(u"%days%"_s, QString::number(days))
                               .replace(u"%source%"_s, TableCaption(source))
                               .replace(u"%destination%"_s, TableCaption(destination))
                               .replace(u"%file%"_s, db_->DatabasePath());
  return messages_.Ask(question, language_.QuestionTitle());
}

// Refreshes on every show, so tables created or removed elsewhere appear when the page is opened.
void DatabasePage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  RefreshTableLists();
}

// Rebuilds interfaceNames_ from scratch, then both lists. The suffix is the preferences table name
// from the options.
void DatabasePage::RefreshTableLists() {
  if (db_ == nullptr) return;
  const QString suffix = options_.GetPreferencesTableName();
  interfaceNames_.clear();
  try {
    // Interfaces seen before name their tables; the running ones have the last word.
    InterfaceMap map(*db_);
    map.Load(suffix);
    for (const InterfaceEntry& entry : map.Entries()) {
      if (!entry.name.isEmpty()) interfaceNames_.insert(entry.table, entry.name);
    }
  } catch (const DbError&) {
    // Without the mapping the tables go by their names alone.
  }
  for (const auto& nic : monitor_.Records())
    interfaceNames_.insert(nic->GetIndex(), nic->GetName());

  QList<std::pair<QString, QString>> all, traffic;
  try {
    TableMaintenance maintenance(*db_, suffix);
    // Each table that passes the filter below goes to the source list, and traffic tables also go
    // to the destination list. A table is skipped when it ends with the suffix and is longer than
    // it: with suffix "P", "ethP" is hidden, but a table named just "P" stays.
    for (const QString& table : db_->ListTables()) {
      // The program's own bookkeeping is not for editing by hand.
      if (TableMaintenance::IsInternalTable(table) ||
          table.compare(u"db"_s, Qt::CaseInsensitive) == 0 ||
          (!suffix.isEmpty() && table.size() > suffix.size() &&
           table.endsWith(suffix, Qt::CaseInsensitive)))
        continue;
      all.append({TableCaption(table), table});
      if (maintenance.IsTrafficTable(table)) traffic.append(all.back());
    }
  } catch (const DbError& e) {
    if (errors_) errors_->WriteExceptionToErrorFile(e.message(), u"DbError"_s);
  }
  // SourceTable and DestinationTable are read before FillTables clears the boxes, so the current
  // choices become the ones to keep.
  FillTables(ui_->Tables_Source_ComboBox, all, SourceTable());
  FillTables(ui_->Tables_Destination_ComboBox, traffic, DestinationTable());
  // A narrow window scrolls the page rather than cutting the tables' names.
  ui_->Tables_Source_ComboBox->setMinimumWidth(0);
  ui_->Tables_Source_ComboBox->setMinimumWidth(ui_->Tables_Source_ComboBox->sizeHint().width());
}

// Only the execute SQL action shows the memo; choosing any other action clears the typed SQL.
void DatabasePage::DBAction_ComboBoxSelect() {
  const bool sql = ui_->DBAction_ComboBox->currentIndex() == kExecSql;
  if (sql) {
    ui_->Admin_Stack->setCurrentWidget(ui_->Admin_ExecSQL_Memo);
  } else {
    ui_->Admin_ExecSQL_Memo->clear();
    ui_->Admin_Stack->setCurrentWidget(ui_->Admin_DBGrid);
  }
}

// Reloads the open table; a failure is shown with the model's last error.
void DatabasePage::Admin_Refresh_ButtonClick() {
  if (model_ && model_->IsOpen() && !model_->Refresh()) ShowGridError();
}

void DatabasePage::DoDBAction_ButtonClick() {
  // busy_ rejects a second run while an action is still going.
  if (busy_ || db_ == nullptr) return;
  const int action = ui_->DBAction_ComboBox->currentIndex();
  if (action < 0) return;
  const QString source = SourceTable();
  // The table named db may only be opened in the grid; every other action on it shows Error28 and
  // stops.
  if (source == u"db"_s && action != kOpenInGrid) {
    messages_.Show(Text(u"Errors"_s, u"Error28"_s), language_.ErrorTitle(), MessageIcon::Error);
    return;
  }
  if (action == kOpenInGrid) {
    OpenInGrid(source);
    return;
  }
  const QString destination = DestinationTable();
  if (!Confirmed(action, source, destination)) return;
  busy_ = true;
  ui_->DoDBAction_Button->setEnabled(false);
  QString detail;
  // RunAction returns false only when a file dialog was cancelled; then nothing ran, and the lists
  // are not refreshed.
  const bool cancelled = !RunAction(action, source, destination, detail);
  ui_->DoDBAction_Button->setEnabled(true);
  busy_ = false;
  // What is cached of the stored days may have changed under the records.
  for (const auto& nic : monitor_.Records()) nic->ResetDbCache();
  if (!cancelled) RefreshTableLists();
}

// Runs actions 0 to 5 and 7 with their messages; false when a file dialog
// was cancelled.
bool DatabasePage::RunAction(int action, const QString& source, const QString& destination,
                             QString& detail) {
  // SQL needs neither a maintenance object nor progress.
  if (action == kExecSql) {
    ExecuteSql();
    return true;
  }
  // A fresh TableMaintenance for each run. Its live tables are the indices of the monitor's
  // current records.
  TableMaintenance m(*db_, options_.GetPreferencesTableName(), errors_);
  QStringList live;
  for (const auto& nic : monitor_.Records()) live.append(nic->GetIndex());
  m.SetLiveTables(live);
  QProgressBar* bar = ui_->Db_ProgressBar;
  // The maximum is kept at least 1, and the value is clamped to it. For example, a report of (5,
  // 0) sets the maximum to 1 and the value to 1.
  m.SetProgress([bar](int position, int maximum) {
    bar->setMaximum(std::max(maximum, 1));
    bar->setValue(std::min(position, bar->maximum()));
    // Paints the bar and lets the timers run between the batches; the user's
    // input waits until the action is done.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  });
  const QString filter = FileDialogFilter(Text(u"Filter"_s, u"OpenDialogFilter1"_s), u"*.tab"_s);
  bool ok = false;
  QString failKey;
  switch (action) {
    case kDrop:
      ok = m.Table_Drop(source);
      failKey = u"Error25"_s;
      break;
    case kAddInto:
      ok = m.Table_Merge(source, destination);
      failKey = u"Error26"_s;
      break;
    case kMoveInto:
      ok = m.Table_Move(source, destination);
      failKey = u"Error26"_s;
      break;
    case kExport: {
      // Cancelling returns before the table is touched.
      const QString file = dialogs_->ChooseExportFile(this, programDir_, filter);
      if (file.isEmpty()) return false;
      ok = m.Table_Export(source, file);
      failKey = u"Error24a"_s;
      break;
    }
    case kImport: {
      const QString file = dialogs_->ChooseImportFile(this, programDir_, filter);
      if (file.isEmpty()) return false;
      // Import writes into the destination table, not the source.
      ok = m.Table_Import(destination, file);
      failKey = u"Error27"_s;
      break;
    }
    case kCompact:
      // Compact reports no progress of its own: the bar shows 0 of 1 and is filled only on
      // success.
      bar->setMaximum(1);
      bar->setValue(0);
      ok = m.Table_Compress();
      if (ok) {
        bar->setValue(bar->maximum());
        failKey.clear();
      }
      break;
    default:
      return true;
  }
  // detail is taken from the maintenance object whether or not the action succeeded.
  detail = m.Error();
  if (!ok && errors_) errors_->WriteExceptionToErrorFile(detail, u"DbError"_s);
  // A failed compact shows only its own message, without the detail or the action name.
  if (action == kCompact) {
    if (!ok) {
      messages_.Show(Text(u"Errors"_s, u"Error44"_s), language_.ErrorTitle(), MessageIcon::Error);
      return true;
    }
  }
  // The result message starts with the Error23 text and the action's caption in quotes. Then come
  // the success text, or the failure text and the detail.
  const QString head = Text(u"Errors"_s, u"Error23"_s) + u" \""_s +
                       ui_->DBAction_ComboBox->itemText(action) + u"\" "_s;
  if (ok) {
    messages_.Show(head + Text(u"Errors"_s, u"Error24"_s), language_.InformationTitle(),
                   MessageIcon::Information);
  } else {
    // The reason follows on a line of its own: the user can act on it.
    messages_.Show(head + Text(u"Errors"_s, failKey) + u"\n\n"_s + detail, language_.ErrorTitle(),
                   MessageIcon::Error);
  }
  return true;
}

// On success the grid is shown with the cursor on the first row. A DbError is logged, Error46 is
// shown and focus returns to the source box.
void DatabasePage::OpenInGrid(const QString& source) {
  if (model_ == nullptr) return;
  try {
    model_->Open(source);
    ui_->Admin_Stack->setCurrentWidget(ui_->Admin_DBGrid);
    Navigate(0);
  } catch (const DbError& e) {
    if (errors_) errors_->WriteExceptionToErrorFile(e.message(), u"DbError"_s);
    messages_.Show(Text(u"Errors"_s, u"Error46"_s), language_.ErrorTitle(), MessageIcon::Error);
    ui_->Tables_Source_ComboBox->setFocus();
  }
}

// Runs the memo's text as one call to Execute. Blank text counts as a failure. Success shows
// nothing; a failure replaces %errormessage% in Error48, case-insensitively.
void DatabasePage::ExecuteSql() {
  const QString sql = ui_->Admin_ExecSQL_Memo->toPlainText();
  QString failure;
  if (sql.trimmed().isEmpty()) {
    failure = u"The SQL is empty"_s;
  } else {
    try {
      // Statements that return rows run too; their rows are not shown.
      db_->Execute(sql);
    } catch (const DbError& e) {
      failure = e.message();
    }
  }
  if (failure.isEmpty()) return;
  messages_.Show(
      Text(u"Errors"_s, u"Error48"_s).replace(u"%errormessage%"_s, failure, Qt::CaseInsensitive),
      language_.ErrorTitle(), MessageIcon::Error);
}

// Clamps the row to the table and keeps the current column, or column 0 when there is none. With
// 10 rows, row -1 becomes 0 and row 12 becomes 9. An empty table is left alone.
void DatabasePage::Navigate(int row) {
  QTableView* grid = ui_->Admin_DBGrid;
  if (model_ == nullptr || model_->rowCount() == 0) return;
  row = std::clamp(row, 0, model_->rowCount() - 1);
  const int column = std::max(grid->currentIndex().column(), 0);
  grid->setCurrentIndex(model_->index(row, column));
}

void DatabasePage::ShowGridError() {
  messages_.Show(model_->LastError(), language_.ErrorTitle(), MessageIcon::Error);
}

// Does nothing unless a table is open. row is the current row, or 0 when nothing is current.
void DatabasePage::NavigatorClick(int button) {
  if (model_ == nullptr || !model_->IsOpen()) return;
  QTableView* grid = ui_->Admin_DBGrid;
  const int row = grid->currentIndex().isValid() ? grid->currentIndex().row() : 0;
  switch (button) {
    case kFirst:
      Navigate(0);
      break;
    case kPrior:
      Navigate(row - 1);
      break;
    case kNext:
      Navigate(row + 1);
      break;
    case kLast:
      Navigate(model_->rowCount() - 1);
      break;
    case kInsert: {
      // Insert gives the new row's index, or a negative value on failure. The new row is opened
      // for editing at once.
      const int inserted = model_->Insert();
      if (inserted < 0) {
        ShowGridError();
        break;
      }
      Navigate(inserted);
      grid->edit(grid->currentIndex());
      break;
    }
    case kDelete:
      if (!grid->currentIndex().isValid()) break;
      if (!messages_.Ask(Text(u"TMainform"_s, u"StrDeleteRecordQuestion"_s),
                         language_.QuestionTitle()))
        break;
      // Navigating to the same row moves to the row that took its place, or to the last row
      // through the clamp.
      if (!model_->Delete(row)) ShowGridError();
      Navigate(row);
      break;
    case kEdit:
      if (!grid->currentIndex().isValid()) break;
      if (!model_->Edit(row)) {
        ShowGridError();
        break;
      }
      grid->edit(grid->currentIndex());
      break;
    case kPost:
      if (!model_->Post()) {
        ShowGridError();
        break;
      }
      // After a failed post the cursor stays on the row being edited.
      Navigate(row);
      break;
    case kCancel:
      model_->Cancel();
      // Navigate clamps the row in case the row count changed.
      Navigate(row);
      break;
    default:
      break;
  }
}
