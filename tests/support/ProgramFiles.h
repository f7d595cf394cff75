#pragma once

// Files a program directory needs for tests that run the counting side:
// the variables file with the names the program's own one uses.

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include "base/ProgramLocation.h"
#include "support/TestFiles.h"

namespace qvtest {

// A program in `dir` whose options stay in that directory (no per-user folder).
inline ProgramLocation ProgramLocationIn(const QString& dir) {
  ProgramLocation location;
  location.programDir = dir;
  location.executableName = QStringLiteral("quorvel");
  location.appDataRoot = [] { return QString(); };
  return location;
}

// The variables file with the shipped section names and file names; `extraLines`
// ("key=value\n" each) are appended to its section.
inline QByteArray VariablesConf(const QByteArray& extraLines = {}) {
  return "[Variablen]\nIni_General=General\nIni_Window=Window\nIni_Reports=Reports\n"
         "Ini_Tweaks=Tweaks\nIni_TCPServer=TCPServer\nIni_CertainCases=CertainCases\n"
         "tablenamepreferences=_prefs\nDatabase=traffic.db\n"
         "CacheDateiname=traffic.cache\n" +
         extraLines;
}

inline bool WriteVariables(const QDir& dir, const QByteArray& extraLines = {}) {
  return WriteBytes(dir.filePath(QStringLiteral("variables.conf")), VariablesConf(extraLines));
}

inline bool WriteVariablesAndOptions(const QDir& dir, const QByteArray& options) {
  return WriteVariables(dir) && WriteBytes(dir.filePath(QStringLiteral("quorvel.ini")), options);
}

// The shipped data (language files, help) of the source tree, else of the
// build's bin folder.
inline QString ShippedDataDir() {
  const QString source = QDir::cleanPath(QStringLiteral(QUORVEL_SOURCE_DIR "/data"));
  if (QFileInfo::exists(QDir(source).filePath(QStringLiteral("english.lan")))) return source;
  return QStringLiteral(QUORVEL_BIN_DIR);
}

}  // namespace qvtest
