#pragma once

#include <QString>

// Writes a consistent copy of the SQLite database at `source` to `target`
// through SQLite's online backup, so commits still in the write-ahead log are
// part of it, even while another connection has the database open. The copy
// is written beside `target` and renamed over it once complete and synced; on
// any failure `target` is left as it was and *error says why.
bool BackupDatabase(const QString& source, const QString& target, QString* error = nullptr);
