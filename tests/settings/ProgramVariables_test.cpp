/*
 * Tests that MissingProgramVariables names what a variables file lacks: each missing key, or the
 * file name itself when there is no file. It also tests that MissingVariablesMessage turns such a
 * list into the text shown to the user. Each case gets its own temporary directory, so a file
 * written by one case cannot leak into the no-file case.
 */
#include "settings/ProgramVariables.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "support/ProgramFiles.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(ProgramVariables, NamesWhatIsMissing) {
  struct Case {
    const char* name;
    QByteArray content;  // empty: no file at all
    QStringList missing;
  };
  // The full fixture is cut just before "Database=". The case below expects this to drop Database
  // and CacheDateiname.
  const QByteArray full = qvtest::VariablesConf();
  QByteArray truncated = full.left(full.indexOf("Database="));
  QByteArray emptyValue = full;
  // A key that is present with an empty value counts as missing, just as an absent key does.
  emptyValue.replace("tablenamepreferences=_prefs", "tablenamepreferences=");
  const Case cases[] = {
      {"complete", full, {}},
      {"no file", {}, {u"variables.conf"_s}},
      {"cut short", truncated, {u"Database"_s, u"CacheDateiname"_s}},
      {"empty value", emptyValue, {u"tablenamepreferences"_s}},
      {"other section",
       "[Other]\nDatabase=traffic.db\n",
       {u"Ini_General"_s, u"Ini_Window"_s, u"Ini_Reports"_s, u"Ini_Tweaks"_s, u"Ini_TCPServer"_s,
        u"Ini_CertainCases"_s, u"tablenamepreferences"_s, u"Database"_s, u"CacheDateiname"_s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"variables.conf"_s);
    // Empty content stands for no file at all, so nothing is written for that case.
    if (!c.content.isEmpty()) {
      ASSERT_TRUE(WriteBytes(path, c.content));
    }
    EXPECT_EQ(MissingProgramVariables(path), c.missing);
  }
}

TEST(ProgramVariables, MessageSaysWhichFileAndKeys) {
  EXPECT_EQ(
      MissingVariablesMessage(u"/opt/q/variables.conf"_s, {u"Database"_s, u"CacheDateiname"_s}),
      u"The installation is incomplete: /opt/q/variables.conf lacks the key(s) Database, "
      u"CacheDateiname in section [Variablen]. Quorvel ends without changing anything; please "
      u"reinstall it."_s);
  // When the list is only the file name, the message says the file is missing or cannot be read,
  // instead of listing keys.
  EXPECT_TRUE(MissingVariablesMessage(u"/opt/q/variables.conf"_s, {u"variables.conf"_s})
                  .contains(u"/opt/q/variables.conf is missing or cannot be read"_s));
}

}  // namespace
