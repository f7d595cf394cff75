#include "settings/OptionsFileCheck.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "support/TestFiles.h"

using namespace Qt::Literals::StringLiterals;
using Problem = OptionsFileCheck::Problem;

namespace {

TEST(OptionsFileCheck, TellsAFileOfOptionsFromOneThatIsNone) {
  struct Case {
    const char* name;
    QByteArray bytes;
    Problem problem;
  };
  // The zero-bytes case passes an explicit length of 12, since a plain literal would end at the
  // first NUL and those bytes would never reach the file.
  const Case cases[] = {
      {"options", "[General]\nnicengineintervall=5\n", Problem::None},
      {"empty", "", Problem::None},
      {"blank lines", "\n  \n", Problem::None},
      {"comment before a section", "; mine\n[General]\n", Problem::None},
      {"string list separators",
       "[General]\nlist=a\xFE"
       "b\xFE\xFF"
       "c d\xFF\n",
       Problem::None},
      {"umlauts",
       "[General]\nname=Gr\xC3\xBC\xC3\x9F"
       "e\n",
       Problem::None},
      {"zero bytes", QByteArray("[General]\n\0\0", 12), Problem::Binary},
      {"latin-1 text",
       "[General]\nname=Gr\xFC\xDF"
       "e\n",
       Problem::NotText},
      {"keys without a section", "nicengineintervall=5\n", Problem::NoSection},
      {"prose", "This is a letter.\n", Problem::NoSection},
  };
  // One file is rewritten for each case, so each check sees only that case's bytes.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(u"quorvel.ini"_s);
  for (const Case& c : cases) {
    WriteBytes(path, c.bytes);
    EXPECT_EQ(CheckOptionsFile(path).problem, c.problem) << c.name;
  }
  // A name that was never written gives Missing, not a content problem.
  EXPECT_EQ(CheckOptionsFile(dir.filePath(u"none.ini"_s)).problem, Problem::Missing);
}

}  // namespace
