/*
 * Checks the installation's variables file for the names the program needs and words the message
 * shown when any are absent. The message function tells an unreadable file from missing keys by
 * the one-item list holding the file's name that MissingProgramVariables returns for it.
 */
#include "settings/ProgramVariables.h"

#include <QFileInfo>

#include "base/IniFile.h"

using namespace Qt::Literals::StringLiterals;

QStringList MissingProgramVariables(const QString& variablesFile) {
  const QFileInfo info(variablesFile);
  if (!info.isFile() || !info.isReadable()) return {info.fileName()};
  // The error file's name has a default that works; these do not.
  static const char* const kRequired[] = {
      "Ini_General",      "Ini_Window",           "Ini_Reports", "Ini_Tweaks",    "Ini_TCPServer",
      "Ini_CertainCases", "tablenamepreferences", "Database",    "CacheDateiname"};
  QStringList missing;
  for (const char* key : kRequired) {
    const QString name = QString::fromLatin1(key);
    // A key that is absent, or present with only blanks, reads as the empty default and counts as
    // missing.
    if (IniReadString(u"Variablen"_s, name, QString(), variablesFile).trimmed().isEmpty())
      missing << name;
  }
  return missing;
}

QString MissingVariablesMessage(const QString& variablesFile, const QStringList& missing) {
  const QString what =
      missing == QStringList{QFileInfo(variablesFile).fileName()}
          ? u"is missing or cannot be read"_s
          : u"lacks the key(s) "_s + missing.join(u", "_s) + u" in section [Variablen]"_s;
  return u"The installation is incomplete: "_s + variablesFile + u' ' + what +
         u". Quorvel ends without changing anything; please reinstall it."_s;
}
