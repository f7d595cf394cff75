/*
 * Pins the helpers under the update: splitting the URL file into items, naming the patch file
 * after the URL's extension, recognising a SHA-256 checksum, and copying files into a backup
 * folder under a time stamp.
 */
#include "update/UpdateFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/OptionsTestSupport.h"
#include "support/QStringStream.h"
#include "support/QtPrinters.h"

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(UrlFile, ItemsSplitAtCommasAndBlanksAndQuotesKeepThemTogether) {
  struct Case {
    QString text;
    QStringList items;
  };
  // A single trailing comma adds no item, but "-,," yields an empty item between its two commas;
  // blanks alone give no item.
  const Case cases[] = {
      {u"http://h/p.7z,abc"_s, {u"http://h/p.7z"_s, u"abc"_s}},
      {u"http://h/p.7z abc\r\n"_s, {u"http://h/p.7z"_s, u"abc"_s}},
      {u"\"http://h/a b.7z\" \"x,y\""_s, {u"http://h/a b.7z"_s, u"x,y"_s}},
      {u"-,\n"_s, {u"-"_s}},
      {u"-,,"_s, {u"-"_s, QString()}},
      {u"  "_s, {}},
      {QString(), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitUrlFile(c.text), c.items) << c.text;
}

TEST(PatchFile, ExtensionIsOnlyPlainLettersAndDigitsOfThePath) {
  struct Case {
    QString url;
    QString name;
  };
  // The extension is the last dot part of the URL path with the query ignored, kept only if made
  // of letters and digits; any other character, nothing after the dot, or a dot only in a folder
  // name gives the bare name.
  const Case cases[] = {
      {u"https://h/update/quorvel-3.1.7z"_s, u"quorvel_patch.7z"_s},
      {u"https://h/p.tar.gz"_s, u"quorvel_patch.gz"_s},
      {u"https://h/p.7z?mirror=2.zip"_s, u"quorvel_patch.7z"_s},
      {u"https://h/p"_s, u"quorvel_patch"_s},
      {u"https://h/p."_s, u"quorvel_patch"_s},
      {u"https://h/dir.v2/patch"_s, u"quorvel_patch"_s},
      {u"https://h/p.7z;rm%20-rf"_s, u"quorvel_patch"_s},
      {u"https://h/p.7z%2F..%2F..%2Fx"_s, u"quorvel_patch"_s},
      {u"https://h/p.$(id)"_s, u"quorvel_patch"_s},
  };
  for (const Case& c : cases) EXPECT_EQ(PatchFileName(c.url), c.name) << c.url;
}

// Exactly 64 characters, each a digit or a to f in either case.
TEST(PatchFile, Sha256IsSixtyFourHexDigits) {
  EXPECT_TRUE(IsSha256Hex(QString(64, u'a')));
  EXPECT_TRUE(IsSha256Hex(QString(32, u'F') + QString(32, u'0')));
  EXPECT_FALSE(IsSha256Hex(QString(63, u'a')));
  EXPECT_FALSE(IsSha256Hex(QString(63, u'a') + u'g'));
  EXPECT_FALSE(IsSha256Hex(u"-"_s));
}

TEST(Backup, CopiesAreNamedWithTheTimeStampAndReplaceOlderOnes) {
  QTemporaryDir dir;
  WriteBytes(dir.filePath(u"quorvel"_s), "program");
  WriteBytes(dir.filePath(u"traffic.db"_s), "database");
  // 15 * 3600 + 44 * 60 = 56640 seconds, 0.6556 of a day, which the stamp shows as 154400 after
  // the day, month and year.
  const QString stamp = BackupStamp(EncodeDate(2026, 12, 9) + (15 * 3600 + 44 * 60) / 86400.0);
  EXPECT_EQ(stamp, u"09.12.2026_154400"_s);
  const QString folder = dir.filePath(u"_backup/deeper"_s);
  WriteBytes(dir.filePath(u"_backup.txt"_s), "");
  QDir().mkpath(folder);
  // A copy from an earlier run under the same stamp must be overwritten.
  WriteBytes(QDir(folder).filePath(stamp + u"_traffic.db"_s), "old");
  QString error;
  ASSERT_TRUE(BackupFiles(folder, stamp,
                          {dir.filePath(u"quorvel"_s), dir.filePath(u"traffic.db"_s)}, &error))
      << error;
  EXPECT_EQ(ReadBytes(QDir(folder).filePath(u"09.12.2026_154400_quorvel"_s)), "program");
  EXPECT_EQ(ReadBytes(QDir(folder).filePath(u"09.12.2026_154400_traffic.db"_s)), "database");

  // A missing source fails with its name.
  EXPECT_FALSE(BackupFiles(folder, stamp, {dir.filePath(u"gone.db"_s)}, &error));
  EXPECT_TRUE(error.contains(u"gone.db"_s)) << error;
  // A folder that cannot be made (a file is in the way) fails too.
  EXPECT_FALSE(
      BackupFiles(dir.filePath(u"_backup.txt/x"_s), stamp, {dir.filePath(u"quorvel"_s)}, &error));
}

}  // namespace
