/*
 * Exercises the INI helpers against real files in a per-test temporary directory. Each test seeds
 * bytes with WriteBytes, calls the free Ini* read, write, rename and erase functions or an
 * IniWriteBatch, and then checks either the returned values or the exact bytes from ReadBytes. The
 * byte comparisons fix how a rewrite keeps comments, stray lines, line endings and leading bytes
 * where they were. The failure tests check that a refused or failing write throws IniError, or
 * returns false, and leaves the original file as it was. Section and key names are matched without
 * regard to case throughout.
 */
#include "base/IniFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/OptionsTestSupport.h"

using namespace Qt::StringLiterals;

namespace {

// Gives each test its own QTemporaryDir, removed with the fixture, so files written by one test
// never reach another.
class IniFileTest : public testing::Test {
 protected:
  // Builds a path inside that directory; the default name is the file most tests share, and the
  // full-disk test relies on it being the only file there.
  QString Path(const QString& name = QStringLiteral("test.ini")) const {
    return dir_.filePath(name);
  }
  QTemporaryDir dir_;
};

// Comments, stray lines, duplicate sections and keys, odd spacing and case.
const QByteArray kCrafted =
    "key=before any section\n"
    "; a comment\n"
    "[Main]\n"
    "  Name  =  first value  \n"
    "a line without equals sign\n"
    "# another comment\n"
    "name=second value\n"
    "Count=12\n"
    "[Other]\n"
    "Name=other\n"
    "[MAIN]\n"
    "Extra=from the second occurrence\n"
    "Count=99\n";

// A lookup takes the first matching key across every block of a section, so NAME finds the spaced
// first entry with its padding trimmed, while Extra is found only in the second [MAIN] block.
TEST_F(IniFileTest, ReadsCraftedFile) {
  WriteBytes(Path(), kCrafted);
  const QString f = Path();
  EXPECT_EQ(IniReadString(u"main"_s, u"NAME"_s, u"-"_s, f), u"first value"_s);
  EXPECT_EQ(IniReadString(u"Main"_s, u"Extra"_s, u"-"_s, f), u"from the second occurrence"_s);
  EXPECT_EQ(IniReadInteger(u"Main"_s, u"Count"_s, 0, f), 12);
  EXPECT_EQ(IniReadString(u"Other"_s, u"name"_s, u"-"_s, f), u"other"_s);
  // Lines without '=' and comment lines never become keys, even when asked for by their whole
  // text.
  EXPECT_EQ(IniReadString(u"Main"_s, u"a line without equals sign"_s, u"-"_s, f), u"-"_s);
  EXPECT_EQ(IniReadString(u"Main"_s, u"; a comment"_s, u"-"_s, f), u"-"_s);
  // An empty section name does not reach the key written above the first header.
  EXPECT_EQ(IniReadString(QString(), u"key"_s, u"-"_s, f), u"-"_s);
  EXPECT_TRUE(IniSectionExists(u"main"_s, f));
  EXPECT_FALSE(IniSectionExists(u"Missing"_s, f));
  EXPECT_TRUE(IniValueExists(u"MAIN"_s, u"extra"_s, f));
  EXPECT_FALSE(IniValueExists(u"Other"_s, u"Extra"_s, f));
  // Each key is listed once, in first-seen order, so the later name and Count fold into their
  // earlier spellings, giving three entries from five key lines.
  EXPECT_EQ(IniReadSection(u"main"_s, f), (QStringList{u"Name"_s, u"Count"_s, u"Extra"_s}));
}

// count is rewritten at its first occurrence with the stored spelling Count kept, and Count=99
// stays. The new key goes after the last line of the first Main block, before [Other], and no
// other byte moves.
TEST_F(IniFileTest, RewriteKeepsUnrelatedLinesAndUpdatesFirstOccurrence) {
  WriteBytes(Path(), kCrafted);
  IniWriteString(u"main"_s, u"count"_s, u"13"_s, Path());
  IniWriteString(u"Main"_s, u"New"_s, u"added"_s, Path());
  EXPECT_EQ(ReadBytes(Path()), QByteArray("key=before any section\n"
                                          "; a comment\n"
                                          "[Main]\n"
                                          "  Name  =  first value  \n"
                                          "a line without equals sign\n"
                                          "# another comment\n"
                                          "name=second value\n"
                                          "Count=13\n"
                                          "New=added\n"
                                          "[Other]\n"
                                          "Name=other\n"
                                          "[MAIN]\n"
                                          "Extra=from the second occurrence\n"
                                          "Count=99\n"));
}

// Deleting a key removes it from every block, so neither Count=12 nor Count=99 is left while Name
// survives. Erasing drops every matching block with all its lines, including the comment and stray
// line inside it.
TEST_F(IniFileTest, EraseAndDeleteActOnEveryOccurrence) {
  WriteBytes(Path(), kCrafted);
  EXPECT_TRUE(IniDeleteKey(u"main"_s, u"count"_s, Path()));
  EXPECT_FALSE(IniValueExists(u"Main"_s, u"Count"_s, Path()));
  EXPECT_EQ(IniReadString(u"Main"_s, u"Name"_s, QString(), Path()), u"first value"_s);

  EXPECT_TRUE(IniEraseSection(u"MAIN"_s, Path()));
  EXPECT_EQ(ReadBytes(Path()), QByteArray("key=before any section\n"
                                          "; a comment\n"
                                          "[Other]\n"
                                          "Name=other\n"));
}

// Writing to a missing file creates it. A key for an existing section goes after that section's
// last line, and a new section is appended after one blank line.
TEST_F(IniFileTest, CreatesFileAndSectionsOnWrite) {
  IniWriteString(u"A"_s, u"x"_s, u"1"_s, Path());
  IniWriteString(u"B"_s, u"y"_s, u"two words"_s, Path());
  IniWriteString(u"A"_s, u"z"_s, u"3"_s, Path());
  EXPECT_EQ(ReadBytes(Path()), QByteArray("[A]\nx=1\nz=3\n\n[B]\ny=two words\n"));
}

// The file's own CR LF ending is reused for inserted lines, and the unterminated last line gets
// one before anything is appended.
TEST_F(IniFileTest, KeepsWindowsLineEndingsAndFinishesLastLine) {
  WriteBytes(Path(), "[A]\r\nx=1");
  IniWriteString(u"A"_s, u"y"_s, u"2"_s, Path());
  EXPECT_EQ(ReadBytes(Path()), QByteArray("[A]\r\nx=1\r\ny=2\r\n"));
}

// The bytes before the first header do not stop it from being found on read, and a rewrite keeps
// them at the start of the file.
TEST_F(IniFileTest, ByteOrderMarkDoesNotHideFirstSection) {
  WriteBytes(Path(), "\xEF\xBB\xBF[A]\nx=1\n");
  EXPECT_EQ(IniReadInteger(u"A"_s, u"x"_s, 0, Path()), 1);
  IniWriteString(u"A"_s, u"x"_s, u"2"_s, Path());
  EXPECT_EQ(ReadBytes(Path()), QByteArray("\xEF\xBB\xBF[A]\nx=2\n"));
}

// One stored text and the result IniReadInteger must give for it.
struct IntegerCase {
  const char* text;
  int expected;  // with default -1
};

// Adds a parameter to the temporary-directory fixture so each case writes its own one-key file.
class IniIntegerRead : public IniFileTest, public testing::WithParamInterface<IntegerCase> {};

// Padding and a leading sign are accepted. Trailing junk, empty text, decimals, hexadecimal and
// 99999999999, which is past the int maximum of 2147483647, all give the default -1 rather than a
// partial or wrapped value.
TEST_P(IniIntegerRead, AcceptsOnlyWholeDecimalNumbers) {
  WriteBytes(Path(), QByteArray("[S]\nk=") + GetParam().text + "\n");
  EXPECT_EQ(IniReadInteger(u"S"_s, u"k"_s, -1, Path()), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Values, IniIntegerRead,
                         testing::Values(IntegerCase{"12", 12}, IntegerCase{"  -7  ", -7},
                                         IntegerCase{"+3", 3}, IntegerCase{"0", 0},
                                         IntegerCase{"12abc", -1}, IntegerCase{"", -1},
                                         IntegerCase{"abc", -1}, IntegerCase{"1.5", -1},
                                         IntegerCase{"0x10", -1}, IntegerCase{"99999999999", -1}));

// Only integer text 0 reads as false; any other integer, negatives included, is true. Non-integer
// text gives the default, which is why word follows whichever default is passed. Writing false
// stores the text 0.
TEST_F(IniFileTest, BoolsAreIntegersAndNonZeroIsTrue) {
  WriteBytes(Path(), "[S]\none=1\nzero=0\ntwo=2\nminus=-1\nword=yes\n");
  const QString f = Path();
  EXPECT_TRUE(IniReadBool(u"S"_s, u"one"_s, false, f));
  EXPECT_FALSE(IniReadBool(u"S"_s, u"zero"_s, true, f));
  EXPECT_TRUE(IniReadBool(u"S"_s, u"two"_s, false, f));
  EXPECT_TRUE(IniReadBool(u"S"_s, u"minus"_s, false, f));
  EXPECT_TRUE(IniReadBool(u"S"_s, u"word"_s, true, f));
  EXPECT_FALSE(IniReadBool(u"S"_s, u"word"_s, false, f));
  EXPECT_TRUE(IniReadBool(u"S"_s, u"missing"_s, true, f));
  IniWriteBool(u"S"_s, u"two"_s, false, f);
  EXPECT_EQ(IniReadString(u"S"_s, u"two"_s, QString(), f), u"0"_s);
}

// The passed locale sets the decimal separator both ways. 45000,25 parses under German but gives
// the default under US, and 1.5 is written as 1,5 or 1.5. Explicit locales keep the result
// independent of the machine's settings.
TEST_F(IniFileTest, FloatsUseTheLocaleDecimalSeparator) {
  const QLocale german(QLocale::German, QLocale::Germany);
  const QLocale us(QLocale::English, QLocale::UnitedStates);
  WriteBytes(Path(), "[S]\ncomma=45000,25\npoint=45000.25\nbad=x1\n");
  const QString f = Path();
  EXPECT_DOUBLE_EQ(IniReadFloat(u"S"_s, u"comma"_s, -1, f, german), 45000.25);
  EXPECT_DOUBLE_EQ(IniReadFloat(u"S"_s, u"point"_s, -1, f, us), 45000.25);
  EXPECT_DOUBLE_EQ(IniReadFloat(u"S"_s, u"comma"_s, -1, f, us), -1);
  EXPECT_DOUBLE_EQ(IniReadFloat(u"S"_s, u"bad"_s, -1, f, german), -1);
  EXPECT_DOUBLE_EQ(IniReadFloat(u"S"_s, u"missing"_s, 7.5, f, german), 7.5);

  IniWriteFloat(u"S"_s, u"w"_s, 1.5, f, german);
  EXPECT_EQ(IniReadString(u"S"_s, u"w"_s, QString(), f), u"1,5"_s);
  IniWriteFloat(u"S"_s, u"w"_s, 1.5, f, us);
  EXPECT_EQ(IniReadString(u"S"_s, u"w"_s, QString(), f), u"1.5"_s);
}

// Text lists survive a write and read unchanged, including an empty item, a non-ASCII letter and a
// no-break space. The byte overload keeps bytes that are not valid text exactly.
TEST_F(IniFileTest, StringListsRoundTripThroughTheFile) {
  const QStringList items{u"DSL 16000"_s, QString(), u"\u00fcber"_s, u"a\u00a0b"_s};
  IniWriteStrings(u"S"_s, u"list"_s, items, Path());
  QStringList read;
  EXPECT_TRUE(IniReadStrings(u"s"_s, u"LIST"_s, read, Path()));
  EXPECT_EQ(read, items);

  QList<QByteArray> bytes{QByteArray("x\xFEy"), QByteArray("q\xFF")};
  IniWriteStrings(u"S"_s, u"raw"_s, bytes, Path());
  QList<QByteArray> readBytes;
  EXPECT_TRUE(IniReadStrings(u"S"_s, u"raw"_s, readBytes, Path()));
  EXPECT_EQ(readBytes, bytes);
}

// A missing key returns false and replaces the old contents with the single item Error!. An empty
// value is an empty list, not one empty item, even though an empty item inside a longer list
// round-trips.
TEST_F(IniFileTest, MissingListIsErrorAndEmptyListIsEmpty) {
  WriteBytes(Path(), "[S]\nempty=\n");
  QStringList list{u"old"_s};
  EXPECT_FALSE(IniReadStrings(u"S"_s, u"missing"_s, list, Path()));
  EXPECT_EQ(list, QStringList{u"Error!"_s});
  EXPECT_TRUE(IniReadStrings(u"S"_s, u"empty"_s, list, Path()));
  EXPECT_TRUE(list.isEmpty());
}

// A line break in a value, '=' in a key, a key starting with ';' and ']' in a section name would
// each change how the file parses. Every such write throws, and the byte check shows none was
// partly applied.
TEST_F(IniFileTest, StructureBreakingInputIsRefusedAndFileKept) {
  const QByteArray original = "[S]\nk=v\n";
  WriteBytes(Path(), original);
  const QString f = Path();
  EXPECT_THROW(IniWriteString(u"S"_s, u"k"_s, u"two\nlines"_s, f), IniError);
  EXPECT_THROW(IniWriteString(u"S"_s, u"a=b"_s, u"v"_s, f), IniError);
  EXPECT_THROW(IniWriteString(u"S"_s, u";k"_s, u"v"_s, f), IniError);
  EXPECT_THROW(IniWriteString(u"S]x"_s, u"k"_s, u"v"_s, f), IniError);
  EXPECT_THROW(IniWriteStrings(u"S"_s, u"k"_s, QStringList{u"a\r\nb"_s}, f), IniError);
  EXPECT_EQ(ReadBytes(f), original);
}

// Without a file, reads give defaults and empty results. Erase and delete report success because
// nothing is left to remove, while renames report false because there is nothing to move. None of
// these calls creates the file.
TEST_F(IniFileTest, MissingFileGivesDefaultsAndIsNotCreatedByNoOps) {
  const QString f = Path(u"missing.ini"_s);
  EXPECT_EQ(IniReadString(u"S"_s, u"k"_s, u"def"_s, f), u"def"_s);
  EXPECT_EQ(IniReadInteger(u"S"_s, u"k"_s, 4, f), 4);
  EXPECT_FALSE(IniSectionExists(u"S"_s, f));
  EXPECT_TRUE(IniReadSection(u"S"_s, f).isEmpty());
  EXPECT_TRUE(IniEraseSection(u"S"_s, f));
  EXPECT_TRUE(IniDeleteKey(u"S"_s, u"k"_s, f));
  EXPECT_FALSE(IniRenameKey(u"S"_s, u"T"_s, u"k"_s, u"k"_s, f));
  EXPECT_FALSE(IniRenameSection(u"S"_s, u"T"_s, f));
  EXPECT_FALSE(QFile::exists(f));
}

// A directory at the path reads like an absent file, but every call that would rewrite it throws
// or returns false, and the directory stays.
TEST_F(IniFileTest, DirectoryInPlaceOfFileReadsDefaultsAndRefusesWrites) {
  const QString f = Path(u"adir.ini"_s);
  ASSERT_TRUE(QDir().mkpath(f));
  EXPECT_EQ(IniReadString(u"S"_s, u"k"_s, u"def"_s, f), u"def"_s);
  EXPECT_THROW(IniWriteString(u"S"_s, u"k"_s, u"v"_s, f), IniError);
  EXPECT_FALSE(IniEraseSection(u"S"_s, f));
  EXPECT_FALSE(IniDeleteKey(u"S"_s, u"k"_s, f));
  EXPECT_TRUE(QFileInfo(f).isDir());
}

// Writes do not create missing parent directories; the failure surfaces as IniError.
TEST_F(IniFileTest, MissingDirectoryMakesWriteFail) {
  EXPECT_THROW(IniWriteString(u"S"_s, u"k"_s, u"v"_s, Path(u"no/such/dir.ini"_s)), IniError);
}

// With write-only permission the read falls back to the default. The write must throw rather than
// rebuild the file from nothing, which would lose other=keep. Read permission is restored before
// ReadBytes opens the file.
TEST_F(IniFileTest, UnreadableFileIsNotOverwritten) {
  if (RunningAsRoot()) GTEST_SKIP() << "permission bits do not restrict root";
  const QByteArray original = "[S]\nk=v\nother=keep\n";
  WriteBytes(Path(), original);
  QFile::setPermissions(Path(), QFile::WriteOwner);
  EXPECT_EQ(IniReadString(u"S"_s, u"k"_s, u"def"_s, Path()), u"def"_s);
  EXPECT_THROW(IniWriteString(u"S"_s, u"k"_s, u"new"_s, Path()), IniError);
  QFile::setPermissions(Path(), QFile::ReadOwner | QFile::WriteOwner);
  EXPECT_EQ(ReadBytes(Path()), original);
}

// The exception is caught rather than checked with EXPECT_THROW, so the directory's write
// permission comes back before any check runs and the temporary directory can still be removed.
TEST_F(IniFileTest, UnwritableDirectoryLeavesFileUnchanged) {
  if (RunningAsRoot()) GTEST_SKIP() << "permission bits do not restrict root";
  const QByteArray original = "[S]\nk=v\n";
  WriteBytes(Path(), original);
  QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::ExeOwner);
  bool threw = false;
  try {
    IniWriteString(u"S"_s, u"k"_s, u"new"_s, Path());
  } catch (const IniError&) {
    threw = true;
  }
  QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_TRUE(threw);
  EXPECT_EQ(ReadBytes(Path()), original);
}

// The FileSizeLimit object is built with 64, well under the 207-byte original, and is scoped to
// the write so its effect ends before the checks. The file list shows that nothing besides
// test.ini is left behind.
TEST_F(IniFileTest, FullDiskLeavesFileUnchanged) {
  const QByteArray original = "[S]\nk=" + QByteArray(200, 'v') + "\n";
  WriteBytes(Path(), original);
  bool threw = false;
  {
    FileSizeLimit limit(64);
    try {
      IniWriteString(u"S"_s, u"k2"_s, u"more"_s, Path());
    } catch (const IniError&) {
      threw = true;
    }
  }
  EXPECT_TRUE(threw);
  EXPECT_EQ(ReadBytes(Path()), original);
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{u"test.ini"_s});
}

// The source section and key are matched without case, and the key lands in a section that did not
// exist. Read back as a byte list under the new name, the stored value gives a, b and c.
TEST_F(IniFileTest, RenameKeyMovesTheStoredBytes) {
  WriteBytes(Path(),
             "[Old]\nlist=a\xFE"
             "b c\nkeep=1\n");
  const QString f = Path();
  EXPECT_TRUE(IniRenameKey(u"old"_s, u"New"_s, u"LIST"_s, u"items"_s, f));
  EXPECT_FALSE(IniValueExists(u"Old"_s, u"list"_s, f));
  QList<QByteArray> items;
  EXPECT_TRUE(IniReadStrings(u"New"_s, u"items"_s, items, f));
  EXPECT_EQ(items, (QList<QByteArray>{"a", "b", "c"}));

  // An empty target section keeps the key in its own section.
  EXPECT_TRUE(IniRenameKey(u"Old"_s, QString(), u"keep"_s, u"kept"_s, f));
  EXPECT_EQ(IniReadInteger(u"Old"_s, u"kept"_s, 0, f), 1);
  // keep was already renamed, so renaming it again reports false.
  EXPECT_FALSE(IniRenameKey(u"Old"_s, QString(), u"keep"_s, u"again"_s, f));
}

// An empty target, or one that differs only in case, names the source itself. Each of these
// renames reports true and leaves k=v readable.
TEST_F(IniFileTest, RenameOntoItselfKeepsTheValue) {
  WriteBytes(Path(), "[A]\nk=v\n");
  EXPECT_TRUE(IniRenameKey(u"A"_s, QString(), u"k"_s, QString(), Path()));
  EXPECT_TRUE(IniRenameKey(u"A"_s, u"a"_s, u"k"_s, u"K"_s, Path()));
  EXPECT_TRUE(IniRenameSection(u"A"_s, u"a"_s, Path()));
  EXPECT_TRUE(IniRenameSection(u"A"_s, QString(), Path()));
  EXPECT_EQ(IniReadString(u"A"_s, u"k"_s, QString(), Path()), u"v"_s);
}

// Every block of the source, whatever its case, moves into the target. Keys new to the target
// follow its own keys in source order, x then w, and a key the target already holds takes the
// source's value, so y becomes 2. A second rename fails because no source is left.
TEST_F(IniFileTest, RenameSectionMergesIntoTarget) {
  WriteBytes(Path(), "[Old]\nx=1\ny=2\n[New]\ny=old target\nz=3\n[old]\nw=4\n");
  const QString f = Path();
  EXPECT_TRUE(IniRenameSection(u"OLD"_s, u"New"_s, f));
  EXPECT_FALSE(IniSectionExists(u"Old"_s, f));
  EXPECT_EQ(IniReadSection(u"New"_s, f), (QStringList{u"y"_s, u"z"_s, u"x"_s, u"w"_s}));
  EXPECT_EQ(IniReadString(u"New"_s, u"y"_s, QString(), f), u"2"_s);
  EXPECT_EQ(IniReadInteger(u"New"_s, u"w"_s, 0, f), 4);
  EXPECT_FALSE(IniRenameSection(u"Old"_s, u"New"_s, f));
}

}  // namespace

namespace {

// A batch collects writes of every type and Commit applies them in one rewrite. The result must
// match, byte for byte, the same calls made one at a time, including the new section and the kept
// comment line.
TEST_F(IniFileTest, ABatchWritesWhatSingleWritesWouldInOneRewrite) {
  const QByteArray start = "; kept\n[A]\nx=old\n";
  WriteBytes(Path(u"single.ini"_s), start);
  WriteBytes(Path(u"batch.ini"_s), start);
  IniWriteString(u"A"_s, u"x"_s, u"new"_s, Path(u"single.ini"_s));
  IniWriteInteger(u"B"_s, u"n"_s, -3, Path(u"single.ini"_s));
  IniWriteBool(u"B"_s, u"b"_s, true, Path(u"single.ini"_s));
  IniWriteFloat(u"B"_s, u"f"_s, 0.875, Path(u"single.ini"_s), QLocale::c());
  IniWriteStrings(u"B"_s, u"l"_s, QStringList{u"1"_s, u"a b"_s}, Path(u"single.ini"_s));
  IniWriteBatch batch;
  batch.WriteString(u"A"_s, u"x"_s, u"new"_s);
  batch.WriteInteger(u"B"_s, u"n"_s, -3);
  batch.WriteBool(u"B"_s, u"b"_s, true);
  batch.WriteFloat(u"B"_s, u"f"_s, 0.875, QLocale::c());
  batch.WriteStrings(u"B"_s, u"l"_s, QStringList{u"1"_s, u"a b"_s});
  batch.Commit(Path(u"batch.ini"_s));
  EXPECT_EQ(ReadBytes(Path(u"batch.ini"_s)), ReadBytes(Path(u"single.ini"_s)));
}

// Commit refuses the whole batch when any value is bad, so the valid x=2 is not stored either.
TEST_F(IniFileTest, ABatchWithABadValueWritesNothing) {
  WriteBytes(Path(), "[A]\nx=1\n");
  IniWriteBatch batch;
  batch.WriteInteger(u"A"_s, u"x"_s, 2);
  batch.WriteString(u"A"_s, u"y"_s, u"two\nlines"_s);
  EXPECT_THROW(batch.Commit(Path()), IniError);
  EXPECT_EQ(ReadBytes(Path()), QByteArray("[A]\nx=1\n"));
}

}  // namespace
