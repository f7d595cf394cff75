#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QString>

#include "storage/Connection.h"

// One table of the database for a grid: browses its rows and edits them in
// place, as a data set does. Typed values are kept as an edit of the current
// row until Post writes them (or Cancel drops them); a failed post keeps the
// edit and leaves the engine's message in LastError(). Moving the edit to
// another row posts the pending one first. Rows are told apart by SQLite's
// rowid, which the grid does not show.
class TableEditModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TableEditModel(Connection& conn, QObject* parent = nullptr);

  // Reads the table; DbError when it cannot be read (the model is then empty).
  void Open(const QString& table);
  void Close();
  bool IsOpen() const { return !table_.isEmpty(); }
  const QString& Table() const { return table_; }
  // Reads the rows again; a pending edit is dropped. False on failure.
  bool Refresh();

  // Row under edit (-1: none) and whether it is a new one.
  int EditRow() const { return editRow_; }
  bool Inserting() const { return inserting_; }
  bool Modified() const { return editRow_ >= 0; }
  const QString& LastError() const { return lastError_; }

  // Starts editing `row` (posting an edit of another row first).
  bool Edit(int row);
  // Appends an empty row under edit; returns its row, -1 on failure.
  int Insert();
  bool Post();
  void Cancel();
  bool Delete(int row);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // Headers shown instead of column names, by column name in lower case; a
  // column without one shows its name.
  void SetColumnCaptions(QHash<QString, QString> captions);
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  QString Shown(int row, int column) const;
  bool Read();

  Connection& conn_;
  QString table_;
  ResultSet rows_;  // column 0 is the rowid
  int editRow_ = -1;
  bool inserting_ = false;
  QHash<int, QString> edits_;  // by model column
  QString lastError_;
  QHash<QString, QString> captions_;
};
