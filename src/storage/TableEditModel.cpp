/*
 * Qt table model over one database table. All rows are read with the rowid as result column 0, so
 * model column c is result column c + 1. Typed text for the current row waits in edits_ until Post
 * converts it and runs an INSERT or an UPDATE by rowid, then reads the whole table again. Cancel
 * drops the pending text and removes a new row that was never posted. Views see pending text
 * through data, and the edited row carries "*" in the vertical header.
 */
#include "storage/TableEditModel.h"

#include <QLocale>

#include "base/FloatFormat.h"

using namespace Qt::StringLiterals;
using jet::SqlValue;

namespace {

// The alias under which the rowid comes back as result column 0.
constexpr char kRowId[] = "quorvel_rowid";

}  // namespace

TableEditModel::TableEditModel(Connection& conn, QObject* parent)
    : QAbstractTableModel(parent), conn_(conn) {}

void TableEditModel::Open(const QString& table) {
  beginResetModel();
  table_ = table;
  editRow_ = -1;
  inserting_ = false;
  edits_.clear();
  const bool read = Read();
  // A failed read clears table_ so that IsOpen is false when the reset ends; the throw comes after
  // endResetModel, which keeps the reset paired.
  if (!read) table_.clear();
  endResetModel();
  if (!read) throw DbError(lastError_);
}

void TableEditModel::Close() {
  beginResetModel();
  table_.clear();
  rows_ = {};
  editRow_ = -1;
  inserting_ = false;
  edits_.clear();
  endResetModel();
}

bool TableEditModel::Read() {
  try {
    // The rowid is selected first, so index 0 of every row is the key that Post and Delete use.
    rows_ = conn_.Select(u"SELECT rowid AS "_s + QString::fromLatin1(kRowId) + u", * FROM "_s +
                         jet::QuoteIdentifier(table_));
    return true;
  } catch (const DbError& e) {
    lastError_ = e.message();
    rows_ = {};
    return false;
  }
}

bool TableEditModel::Refresh() {
  if (!IsOpen()) return false;
  beginResetModel();
  editRow_ = -1;
  inserting_ = false;
  edits_.clear();
  const bool read = Read();
  endResetModel();
  return read;
}

int TableEditModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.rows.size());
}

int TableEditModel::columnCount(const QModelIndex& parent) const {
  // The hidden rowid is not counted; an unread table has no names and gives 0.
  return parent.isValid() || rows_.names.isEmpty() ? 0 : int(rows_.names.size()) - 1;
}

QString TableEditModel::Shown(int row, int column) const {
  // A pending edit of the edited row is shown instead of the stored value.
  if (row == editRow_) {
    if (auto it = edits_.constFind(column); it != edits_.constEnd()) return *it;
  }
  const SqlValue& v = rows_.rows[row][column + 1];
  switch (v.type) {
    case SqlValue::Type::Null:
      return {};
    case SqlValue::Type::Integer:
      return QString::number(v.integer);
    case SqlValue::Type::Real:
      return FloatToStrShortest(static_cast<long double>(v.real), QLocale());
    case SqlValue::Type::Text:
      break;
  }
  TDateTime date = 0;
  // A date column holds ISO text, which is shown in the locale's form; text that does not parse is
  // shown as it is.
  if (rows_.kinds[column + 1] == jet::ColumnKind::Date && jet::ParseIsoDate(v.text, date))
    return FormatDateTime(u"c"_s, date, QLocale());
  return v.text;
}

QVariant TableEditModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
  if (role == Qt::DisplayRole || role == Qt::EditRole) return Shown(index.row(), index.column());
  return {};
}

bool TableEditModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Edit first posts a pending edit of another row, so the value is refused when that post fails.
  if (role != Qt::EditRole || !index.isValid() || !Edit(index.row())) return false;
  edits_.insert(index.column(), value.toString());
  Q_EMIT dataChanged(index, index);
  return true;
}

QVariant TableEditModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section == editRow_ ? u"*"_s : QString();
  if (section < 0 || section >= columnCount()) return {};
  const QString& name = rows_.names[section + 1];
  // Captions are looked up by the lower-case name, and the name itself is the fallback.
  return captions_.value(name.toLower(), name);
}

void TableEditModel::SetColumnCaptions(QHash<QString, QString> captions) {
  captions_ = std::move(captions);
  if (columnCount() > 0) Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

Qt::ItemFlags TableEditModel::flags(const QModelIndex& index) const {
  return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

bool TableEditModel::Edit(int row) {
  if (row < 0 || row >= rowCount()) return false;
  if (editRow_ == row) return true;
  // When the post fails, the old row stays under edit and the move is refused.
  if (editRow_ >= 0 && !Post()) return false;
  editRow_ = row;
  Q_EMIT headerDataChanged(Qt::Vertical, row, row);
  return true;
}

int TableEditModel::Insert() {
  if (!IsOpen() || (editRow_ >= 0 && !Post())) return -1;
  const int row = rowCount();
  beginInsertRows({}, row, row);
  // Every value is null, one for each result column including the rowid, so the new row shows
  // empty.
  rows_.rows.append(QList<SqlValue>(rows_.names.size()));
  endInsertRows();
  editRow_ = row;
  inserting_ = true;
  return row;
}

bool TableEditModel::Post() {
  if (editRow_ < 0) return true;
  lastError_.clear();
  Params params;
  QStringList columns, marks, sets;
  for (auto it = edits_.constBegin(); it != edits_.constEnd(); ++it) {
    // Each edit key is a model column, and the parameter mark follows the result column, so model
    // column 2 binds as :p3.
    const int column = it.key() + 1;
    const QString name = rows_.names[column];
    SqlValue value;
    // A conversion failure returns before any SQL runs, and the edit is kept for correction.
    if (!jet::ConvertText(*it, rows_.kinds[column], QLocale(), value)) {
      lastError_ = u"'%1' does not fit column %2"_s.arg(*it, name);
      return false;
    }
    const QString mark = u"p"_s + QString::number(column);
    params.insert(mark, value);
    columns.append(jet::QuoteIdentifier(name));
    marks.append(u':' + mark);
    sets.append(jet::QuoteIdentifier(name) + u" = :"_s + mark);
  }
  const QString table = jet::QuoteIdentifier(table_);
  try {
    if (inserting_) {
      const QString sql =
          columns.isEmpty() ? u"INSERT INTO "_s + table + u" DEFAULT VALUES"_s
                            : QString(u"INSERT INTO "_s + table + u" ("_s + columns.join(u", "_s) +
                                      u") VALUES ("_s + marks.join(u", "_s) + u')');
      conn_.Execute(sql, params);
    } else if (!sets.isEmpty()) {
      params.insert(u"quorvel_rowid"_s, rows_.rows[editRow_][0]);
      conn_.Execute(u"UPDATE "_s + table + u" SET "_s + sets.join(u", "_s) +
                        u" WHERE rowid = :quorvel_rowid"_s,
                    params);
    }
  } catch (const DbError& e) {
    lastError_ = e.message();
    return false;
  }
  // The rows as the engine now has them (new rowid, converted values).
  Refresh();
  return true;
}

void TableEditModel::Cancel() {
  if (editRow_ < 0) return;
  const int row = editRow_;
  editRow_ = -1;
  edits_.clear();
  // A new row exists only in the model, so it is simply removed.
  if (inserting_) {
    inserting_ = false;
    beginRemoveRows({}, row, row);
    rows_.rows.removeAt(row);
    endRemoveRows();
    return;
  }
  // The stored values are shown again, and the "*" leaves the header.
  Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
  Q_EMIT headerDataChanged(Qt::Vertical, row, row);
}

bool TableEditModel::Delete(int row) {
  if (row < 0 || row >= rowCount()) return false;
  // A new row that was never posted has no rowid, so cancelling it is its deletion.
  if (row == editRow_ && inserting_) {
    Cancel();
    return true;
  }
  lastError_.clear();
  try {
    conn_.Execute(
        u"DELETE FROM "_s + jet::QuoteIdentifier(table_) + u" WHERE rowid = :quorvel_rowid"_s,
        {{u"quorvel_rowid"_s, rows_.rows[row][0]}});
  } catch (const DbError& e) {
    lastError_ = e.message();
    return false;
  }
  // Refresh also drops a pending edit of any other row.
  return Refresh();
}
