#pragma once

#include <QString>
#include <QStringList>

#include "base/DateTime.h"

// The items of the URL file: separated by commas or white space; an item may
// be enclosed in double quotes (and then hold either). Empty items between two
// commas count.
QStringList SplitUrlFile(const QString& text);

// The extension the patch file takes from the patch URL: "." and the letters
// and digits after the last "." of the URL's path, or "" when what follows the
// last "." is anything else. The patch file can thus never leave the program
// directory nor carry characters a command line would read.
QString PatchExtension(const QString& patchUrl);
QString PatchFileName(const QString& patchUrl);  // "quorvel_patch" + extension

// A SHA-256 in 64 hexadecimal digits, as the URL file's second item may hold.
bool IsSha256Hex(const QString& text);

// The backup of the executable and the database before an update: each file is
// copied into `folder` (created with its parents) as `stamp` + "_" + its name,
// replacing an older copy. `stamp` is "dd.mm.yyyy_hhmmss" of `now`. Files
// also named in `databases` are copied through the database engine, so the
// copy holds what is still in the open database's write-ahead log. False with
// *error set when a copy fails; what was copied stays.
QString BackupStamp(TDateTime now);
bool BackupFiles(const QString& folder, const QString& stamp, const QStringList& files,
                 QString* error, const QStringList& databases = {});
