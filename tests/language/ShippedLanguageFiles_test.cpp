/*
 * Checks the shipped deutsch.lan and english.lan against what the program reads from them. Every
 * required key must have non-blank text; texts and list items must be valid UTF-8; placeholders
 * must be present; texts the program continues must end in a space; unit lists need nine short,
 * distinct names; item lists need fixed lengths; and the version block must match the program. Raw
 * lookups go through LanguageFile::Parse, while checks of what the program sees go through a
 * TLanguage loaded in the fixture. A final test requires both files to have the same keys and
 * lists of the same length.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <set>

#include "base/TVerInfo.h"
#include "language/LanguageFile.h"
#include "language/TLanguage.h"
#include "traffic/FormatQuantity.h"

using namespace Qt::StringLiterals;

namespace {

// The language files as they ship: the source folder, or the copy beside the binaries.
QString DataDir() {
  // The data folder in the source tree is used when deutsch.lan is there; otherwise the binary
  // directory, where the files are copied.
  const QString source = QDir::cleanPath(QStringLiteral(QUORVEL_SOURCE_DIR "/data"));
  if (QFileInfo::exists(QDir(source).filePath(u"deutsch.lan"_s))) return source;
  return QStringLiteral(QUORVEL_BIN_DIR);
}

// The parameters of the suite; each instance is named after the file name up to its first dot.
const char* const kFiles[] = {"deutsch.lan", "english.lan"};

struct Key {
  const char* section;
  const char* key;
};

// Every key the program reads outside the translation of individual controls.
const Key kRequiredKeys[] = {
    {"TMainform", "Caption"},
    {"TMainform", "Helpfile_load_question->Message"},
    {"TMainform", "StrShortInfoBalloonTitle"},
    {"TMainform", "StrHelpNotFound"},
    {"TMainform", "StrAddressNotOpened"},
    {"TMainform", "StrOptionsNotSaved"},
    {"TMainform", "Livedata_StringGrid->Cells[0][0]"},
    {"TMainform", "Livedata_StringGrid->Cells[1][0]"},
    {"TMainform", "Livedata_StringGrid->Cells[2][0]"},
    {"TMainform", "Livedata_StringGrid->Cells[3][0]"},
    {"TMainform", "Livedata_StringGrid->Cells[4][0]"},
    {"TMainform", "SearchType_ComboBox->Items"},
    {"TMainform", "DBAction_ComboBox->Items"},
    {"TMainform", "CertainCaseChooseCase_ComboBox->Items"},
    {"TMainform", "CertainCaseTimerInterval_ComboBox->Items"},
    {"TMainform", "CertainCaseAction_ComboBox->Items"},
    {"TGraphsform", "Caption"},
    {"TDateForm", "Caption"},
    {"TAboutBox", "Caption"},
    {"Strings", "Error"},
    {"Strings", "Warning"},
    {"Strings", "Question"},
    {"Strings", "Information"},
    {"Strings", "dfu"},
    {"Strings", "dfu_active"},
    {"Strings", "dfu_inactive"},
    {"Strings", "dfu_noconnection"},
    {"Strings", "StrDate"},
    {"Strings", "Case4Log"},
    {"Strings", "Case4MessageTitle"},
    {"Strings", "Case4Message"},
    {"Strings", "NewActionItemsName"},
    {"Errors", "Error3"},
    {"Errors", "Error4"},
    {"Errors", "Error8"},
    {"Errors", "Error10"},
    {"Errors", "Error10a"},
    {"Errors", "Error11"},
    {"Errors", "Error13"},
    {"Errors", "Error14"},
    {"Errors", "Error22"},
    {"Errors", "Error23"},
    {"Errors", "Error24"},
    {"Errors", "Error24a"},
    {"Errors", "Error25"},
    {"Errors", "Error26"},
    {"Errors", "Error27"},
    {"Errors", "Error28"},
    {"Errors", "Error32"},
    {"Errors", "Error33"},
    {"Errors", "Error34"},
    {"Errors", "Error35"},
    {"Errors", "Error36"},
    {"Errors", "Error37"},
    {"Errors", "Error38"},
    {"Errors", "Error39"},
    {"Errors", "Error40"},
    {"Errors", "Error41"},
    {"Errors", "Error42"},
    {"Errors", "Error43"},
    {"Errors", "Error44"},
    {"Errors", "Error45"},
    {"Errors", "Error46"},
    {"Errors", "Error47"},
    {"Errors", "Error48"},
    {"Errors", "Error49"},
    {"Errors", "Error50"},
    {"Errors", "Error52"},
    {"Errors", "Error53"},
    {"Errors", "Error54"},
    {"Errors", "Error55"},
    {"Filter", "OpenDialogFilter1"},
    {"Filter", "OpenDialogFilter2"},
    {"Filter", "OpenDialogFilter3"},
    {"Filter", "OpenDialogFilter4"},
    {"Filter", "OpenDialogFilter5"},
    {"Filter", "CCParameterDialog"},
    {"Proxy", "Proxy1"},
    {"Proxy", "Proxy2"},
    {"Proxy", "Proxy3"},
    {"Proxy", "Proxy4"},
    {"Proxy", "Proxy5"},
    {"Proxy", "Proxy6"},
    {"Proxy", "Proxy7"},
    {"Proxy", "Proxy8"},
    {"Proxy", "Proxy9"},
    {"Updates", "Update0"},
    {"Updates", "Update1"},
    {"Updates", "Update2"},
    {"Updates", "Update3"},
    {"Updates", "Update4"},
    {"Updates", "Update5"},
    {"Updates", "Update6"},
    {"Updates", "Update7"},
    {"Updates", "Update8"},
    {"Updates", "Update9"},
    {"Updates", "Update10"},
    {"Updates", "UpdatebuttonHint"},
    {"TReportThread", "StrTitle"},
    {"TReportThread", "StrDailyReport"},
    {"TReportThread", "StrDownload"},
    {"TReportThread", "StrUpload"},
    {"TReportThread", "StrUpDown"},
    {"TReportThread", "StrMonthReport"},
    {"TReportThread", "StrMonthAverage"},
    {"TReportThread", "StrDailyAverage"},
    {"TReportThread", "StrMonth"},
    {"TReportThread", "StrYearlyReport"},
    {"TReportThread", "StrYear"},
    {"TReportThread", "StrSummary"},
    {"TReportThread", "StrTotalTraffic"},
    {"TReportThread", "StrAverageTraffic_perDay"},
    {"TReportThread", "StrAverageTraffic_perMonth"},
    {"TReportThread", "StrAverageTraffic_perYear"},
    {"TReportThread", "StrTotal"},
    {"TReportThread", "StrReport"},
    {"TReportThread", "StrAt"},
    {"TReportThread", "StrFileWrote"},
    {"TReportThread", "StrOwnRange"},
    {"TReportThread", "StrRange"},
    {"TReportThread", "StrNoData"},
    {"TReportThread", "StrStartingReport"},
    {"TReportThread", "StrAverageTraffic_perCalendarDay"},
    {"TReportThread", "StrTable"},
    {"TReportThread", "StrDaysWithTraffic"},
    {"TReportThread", "StrMonthsWithTraffic"},
    {"TReportThread", "StrOneDay"},
    {"TReportThread", "StrDays"},
    {"TReportThread", "StrOneMonth"},
    {"TReportThread", "StrMonths"},
    {"TReportThread", "StrOneYear"},
    {"TReportThread", "StrYears"},
    {"TStatisticThread", "StrReceived"},
    {"TStatisticThread", "StrSent"},
    {"TStatisticThread", "StrAverage"},
    {"TStatisticThread", "StrTotal"},
    {"TStatisticThread", "StrUtilizationReceived"},
    {"TStatisticThread", "StrUtilizationSent"},
    {"TStatisticThread", "StrTotalUpDown"},
    {"Verinfo", "Version"},
    {"Verinfo", "Downward_compatible_to"},
    {"Verinfo", "Creator"},
    {"Verinfo", "URL"},
    {"Install", "UpdatesFromPackageManager"},
    {"Install", "NoUpdateSource"},
};

// Texts whose placeholder the program replaces.
struct Placeholder {
  const char* section;
  const char* key;
  const char* placeholder;
};
// A key appears once per placeholder it must hold; matching ignores case.
const Placeholder kPlaceholders[] = {
    {"Errors", "Error8", "%errorfile%"},
    {"Errors", "Error22", "%Shortdateformat%"},
    {"Errors", "Error45", "%configfile%"},
    {"Errors", "Error47", "%errormessage%"},
    {"Errors", "Error48", "%errormessage%"},
    {"Errors", "Error50", "%ccaction%"},
    {"Strings", "Case4Log", "%datetime%"},
    {"TMainform", "StrHelpNotFound", "%page%"},
    {"TMainform", "StrAddressNotOpened", "%address%"},
    {"TMainform", "StrAddressNotOpened", "%configfile%"},
    {"TMainform", "StrOptionsNotSaved", "%configfile%"},
    {"TReportThread", "StrAverageTraffic_perDay", "%count%"},
    {"TReportThread", "StrAverageTraffic_perMonth", "%count%"},
    {"TReportThread", "StrAverageTraffic_perYear", "%count%"},
    {"TReportThread", "StrAverageTraffic_perCalendarDay", "%count%"},
    {"TReportThread", "StrAverageTraffic_perCalendarDay", "%from%"},
    {"TReportThread", "StrAverageTraffic_perCalendarDay", "%to%"},
    {"TReportThread", "StrDays", "%count%"},
    {"TReportThread", "StrMonths", "%count%"},
    {"TReportThread", "StrYears", "%count%"},
    {"TAboutBox", "ProductName_Label->Caption", "%ProductName%"},
    {"TAboutBox", "Version_Label->Caption", "%Version%"},
    {"TAboutBox", "DBVersion_Label->Caption", "%dbversion%"},
    {"TAboutBox", "Languagefileversion_Label->Caption", "%languagefileversion%"},
};

// Texts the program continues directly with a name or number.
const Key kContinuedTexts[] = {
    {"Errors", "Error10"},
    {"Errors", "Error11"},
    {"Strings", "dfu_active"},
    {"TReportThread", "StrNoData"},
};

// Item lists whose length the program relies on.
struct ListLength {
  // Number of items the list under this TMainform key must have.
  const char* key;
  qsizetype items;
};
const ListLength kListLengths[] = {
    {"SearchType_ComboBox->Items", 8},
    {"DBAction_ComboBox->Items", 8},
    {"CertainCaseChooseCase_ComboBox->Items", 17},
    {"CertainCaseAction_ComboBox->Items", 8},
};

// The tables hold UTF-8 C strings; this turns them into QString for lookups.
QString Text(const char* s) { return QString::fromUtf8(s); }

// A file that cannot be opened records a failure but is still parsed as empty, so the following
// checks fail too rather than crash.
LanguageFile ParseFile(const QString& name) {
  QFile f(QDir(DataDir()).filePath(name));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
  return LanguageFile::Parse(f.readAll());
}

class ShippedLanguageFile : public ::testing::TestWithParam<const char*> {
 protected:
  // A fresh TLanguage per test, loaded with the file under test.
  void SetUp() override {
    language_ = std::make_unique<TLanguage>(DataDir());
    // Load can throw as well as return false; both count as a failed set-up and stop the test.
    ASSERT_NO_THROW(ASSERT_TRUE(language_->Load(Text(GetParam()))));
  }

  std::unique_ptr<TLanguage> language_;
};

// Stops at the first missing key; a value of only blanks counts as missing text.
TEST_P(ShippedLanguageFile, HasEveryKeyWithText) {
  const LanguageFile file = ParseFile(Text(GetParam()));
  for (const Key& k : kRequiredKeys) {
    const auto value = file.Value(Text(k.section), Text(k.key));
    ASSERT_TRUE(value.has_value()) << k.section << "/" << k.key;
    EXPECT_FALSE(value->trimmed().isEmpty()) << k.section << "/" << k.key;
  }
}

// Each value gets its own decoder, so an error in one value cannot affect the check of the next.
TEST_P(ShippedLanguageFile, TextsAreUtf8) {
  const LanguageFile file = ParseFile(Text(GetParam()));
  for (const QString& section : file.Sections()) {
    for (const QString& key : file.Keys(section)) {
      QStringDecoder decoder(QStringDecoder::Utf8);
      const QString decoded = decoder(*file.Value(section, key));
      // Item lists hold the 0xFE/0xFF bytes; their items must be UTF-8.
      if (key.endsWith(u"->Items"_s, Qt::CaseInsensitive)) {
        QStringList items;
        // List values are split through TLanguage, and each item is checked for the replacement
        // character, since the raw value with its separator bytes is not valid UTF-8.
        ASSERT_TRUE(language_->ReadFromLangfile(section, key, items));
        for (const QString& item : items) {
          EXPECT_FALSE(item.contains(QChar::ReplacementCharacter)) << key.toStdString();
        }
      } else {
        // hasError catches invalid sequences even where no replacement character is produced.
        EXPECT_FALSE(decoder.hasError()) << section.toStdString() << "/" << key.toStdString();
        EXPECT_FALSE(decoded.contains(QChar::ReplacementCharacter)) << key.toStdString();
      }
    }
  }
}

// The text is read through TLanguage, as the program reads it, so any trimming is already applied.
TEST_P(ShippedLanguageFile, PlaceholdersArePresent) {
  for (const Placeholder& p : kPlaceholders) {
    const QString text = language_->GetString(Text(p.section), Text(p.key));
    EXPECT_TRUE(text.contains(Text(p.placeholder), Qt::CaseInsensitive))
        << p.section << "/" << p.key << ": " << text.toStdString();
  }
}

TEST_P(ShippedLanguageFile, ContinuedTextsEndInASpace) {
  // Values are trimmed of blanks, so these need a space that survives trimming.
  for (const Key& k : kContinuedTexts) {
    const QString text = language_->GetString(Text(k.section), Text(k.key));
    ASSERT_FALSE(text.isEmpty()) << k.key;
    EXPECT_TRUE(text.back().isSpace()) << k.key << ": \"" << text.toStdString() << "\"";
  }
}

// Both unit lists, with 1000 and with 1024 as base, are checked.
TEST_P(ShippedLanguageFile, UnitListsHaveNineShortNames) {
  for (const QStringList& names : {language_->Quantities1000(), language_->Quantities1024()}) {
    ASSERT_EQ(names.size(), 9);
    // The short quantity form keeps the first character of name 0 and the
    // first three of the others; longer names would be cut.
    EXPECT_EQ(names[0].size(), 1) << names[0].toStdString();
    for (qsizetype i = 1; i < names.size(); ++i) {
      EXPECT_TRUE(names[i].size() >= 2 && names[i].size() <= 3) << names[i].toStdString();
    }
    // A set of the nine names has nine members only if no two names are equal.
    EXPECT_EQ(std::set<QString>(names.cbegin(), names.cend()).size(), 9u);
  }
  const QuantityUnits units = language_->Units();
  // 1536 / 1024 = 1.5, written with two decimals in the C locale; with true the unit follows the
  // number directly, and with false (2500 / 1000 = 2.5) it follows after a space.
  EXPECT_EQ(FormatQuantity(1536.0L, 1024, units, true, QLocale::c()), u"1.50KiB"_s);
  EXPECT_EQ(FormatQuantity(2500.0L, 1000, units, false, QLocale::c()), u"2.50 kB"_s);
}

// Each list must have its fixed number of items, and none of them may be empty.
TEST_P(ShippedLanguageFile, ItemListsFollowTheProgramsOrders) {
  for (const ListLength& l : kListLengths) {
    QStringList items;
    ASSERT_TRUE(language_->ReadFromLangfile(u"TMainform"_s, Text(l.key), items)) << l.key;
    EXPECT_EQ(items.size(), l.items) << l.key;
    for (const QString& item : items) EXPECT_FALSE(item.isEmpty()) << l.key;
  }
  // Interval items are whole numbers of seconds, ascending.
  QStringList intervals;
  // The interval list is only checked for ascending whole numbers, not for a length.
  ASSERT_TRUE(language_->ReadFromLangfile(
      u"TMainform"_s, u"CertainCaseTimerInterval_ComboBox->Items"_s, intervals));
  ASSERT_FALSE(intervals.isEmpty());
  int previous = 0;
  for (const QString& item : intervals) {
    bool ok = false;
    const int seconds = item.toInt(&ok);
    // previous starts at 0, so the first interval must be at least 1 and each one after it larger
    // than the one before.
    EXPECT_TRUE(ok && seconds > previous) << item.toStdString();
    previous = seconds;
  }
}

// Reads the program's own version and compares it with the version block of the language file.
TEST_P(ShippedLanguageFile, FitsTheProgramVersion) {
  TVerInfo program;
  ASSERT_TRUE(program.ReadVersionInfo());
  const TLanguage_Verinfo block = language_->Verinfo();
  // The version strings must parse, not merely give the defaults.
  ASSERT_TRUE(ParseVersion(block.Str_Version).has_value());
  ASSERT_TRUE(ParseVersion(block.Str_DownwardVersion).has_value());
  // Otherwise start-up and the language dialog warn about the shipped file.
  EXPECT_EQ(CompareVersions(program.Version, block.Version), 0) << block.Str_Version.toStdString();
  // A result of 2 means the program is older than the version the file says it is downward
  // compatible to.
  EXPECT_NE(CompareVersions(program.Version, block.DownwardVersion), 2);
  EXPECT_FALSE(block.Creator.isEmpty());
  EXPECT_FALSE(block.URL.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Files, ShippedLanguageFile, ::testing::ValuesIn(kFiles),
                         [](const auto& info) {
                           return QString::fromUtf8(info.param).section(u'.', 0, 0).toStdString();
                         });

// Keys are compared as case-folded "section/key" strings, matching the lookup that ignores case;
// each set is checked against the other, so a key is reported under the file that holds it alone.
TEST(ShippedLanguageFiles, HaveTheSameKeys) {
  const LanguageFile german = ParseFile(u"deutsch.lan"_s);
  const LanguageFile english = ParseFile(u"english.lan"_s);
  const auto keySet = [](const LanguageFile& file) {
    std::set<QString> keys;
    for (const QString& section : file.Sections()) {
      for (const QString& key : file.Keys(section)) {
        keys.insert(section.toCaseFolded() + u'/' + key.toCaseFolded());
      }
    }
    return keys;
  };
  const std::set<QString> a = keySet(german);
  const std::set<QString> b = keySet(english);
  for (const QString& k : a) EXPECT_TRUE(b.count(k)) << "only in deutsch.lan: " << k.toStdString();
  for (const QString& k : b) EXPECT_TRUE(a.count(k)) << "only in english.lan: " << k.toStdString();

  // Lists must have the same length in both, or a stored index would mean
  // different things in different languages.
  TLanguage de(DataDir());
  // Two loaders, one per language, so list values are split the same way the program splits them.
  TLanguage en(DataDir());
  ASSERT_TRUE(de.Load(u"deutsch.lan"_s));
  ASSERT_TRUE(en.Load(u"english.lan"_s));
  // Only TMainform item lists are compared, taken from the German key list; since the key sets
  // match, the same keys exist in English.
  for (const QString& key : german.Keys(u"TMainform"_s)) {
    if (!key.endsWith(u"->Items"_s, Qt::CaseInsensitive)) continue;
    QStringList deItems;
    QStringList enItems;
    // The result of the read is not checked here; the length comparison alone is.
    de.ReadFromLangfile(u"TMainform"_s, key, deItems);
    en.ReadFromLangfile(u"TMainform"_s, key, enItems);
    EXPECT_EQ(deItems.size(), enItems.size()) << key.toStdString();
  }
}

}  // namespace
