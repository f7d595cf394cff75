// The shipped language files against the windows as the program builds them:
// every text a window asks for is there, in German and in English.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/TVerInfo.h"
#include "gui/common/HelpViewer.h"
#include "gui/common/MonitorAccess.h"
#include "gui/common/TranslateForm.h"
#include "gui/dialogs/ColorChooser.h"
#include "gui/dialogs/TAboutBox.h"
#include "gui/graphwindow/TGraphsform.h"
#include "gui/mainwindow/TMainform.h"
#include "language/TLanguage.h"
#include "settings/TOptions.h"
#include "support/FakeMonitor.h"
#include "support/ProgramFiles.h"
#include "support/RecordingMessageService.h"
#include "traffic/TNic.h"

using namespace Qt::StringLiterals;

namespace {

// The language files as they ship: the source folder, or the copy beside the binaries.
QString ShippedDataDir() {
  // The source folder is used only when deutsch.lan is in it. Otherwise the binary folder is
  // returned without any check, and a file missing there shows up as a failed Load in SetUp.
  const QString source = QDir::cleanPath(QStringLiteral(QUORVEL_SOURCE_DIR "/data"));
  if (QFileInfo::exists(QDir(source).filePath(u"deutsch.lan"_s))) return source;
  return QStringLiteral(QUORVEL_BIN_DIR);
}

// Each name becomes one instantiation of the suite. The name generator at the end cuts it at the
// first dot, so the runs are reported as Files/deutsch and Files/english.
const char* const kShippedFiles[] = {"deutsch.lan", "english.lan"};

// Installation names without a bug report address, so that the report item
// has to say it cannot open one.
const QByteArray kVariables = qvtest::VariablesConf(
    "MaxSpeedEntries=Modem\xFE"
    "DSL\n"
    "MaxSpeedValues=4200\xFE"
    "7000\xFE"
    "16000\xFE"
    "128000\n"
    "URL=https://www.example.org/\n");

// Neither help pages nor addresses can be opened, so every failure message shows.
class FailingHelp final : public HelpOpener {
 public:
  // Returning false from both makes every caller take its failure path. MessagesAreWordedByTheFile
  // relies on this for StrHelpNotFound and StrAddressNotOpened.
  bool ShowHelp(const QString&) override { return false; }
  bool OpenUrl(const QUrl&) override { return false; }
};

// The accelerator letter of a caption ("&File" -> 'f'), or none; "&&" is a plain "&".
std::optional<QChar> Mnemonic(const QString& caption) {
  // The loop stops one short of the end, because a trailing '&' has no letter after it. Example:
  // in "Save && &Quit", the '&' at index 5 is followed by '&', so the pair is skipped. The '&' at
  // index 8 is followed by 'Q', and 'q' is returned.
  for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != u'&') continue;
    // Case folding makes "&File" and "&find" claim the same letter.
    if (caption[i + 1] != u'&') return caption[i + 1].toCaseFolded();
    ++i;
  }
  // A caption with no '&', with only doubled ones, or ending in a lone '&' has no accelerator.
  return std::nullopt;
}

// Names of the captions that share an accelerator, as "a / b" per clash.
QStringList MnemonicClashes(const std::vector<std::pair<QString, QString>>& captions) {
  // The first caption to claim a letter keeps it, and each later caption with that letter yields a
  // clash naming that first owner. Example: "&File", "&Find" and "&Format" give "File / Find" and
  // "File / Format", but never "Find / Format".
  std::map<QChar, QString> owners;
  QStringList clashes;
  for (const auto& [name, caption] : captions) {
    const std::optional<QChar> letter = Mnemonic(caption);
    // Captions without an accelerator are not counted as clashes here. Tests that require a letter
    // check Mnemonic on their own.
    if (!letter) continue;
    const auto [it, inserted] = owners.emplace(*letter, name);
    if (!inserted) clashes.append(it->second + u" / "_s + name);
  }
  return clashes;
}

QString Joined(const QStringList& list) { return list.join(u", "_s); }

// Each test runs once per shipped language file. SetUp builds real options and the chosen
// TLanguage for a fresh temporary program folder.
class ShippedLanguageWindows : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // The options are loaded from this variables.conf, so kVariables decides the installation
    // names, including the missing bug report address.
    QFile variables(QDir(dir_.path()).filePath(u"variables.conf"_s));
    ASSERT_TRUE(variables.open(QIODevice::WriteOnly));
    ASSERT_EQ(variables.write(kVariables), kVariables.size());
    variables.close();
    ProgramLocation location;
    location.programDir = dir_.path();
    location.executableName = u"quorvel"_s;
    location.appDataRoot = [] { return QString(); };
    options_ = std::make_unique<TOptions>(location);
    ASSERT_TRUE(options_->Load());
    // Only the language comes from the shipped folder. The options and every file the window
    // writes stay in the temporary folder.
    language_ = std::make_unique<TLanguage>(ShippedDataDir());
    ASSERT_TRUE(language_->Load(QString::fromLatin1(GetParam())));
    ver_.ProductName = u"Quorvel"_s;
    ver_.FileVersion = u"9.8.7.6"_s;
    ver_.LegalCopyright = u"(c) The makers"_s;
    monitor_.Add(u"eth0"_s, u"0002"_s, 6);
    monitor_.Add(u"ppp0"_s, u"0003"_s, 23);
    monitor_.Add(u"lo"_s, u"0001"_s, 24);
  }

  // Each test builds its own main window from the fixture members, so its messages are recorded in
  // messages_ and its help and address requests go to FailingHelp.
  std::unique_ptr<TMainform> NewMainform() {
    return std::make_unique<TMainform>(*options_, *language_, ver_, messages_, monitor_, help_);
  }

  // The tests compare what this returns with NotFoundText to tell a missing key from a real text.
  QString Text(const QString& section, const QString& key) const {
    return language_->GetString(section, key);
  }

  QTemporaryDir dir_;
  std::unique_ptr<TOptions> options_;
  std::unique_ptr<TLanguage> language_;
  TVerInfo ver_;
  RecordingMessageService messages_;
  FakeMonitor monitor_;
  FailingHelp help_;
};

// MissingLanguageKeys lists the keys the window asks for that the file lacks. The scans below
// catch texts that reached the screen some other way.
TEST_P(ShippedLanguageWindows, MainWindowHasEveryText) {
  const std::unique_ptr<TMainform> form = NewMainform();
  const QStringList missing = MissingLanguageKeys(form.get(), *language_);
  EXPECT_TRUE(missing.isEmpty()) << "missing: " << Joined(missing).toStdString();

  // Nothing on screen reads as a missing text, whoever put it there.
  const QString notFound = language_->NotFoundText();
  // Every widget is checked for its tool tip. Only labels and buttons are checked for their text
  // as well.
  for (const QWidget* widget : form->findChildren<QWidget*>()) {
    EXPECT_NE(widget->toolTip(), notFound) << widget->objectName().toStdString();
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
      EXPECT_NE(label->text(), notFound) << label->objectName().toStdString();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
      EXPECT_NE(button->text(), notFound) << button->objectName().toStdString();
    }
  }
  // Actions are not widgets, so the loop above misses menu items and they need a pass of their
  // own.
  for (const QAction* action : form->findChildren<QAction*>())
    EXPECT_NE(action->text(), notFound) << action->objectName().toStdString();
  // The live data table's column headers are items rather than widgets, so neither loop above
  // reaches them.
  const auto* grid = form->findChild<QTableWidget*>(u"Livedata_StringGrid"_s);
  ASSERT_NE(grid, nullptr);
  for (int column = 0; column < grid->columnCount(); ++column)
    EXPECT_NE(grid->horizontalHeaderItem(column)->text(), notFound) << column;
}

TEST_P(ShippedLanguageWindows, GraphWindowHasEveryText) {
  // This chooser always cancels. The window needs one to be built, and nothing in this test opens
  // it.
  struct NoColors final : ColorChooser {
    std::optional<std::uint32_t> Choose(std::uint32_t, QWidget*) override { return std::nullopt; }
  } colors;
  TGraphsform window(*options_, *language_, messages_, colors);
  const QStringList missing = MissingLanguageKeys(&window, *language_);
  EXPECT_TRUE(missing.isEmpty()) << "missing: " << Joined(missing).toStdString();
  // The menu's items, the percentages aside, each have their own letter.
  for (const QMenu* menu : window.findChildren<QMenu*>()) {
    std::vector<std::pair<QString, QString>> items;
    for (const QAction* action : menu->actions()) {
      // Actions carrying a languageComponent property, the percentages, are left out of both the
      // must-have-a-letter check and the clash check.
      if (action->property("languageComponent").isValid()) continue;
      items.emplace_back(action->objectName(), action->text());
      EXPECT_TRUE(Mnemonic(action->text()).has_value()) << action->text().toStdString();
    }
    // Clashes are counted within one menu only, so the same letter may appear in two different
    // menus.
    const QStringList clashes = MnemonicClashes(items);
    EXPECT_TRUE(clashes.isEmpty()) << Joined(clashes).toStdString();
  }
}

TEST_P(ShippedLanguageWindows, PagesHaveDistinctNames) {
  const std::unique_ptr<TMainform> form = NewMainform();
  const auto* pages = form->findChild<QTabWidget*>(u"PageControl"_s);
  ASSERT_NE(pages, nullptr);
  QStringList names;
  // Tabs are compared by their exact text. A blank name fails on its own, and a repeated name is
  // reported for the later tab.
  for (int i = 0; i < pages->count(); ++i) {
    const QString name = pages->tabText(i);
    EXPECT_FALSE(name.trimmed().isEmpty()) << i;
    EXPECT_FALSE(names.contains(name)) << name.toStdString();
    names.append(name);
  }
}

TEST_P(ShippedLanguageWindows, EveryMenuItemHasItsOwnAccelerator) {
  const std::unique_ptr<TMainform> form = NewMainform();
  QList<QMenu*> menus = form->findChildren<QMenu*>();
  ASSERT_FALSE(menus.isEmpty());
  std::vector<std::pair<QString, QString>> bar;
  // Every bar entry must open a menu. The entry is reported under that menu's object name.
  for (const QAction* action : form->menuBar()->actions()) {
    ASSERT_NE(action->menu(), nullptr);
    bar.emplace_back(action->menu()->objectName(), action->text());
  }
  // The bar is one group and each menu is another, so a letter may repeat across groups but not
  // within one. findChildren searches recursively, so nested menus also form groups of their own.
  std::vector<std::vector<std::pair<QString, QString>>> groups{bar};
  for (const QMenu* menu : menus) {
    std::vector<std::pair<QString, QString>> items;
    for (const QAction* action : menu->actions()) {
      // A hidden item cannot be chosen, by letter or otherwise.
      if (action->isSeparator() || !action->isVisible()) continue;
      items.emplace_back(action->objectName(), action->text());
    }
    // A menu whose items are all hidden or separators gives an empty group, and an empty group
    // always passes.
    groups.push_back(items);
  }
  for (const auto& group : groups) {
    for (const auto& [name, caption] : group)
      EXPECT_TRUE(Mnemonic(caption).has_value())
          << name.toStdString() << ": " << caption.toStdString();
    const QStringList clashes = MnemonicClashes(group);
    EXPECT_TRUE(clashes.isEmpty()) << Joined(clashes).toStdString();
  }
}

TEST_P(ShippedLanguageWindows, AcceleratorsOfAPageDoNotClashWithTheMenuBar) {
  const std::unique_ptr<TMainform> form = NewMainform();
  const auto* pages = form->findChild<QTabWidget*>(u"PageControl"_s);
  ASSERT_NE(pages, nullptr);
  std::vector<std::pair<QString, QString>> bar;
  // Unlike the test above, an entry without a menu is kept here, with an empty name, because its
  // letter still counts.
  for (const QAction* action : form->menuBar()->actions())
    bar.emplace_back(action->menu() ? action->menu()->objectName() : QString(), action->text());
  for (int i = 0; i < pages->count(); ++i) {
    // What one Alt+letter can reach while the page shows.
    std::vector<std::pair<QString, QString>> reachable = bar;
    // findChildren reaches every widget nested anywhere on the page, not only its direct children.
    for (const QWidget* widget : pages->widget(i)->findChildren<QWidget*>()) {
      if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        reachable.emplace_back(button->objectName(), button->text());
      const auto* label = qobject_cast<const QLabel*>(widget);
      // A label's accelerator acts only when the label has a buddy to pass focus to, so labels
      // without one cannot clash.
      if (label && label->buddy()) reachable.emplace_back(label->objectName(), label->text());
    }
    // Each page is checked against the bar separately. Two pages may share a letter, because only
    // one page shows at a time.
    const QStringList clashes = MnemonicClashes(reachable);
    EXPECT_TRUE(clashes.isEmpty())
        << pages->widget(i)->objectName().toStdString() << ": " << Joined(clashes).toStdString();
  }
}

TEST_P(ShippedLanguageWindows, AboutBoxHasEveryTextAndFillsItsPlaceholders) {
  const QString dbVersion = monitor_.DbVersion();
  TAboutBox box(ver_, *language_, dbVersion, u"https://www.example.org/"_s, help_);
  QStringList missing = MissingLanguageKeys(&box, *language_);
  // A label showing a picture has no caption: one would replace the picture.
  for (const QLabel* label : box.findChildren<QLabel*>()) {
    // A label showing a pixmap is excused from its TAboutBox/<object>->Caption entry. Every other
    // missing key still fails.
    if (!label->pixmap().isNull())
      missing.removeAll(u"TAboutBox/"_s + label->objectName() + u"->Caption"_s);
  }
  EXPECT_TRUE(missing.isEmpty()) << "missing: " << Joined(missing).toStdString();

  const auto* logo = box.findChild<QLabel*>(u"ProgramIcon"_s);
  ASSERT_NE(logo, nullptr);
  EXPECT_FALSE(logo->pixmap().isNull());
  EXPECT_EQ(box.windowTitle(), Text(u"TAboutBox"_s, u"Caption"_s));

  struct Filled {
    const char* label;
    QString value;
  };
  // Each label must contain its value and no leftover '%', which would be a placeholder the box
  // did not fill. Files_Label appears three times, once for each path given to ShowFiles.
  const Filled filled[] = {
      {"ProductName_Label", ver_.ProductName},
      {"Version_Label", ver_.FileVersion},
      {"DBVersion_Label", dbVersion},
      {"Languagefileversion_Label", language_->Verinfo().Str_Version},
      {"Copyright_Label", ver_.LegalCopyright},
      {"Files_Label", u"/data/traffic.db"_s},
      {"Files_Label", u"/config/quorvel.ini"_s},
      {"Files_Label", u"/data/error.txt"_s},
  };
  // Files_Label is filled only by ShowFiles, so this call must come before the check loop.
  box.ShowFiles(u"/data/traffic.db"_s, u"/config/quorvel.ini"_s, u"/data/error.txt"_s);
  for (const Filled& f : filled) {
    const auto* label = box.findChild<QLabel*>(QString::fromLatin1(f.label));
    ASSERT_NE(label, nullptr) << f.label;
    EXPECT_TRUE(label->text().contains(f.value)) << f.label << ": " << label->text().toStdString();
    EXPECT_FALSE(label->text().contains(u'%')) << f.label << ": " << label->text().toStdString();
  }

  // The program's legal notice speaks the language of the file, with its year.
  TVerInfo dated = ver_;
  dated.LegalCopyright = u"Copyright (C) 2031 the Quorvel developers"_s;
  TAboutBox translated(dated, *language_, dbVersion, u"https://www.example.org/"_s, help_);
  EXPECT_EQ(translated.findChild<QLabel*>(u"Copyright_Label"_s)->text(),
            Text(u"About"_s, u"Copyright"_s).replace(u"%year%"_s, u"2031"_s));
  // Without this check, the equality above would also pass for a file whose text has no %year% at
  // all.
  EXPECT_TRUE(Text(u"About"_s, u"Copyright"_s).contains(u"%year%"_s));
}

// A message the main window words with a text of the file, and the
// placeholders it fills in.
struct MessageCase {
  // The message's key in the TMainform section of the language file.
  const char* key;
  // Triggers the message on a fresh window and returns each placeholder paired with the value it
  // should be replaced with.
  std::function<std::vector<std::pair<QString, QString>>(TMainform&, TOptions&)> show;
};

const MessageCase kMessages[] = {
    {"StrHelpNotFound",
     [](TMainform& form, TOptions&) -> std::vector<std::pair<QString, QString>> {
       // FailingHelp refuses the page, so the window reports StrHelpNotFound with the page name.
       form.ShowHelp(u"statistics.htm"_s);
       return {{u"%page%"_s, u"statistics.htm"_s}};
     }},
    {"StrAddressNotOpened",
     [](TMainform& form, TOptions& options) -> std::vector<std::pair<QString, QString>> {
       // kVariables has no bug report address, so %address% is expected to be filled with an empty
       // string.
       form.findChild<QAction*>(u"Reportbug1"_s)->trigger();
       return {{u"%address%"_s, QString()}, {u"%configfile%"_s, options.GetVariablesFile()}};
     }},
    {"StrOptionsNotSaved",
     [](TMainform& form, TOptions& options) -> std::vector<std::pair<QString, QString>> {
       // A folder in the place of the options file cannot be written.
       QFile::remove(options.OptionsFilePath());
       // mkpath puts a directory at the options file's own path. The save during CloseProcedure
       // then fails and reports that path.
       QDir().mkpath(options.OptionsFilePath());
       form.CloseProcedure();
       return {{u"%configfile%"_s, options.OptionsFilePath()}};
     }},
};

TEST_P(ShippedLanguageWindows, MessagesAreWordedByTheFile) {
  for (const MessageCase& c : kMessages) {
    SCOPED_TRACE(c.key);
    // The recorder is shared between the cases, so it is cleared and a new window is built for
    // each case.
    messages_.messages.clear();
    const std::unique_ptr<TMainform> form = NewMainform();
    const auto placeholders = c.show(*form, *options_);

    QString expected = Text(u"TMainform"_s, QString::fromLatin1(c.key));
    // Each placeholder must appear in the file's text, matched without regard to case. It is then
    // replaced the same way, which builds the message the window is expected to show.
    for (const auto& [placeholder, value] : placeholders) {
      EXPECT_TRUE(expected.contains(placeholder, Qt::CaseInsensitive)) << placeholder.toStdString();
      expected.replace(placeholder, value, Qt::CaseInsensitive);
    }
    // Exactly one message is expected per case. A second one would mean the action reported more
    // than the one failure.
    ASSERT_EQ(messages_.messages.size(), 1u);
    EXPECT_EQ(messages_.messages[0].text.toStdString(), expected.toStdString());
    EXPECT_FALSE(messages_.messages[0].text.contains(u'%'))
        << messages_.messages[0].text.toStdString();
    // All three cases use the file's error title as the caption.
    EXPECT_EQ(messages_.messages[0].caption, language_->ErrorTitle());
  }
}

TEST_P(ShippedLanguageWindows, ShortInfoTitleIsTheFilesText) {
  const std::unique_ptr<TMainform> form = NewMainform();
  // startsWith lets the window add text after the file's title.
  form->ShowShortInfo();
  const QString title = Text(u"TMainform"_s, u"StrShortInfoBalloonTitle"_s);
  EXPECT_NE(title, language_->NotFoundText());
  EXPECT_TRUE(form->LastShortInfoTitle().startsWith(title))
      << form->LastShortInfoTitle().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Files, ShippedLanguageWindows, ::testing::ValuesIn(kShippedFiles),
                         [](const auto& info) {
                           // Each test name is the file name up to its first dot, so deutsch.lan
                           // gives deutsch.
                           return QString::fromUtf8(info.param).section(u'.', 0, 0).toStdString();
                         });

}  // namespace
