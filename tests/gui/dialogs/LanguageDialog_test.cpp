/*
 * Tests the language dialog flow and its helpers against a temporary program directory holding
 * variables.conf and two language files. SetUp points TOptions and TLanguage at current.lan, sets
 * the program version equal to the files' version, and installs hooks that record rename and
 * graphs calls. Each test scripts the chooser's answers, with an empty string meaning a cancel,
 * then runs RunLanguageDialog. It checks the stored options, the loaded file, the messages
 * recorded, and the chooser's requests and offers. The last tests call HelpFolderForLocale,
 * FileDialogFilter and OfferedFileDialog directly.
 */
#include "gui/dialogs/LanguageDialog.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include "base/TVerInfo.h"
#include "language/TLanguage.h"
#include "settings/TOptions.h"
#include "support/ProgramFiles.h"
#include "support/RecordingMessageService.h"
#include "support/ScriptedOpenFileChooser.h"
#include "support/TestFiles.h"

using namespace Qt::StringLiterals;

namespace {

// Each section feeds one check: Verinfo for the version comparison, Strings for message captions,
// Errors for the mismatch texts, Filter for the chooser filters and TMainform for the help
// question; errorTitle tells which file supplied an error caption.
QByteArray LanguageFileText(const char* version, const char* downward, const char* errorTitle) {
  return QByteArray("[Verinfo]\nVersion=") + version + "\nDownward_compatible_to=" + downward +
         "\n[Strings]\nError=" + errorTitle +
         "\nWarning=Careful\nQuestion=Asking\n"
         "[Errors]\nError41=File older\nError42=File too new\n"
         "[Filter]\nOpenDialogFilter3=Language files\nOpenDialogFilter4=Help pages (*.htm *.html)\n"
         "[TMainform]\nHelpfile_load_question->Message=Help too?\n";
}

class LanguageDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    Write(u"variables.conf"_s, qvtest::VariablesConf());
    Write(u"current.lan"_s, LanguageFileText("3.0.1.608", "3.0.0.0", "Current error"));
    Write(u"fitting.lan"_s, LanguageFileText("3.0.1.608", "3.0.0.0", "Fitting error"));
    ProgramLocation location;
    location.programDir = dir_.path();
    location.executableName = u"quorvel"_s;
    location.appDataRoot = [] { return QString(); };
    options_ = std::make_unique<TOptions>(location, true);
    options_->SetLanguageFileName(u"current.lan"_s);
    ASSERT_TRUE(language_.Load(u"current.lan"_s));
    program_.Version = {3, 0, 1, 608};

    hooks_.programVersion = &program_;
    // Both hooks append to calls_, so tests see whether they ran and in which order.
    hooks_.renameDialupRecord = [this] { calls_.append(u"rename"_s); };
    hooks_.translateGraphWindows = [this] { calls_.append(u"graphs"_s); };
  }

  void Write(const QString& name, const QByteArray& content) { WriteBytes(Path(name), content); }
  QString Path(const QString& name) const { return QDir(dir_.path()).filePath(name); }

  LanguageDialogResult Run(bool askForHelpFile) {
    return RunLanguageDialog(*options_, language_, messages_, chooser_, hooks_, askForHelpFile);
  }

  QTemporaryDir dir_;
  std::unique_ptr<TOptions> options_;
  TLanguage language_{dir_.path()};
  TVerInfo program_;
  RecordingMessageService messages_;
  ScriptedOpenFileChooser chooser_;
  LanguageDialogHooks hooks_;
  QStringList calls_;
};

// No answer is scripted, so the only request ends as a cancel; it must still name the program
// directory and a filter built from OpenDialogFilter3 and *.lan.
TEST_F(LanguageDialogTest, CancellingChangesNothing) {
  const LanguageDialogResult result = Run(false);
  EXPECT_FALSE(result.languageChosen);
  EXPECT_FALSE(result.languageLoaded);
  EXPECT_EQ(options_->GetLanguageFileName(), u"current.lan"_s);
  EXPECT_EQ(language_.GetFileName(), Path(u"current.lan"_s));
  EXPECT_TRUE(messages_.messages.empty());
  EXPECT_TRUE(calls_.isEmpty());
  ASSERT_EQ(chooser_.requests.size(), 1u);
  EXPECT_EQ(chooser_.requests[0].directory, dir_.path());
  EXPECT_EQ(chooser_.requests[0].filter, u"Language files (*.lan)"_s);
}

TEST_F(LanguageDialogTest, ChosenFileBecomesTheLanguage) {
  chooser_.answers = {Path(u"fitting.lan"_s)};
  const LanguageDialogResult result = Run(false);
  EXPECT_TRUE(result.languageLoaded);
  EXPECT_EQ(options_->GetLanguageFileName(), u"fitting.lan"_s);
  EXPECT_EQ(language_.GetFileName(), Path(u"fitting.lan"_s));
  EXPECT_EQ(language_.ErrorTitle(), u"Fitting error"_s);
  // After loading, the rename hook runs before the graph hook.
  EXPECT_EQ(calls_, (QStringList{u"rename"_s, u"graphs"_s}));
  EXPECT_TRUE(messages_.messages.empty());
}

struct VersionCase {
  const char* name;
  const char* version;
  const char* downward;
  std::vector<const char*> texts;  // messages shown, in order
};

class LanguageDialogVersionTest : public LanguageDialogTest,
                                  public ::testing::WithParamInterface<VersionCase> {};

// Only the messages matter here, so the result of Run is not checked.
TEST_P(LanguageDialogVersionTest, WarnsWhenTheFileDoesNotFit) {
  const VersionCase& c = GetParam();
  Write(u"chosen.lan"_s, LanguageFileText(c.version, c.downward, "Chosen error"));
  chooser_.answers = {Path(u"chosen.lan"_s)};
  Run(false);
  ASSERT_EQ(messages_.messages.size(), c.texts.size());
  for (std::size_t i = 0; i < c.texts.size(); ++i) {
    const auto& m = messages_.messages[i];
    EXPECT_EQ(m.text, QString::fromLatin1(c.texts[i]));
    // The captions come from the file just loaded.
    if (m.text == u"File older"_s) {
      EXPECT_EQ(m.icon, MessageIcon::Warning);
      EXPECT_EQ(m.caption, u"Careful"_s);
    } else {
      EXPECT_EQ(m.icon, MessageIcon::Error);
      EXPECT_EQ(m.caption, u"Chosen error"_s);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageDialogVersionTest,
    ::testing::Values(
        VersionCase{"Equal", "3.0.1.608", "3.0.1.608", {}},
        VersionCase{"OlderFile", "2.0.0.0", "2.0.0.0", {"File older"}},
        VersionCase{
            "OlderFileForNewerProgram", "2.0.0.0", "3.1.0.0", {"File older", "File too new"}},
        VersionCase{"NewerFileForNewerProgram", "4.0.0.0", "3.1.0.0", {"File too new"}},
        // Fewer than four parts: the block reads as zeros.
        VersionCase{"UnreadableVersion", "3.0", "3.0.1.608", {"File older"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a program version no comparison is made, even for downward 9.0.0.0.
TEST_F(LanguageDialogTest, NoVersionCheckWithoutProgramVersion) {
  Write(u"old.lan"_s, LanguageFileText("1.0.0.0", "9.0.0.0", "Old error"));
  hooks_.programVersion = nullptr;
  chooser_.answers = {Path(u"old.lan"_s)};
  EXPECT_TRUE(Run(false).languageLoaded);
  EXPECT_TRUE(messages_.messages.empty());
}

// The file outside the program directory is reported as not found, with the current file's Error
// caption because nothing new was loaded; languageChosen is still true, but options, language and
// hooks stay as they were.
TEST_F(LanguageDialogTest, FileOutsideTheProgramDirectoryIsReportedAndNothingChanges) {
  QTemporaryDir elsewhere;
  ASSERT_TRUE(elsewhere.isValid());
  const QString outside = QDir(elsewhere.path()).filePath(u"elsewhere.lan"_s);
  {
    QFile f(outside);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(LanguageFileText("3.0.1.608", "3.0.0.0", "Elsewhere"));
  }
  chooser_.answers = {outside};
  const LanguageDialogResult result = Run(false);

  EXPECT_TRUE(result.languageChosen);
  EXPECT_FALSE(result.languageLoaded);
  EXPECT_EQ(options_->GetLanguageFileName(), u"current.lan"_s);
  EXPECT_EQ(language_.GetFileName(), Path(u"current.lan"_s));
  EXPECT_TRUE(calls_.isEmpty());
  ASSERT_EQ(messages_.messages.size(), 1u);
  EXPECT_EQ(messages_.messages[0].icon, MessageIcon::Error);
  EXPECT_EQ(messages_.messages[0].caption, u"Current error"_s);
  EXPECT_TRUE(messages_.messages[0].text.contains(Path(u"elsewhere.lan"_s)));
  EXPECT_TRUE(messages_.messages[0].text.contains(u"not found"_s));
}

// Each case scripts the language answer, then the help answer. With yes, a second request uses the
// OpenDialogFilter4 text; a page under the program directory is stored relative and one elsewhere
// as given. A cancel or a no leaves Hilfe.chm. The question comes even when the language choice
// was cancelled.
TEST_F(LanguageDialogTest, HelpQuestionFollowsTheLanguageChoice) {
  struct Case {
    const char* name;
    QStringList answers;
    bool yes;
    const char* helpFile;
  };
  const Case cases[] = {
      // A page of the program directory is kept relative to it, others whole.
      {"YesAndChosen",
       {Path(u"fitting.lan"_s), Path(u"manual/start.htm"_s)},
       true,
       "manual/start.htm"},
      {"LanguageCancelledStillAsks", {QString(), u"/x/help.htm"_s}, true, "/x/help.htm"},
      {"YesButCancelled", {Path(u"fitting.lan"_s), QString()}, true, "Hilfe.chm"},
      {"No", {Path(u"fitting.lan"_s)}, false, "Hilfe.chm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Options, messages and requests are reset for each case, since all cases share one fixture.
    options_->SetHelpFile(u"Hilfe.chm"_s);
    messages_.messages.clear();
    messages_.answer = c.yes;
    chooser_.requests.clear();
    chooser_.answers = c.answers;
    Run(true);
    ASSERT_FALSE(messages_.messages.empty());
    EXPECT_EQ(messages_.messages.back().icon, MessageIcon::Question);
    EXPECT_EQ(messages_.messages.back().text, u"Help too?"_s);
    EXPECT_EQ(options_->GetHelpFile(), QString::fromLatin1(c.helpFile));
    ASSERT_EQ(chooser_.requests.size(), c.yes ? 2u : 1u);
    if (c.yes) {
      EXPECT_EQ(chooser_.requests[1].filter, u"Help pages (*.htm *.html)"_s);
    }
  }
}

// The shipped languages are offered by their names, the shipped help folders
// by their titles; help of the program's own follows the language.
TEST_F(LanguageDialogTest, ShippedLanguagesAndHelpFoldersAreOfferedByName) {
  // fitting.lan gains a Language name and the locale de; current.lan has neither and is offered by
  // its base name, current.
  Write(u"fitting.lan"_s, LanguageFileText("3.0.1.608", "3.0.0.0", "Fitting error")
                              .replace("[Verinfo]\n", "[Verinfo]\nLanguage=Fitting\nLocale=de\n"));
  for (const auto& [folder, title] :
       {std::pair{u"help"_s, u"Help"_s}, std::pair{u"help-de"_s, u"Hilfe"_s}}) {
    ASSERT_TRUE(QDir(dir_.path()).mkpath(folder));
    Write(folder + u"/index.htm"_s,
          "<html><head><title>" + title.toUtf8() + "</title></head></html>");
  }
  // help is the default folder, so choosing the de language moves it to help-de and offers that
  // folder as the current one.
  options_->SetHelpFile(u"help"_s);
  messages_.answer = true;
  chooser_.answers = {Path(u"fitting.lan"_s), QString()};
  Run(true);

  ASSERT_EQ(chooser_.offers.size(), 2u);
  QStringList languages;
  for (const OfferedFile& f : chooser_.offers[0].offered) languages.append(f.name);
  languages.sort(Qt::CaseInsensitive);
  EXPECT_EQ(languages, (QStringList{u"current"_s, u"Fitting"_s}));
  EXPECT_EQ(QFileInfo(chooser_.offers[0].current), QFileInfo(Path(u"current.lan"_s)));
  QStringList helps;
  for (const OfferedFile& f : chooser_.offers[1].offered) helps.append(f.name);
  helps.sort(Qt::CaseInsensitive);
  EXPECT_EQ(helps, (QStringList{u"Help"_s, u"Hilfe"_s}));
  // The German language brought its help folder along, offered as the current one.
  EXPECT_EQ(options_->GetHelpFile(), u"help-de"_s);
  EXPECT_EQ(QFileInfo(chooser_.offers[1].current), QFileInfo(Path(u"help-de"_s)));

  // Help of the user's own choosing stays with any language.
  options_->SetHelpFile(u"manual"_s);
  ASSERT_TRUE(QDir(dir_.path()).mkpath(u"manual"_s));
  chooser_.answers = {Path(u"current.lan"_s)};
  Run(false);
  EXPECT_EQ(options_->GetHelpFile(), u"manual"_s);
}

// help-<locale> is chosen only once it holds index.htm; an unknown or empty locale gives help.
TEST(HelpFolderTest, TheLanguagesFolderWhenShippedElseTheDefault) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath(u"help-de"_s));
  EXPECT_EQ(HelpFolderForLocale(dir.path(), u"de"_s), u"help"_s) << "a folder without pages";
  QFile index(QDir(dir.path()).filePath(u"help-de/index.htm"_s));
  ASSERT_TRUE(index.open(QIODevice::WriteOnly));
  index.close();
  EXPECT_EQ(HelpFolderForLocale(dir.path(), u"de"_s), u"help-de"_s);
  EXPECT_EQ(HelpFolderForLocale(dir.path(), u"fr"_s), u"help"_s);
  EXPECT_EQ(HelpFolderForLocale(dir.path(), QString()), u"help"_s);
}

// With askForHelpFile false, no question is shown and the second scripted answer is never
// requested.
TEST_F(LanguageDialogTest, NoHelpQuestionWhenNotAsked) {
  messages_.answer = true;
  chooser_.answers = {Path(u"fitting.lan"_s), u"/x/help.chm"_s};
  Run(false);
  EXPECT_TRUE(messages_.messages.empty());
  EXPECT_EQ(chooser_.requests.size(), 1u);
}

TEST_F(LanguageDialogTest, WorksBeforeAnyFileWasLoaded) {
  // Start-up's fallback: the stored language file could not be loaded.
  TLanguage fresh(dir_.path());
  chooser_.answers = {Path(u"fitting.lan"_s)};
  // The fresh language takes the chosen file, and the chooser gets the same filter text as with a
  // loaded file.
  const LanguageDialogResult result =
      RunLanguageDialog(*options_, fresh, messages_, chooser_, hooks_, false);
  EXPECT_TRUE(result.languageLoaded);
  EXPECT_EQ(chooser_.requests[0].filter, u"Language files (*.lan)"_s);
  EXPECT_EQ(fresh.GetFileName(), Path(u"fitting.lan"_s));

  // A failing choice is reported with the built-in caption.
  TLanguage stillNone(dir_.path());
  // missing.lan does not exist, so loading fails and, with no file ever loaded, the caption is the
  // plain Error.
  chooser_.answers = {Path(u"missing.lan"_s)};
  messages_.messages.clear();
  EXPECT_FALSE(
      RunLanguageDialog(*options_, stillNone, messages_, chooser_, hooks_, false).languageLoaded);
  ASSERT_EQ(messages_.messages.size(), 1u);
  EXPECT_EQ(messages_.messages[0].caption, u"Error"_s);
}

// Semicolons in the pattern become spaces inside the parentheses, a description already ending in
// its pattern does not get it twice, and an empty description leaves only the parentheses.
TEST(FileDialogFilter, BuildsQtFilters) {
  struct Case {
    QString description;
    QString pattern;
    QString expected;
  };
  const Case cases[] = {
      {u"Language files"_s, u"*.lan"_s, u"Language files (*.lan)"_s},
      {u"Language files (*.lan)"_s, u"*.lan"_s, u"Language files (*.lan)"_s},
      {u"Reports"_s, u"*.htm;*.html"_s, u"Reports (*.htm *.html)"_s},
      {u""_s, u"*.chm"_s, u"(*.chm)"_s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileDialogFilter(c.description, c.pattern), c.expected)
        << c.description.toStdString();
  }
}

}  // namespace

namespace {

// The list preselects the entry whose path equals the current one; OK accepts with the selected
// entry's path, and the Other button asks the callback, keeping the choice on an empty answer and
// taking any other path.
TEST(OfferedFileDialogTest, ChoosesFromTheListOrAnyOtherFile) {
  const QList<OfferedFile> offered{{u"Deutsch"_s, u"/p/deutsch.lan"_s},
                                   {u"English"_s, u"/p/english.lan"_s}};
  int otherAsked = 0;
  OfferedFileDialog dialog(u"Language"_s, offered, u"/p/english.lan"_s, u"Other file..."_s, [&] {
    ++otherAsked;
    return otherAsked == 1 ? QString() : u"/q/own.lan"_s;
  });
  EXPECT_EQ(dialog.List()->count(), 2);
  EXPECT_EQ(dialog.List()->currentItem()->text(), u"English"_s);  // the language in use

  dialog.List()->setCurrentRow(0);
  dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.ChosenPath(), u"/p/deutsch.lan"_s);

  auto* other = dialog.findChild<QPushButton*>(u"OtherFile_Button"_s);
  ASSERT_NE(other, nullptr);
  other->click();  // the file dialog cancelled: the list's choice stands
  EXPECT_EQ(dialog.ChosenPath(), u"/p/deutsch.lan"_s);
  other->click();
  EXPECT_EQ(dialog.ChosenPath(), u"/q/own.lan"_s);
  EXPECT_EQ(otherAsked, 2);
}

}  // namespace
