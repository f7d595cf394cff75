#pragma once

#include <QHash>
#include <QString>
#include <QWidget>
#include <memory>

class Connection;
class ErrorReporter;
class MessageService;
class MonitorAccess;
class TableEditModel;
class TLanguage;
class TOptions;

namespace Ui {
class DatabasePage;
}

// The file dialogs of the export and the import; tests script them.
class TableFileDialogs {
 public:
  virtual ~TableFileDialogs() = default;
  // The chosen path, empty when cancelled. `filter` is in Qt's form.
  virtual QString ChooseExportFile(QWidget* parent, const QString& directory,
                                   const QString& filter) = 0;
  virtual QString ChooseImportFile(QWidget* parent, const QString& directory,
                                   const QString& filter) = 0;
};

class QtTableFileDialogs final : public TableFileDialogs {
 public:
  QString ChooseExportFile(QWidget* parent, const QString& directory,
                           const QString& filter) override;
  QString ChooseImportFile(QWidget* parent, const QString& directory,
                           const QString& filter) override;
};

// The database page, laid out in DatabasePage.ui: the tables of the database
// file and the actions on them (drop, add into, move into, export, import,
// compact, open in the grid, execute SQL), the grid with its navigator.
class DatabasePage : public QWidget {
  Q_OBJECT

 public:
  // The actions of DBAction_ComboBox, by index.
  enum Action { kDrop, kAddInto, kMoveInto, kExport, kImport, kCompact, kOpenInGrid, kExecSql };

  DatabasePage(TOptions& options, TLanguage& language, MessageService& messages,
               MonitorAccess& monitor, QWidget* parent = nullptr);
  ~DatabasePage() override;

  // The page works on `db` once it is given; `errors` gets the details of
  // failures, `programDir` is where the file dialogs start.
  void SetDatabase(Connection* db, ErrorReporter* errors, QString programDir);
  void SetFileDialogs(TableFileDialogs* dialogs) { dialogs_ = dialogs; }

  // The action list in the language of the file; the first time it is
  // filled, "open in grid" is chosen, the one action that changes nothing.
  void Translate();
  // Both table lists from the database, each table shown with the name of its
  // interface; the chosen source and the typed destination stay. The program's
  // bookkeeping (the version table, the preferences tables, its own tables)
  // is not listed.
  void RefreshTableLists();
  // The table the source list and the destination box stand for.
  QString SourceTable() const;
  QString DestinationTable() const;

  void DoDBAction_ButtonClick();
  void DBAction_ComboBoxSelect();
  void Admin_Refresh_ButtonClick();

  TableEditModel* GridModel() const { return model_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool RunAction(int action, const QString& source, const QString& destination, QString& detail);
  // Asks before an action that removes stored days or rewrites the file:
  // the question names the table, its interface and how many days it holds.
  bool Confirmed(int action, const QString& source, const QString& destination);
  // "eth0 (table 000a)", or "table 000a" when no interface is known for it.
  QString TableCaption(const QString& table) const;
  void TranslateGridHeaders();
  void OpenInGrid(const QString& source);
  void ExecuteSql();
  void Navigate(int row);
  void NavigatorClick(int button);
  void ShowGridError();
  QString Text(const QString& section, const QString& key) const;

  std::unique_ptr<Ui::DatabasePage> ui_;
  TOptions& options_;
  TLanguage& language_;
  MessageService& messages_;
  MonitorAccess& monitor_;
  Connection* db_ = nullptr;
  ErrorReporter* errors_ = nullptr;
  QString programDir_;
  std::unique_ptr<QtTableFileDialogs> qtDialogs_;
  TableFileDialogs* dialogs_ = nullptr;
  TableEditModel* model_ = nullptr;
  bool busy_ = false;
  QHash<QString, QString> interfaceNames_;  // by table name
};
