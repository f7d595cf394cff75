/*
 * Checks how ChooseProgramLocation decides where data, shared files, options and reports live,
 * from facts about the running process. Each row of a table supplies those facts. Environment
 * lookups, writability and file existence are lambdas over the row's maps and sets, so no real
 * environment or file system is consulted and every layout can be tested on any machine. The
 * shared test compares the chosen layout and paths with the row and also checks the rules common
 * to every layout: which options are read-only, where the lock lives and what the stem is. A last
 * test checks OptionsFilePath when a single options file is already set.
 */
#include "base/ProgramLocation.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>

#include "support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace {

// One table row: the inputs the chooser sees, then every path it must produce. The name is also
// the generated test's name and the label printed on failure.
struct LayoutCase {
  const char* name;
  const char* executable;
  // Set in exactly the rows that expect the Service layout.
  bool service;
  // Environment the chooser sees; a variable absent from the map reads as an empty string.
  QMap<QString, QString> env;
  QSet<QString> writable;  // directories this process may write to
  QSet<QString> existing;  // files that exist
  FileLayout layout;
  const char* dataDir;
  const char* shareDir;
  const char* optionsFile;  // "" for the program directory's rule
  const char* reportsDir;
  const char* error;  // a part of the error text, "" for none
};

// Lets gtest show a failing row by its name instead of dumping the struct's raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// Shared file under the system share folder. In the installed and service rows that list it as
// existing, the share directory becomes its folder instead of the program directory.
const QString kShared = u"/usr/share/quorvel/variables.conf"_s;

class LocationChoiceTest : public testing::TestWithParam<LayoutCase> {};

// Builds LocationFacts from the row. The lambdas capture the row by reference and are called only
// within this test body. The documents directory is fixed so the installed rows' reports folder is
// known.
TEST_P(LocationChoiceTest, PutsEachFileWhereTheLayoutSays) {
  const LayoutCase& c = GetParam();
  LocationFacts facts;
  facts.executablePath = QString::fromUtf8(c.executable);
  facts.service = c.service;
  // Returns an empty QString for a variable the row leaves out.
  facts.env = [&c](const char* name) { return c.env.value(QString::fromLatin1(name)); };
  // Only directories listed exactly in writable count as writable, so a trailing slash or any
  // other spelling of the same folder would not match.
  facts.writableDir = [&c](const QString& dir) { return c.writable.contains(dir); };
  facts.exists = [&c](const QString& path) { return c.existing.contains(path); };
  // Installed rows expect this as the reports directory; portable and service rows put reports in
  // their data directory instead.
  facts.documentsDir = u"/home/ann/Documents"_s;

  const LocationChoice choice = ChooseProgramLocation(facts);
  const ProgramLocation& l = choice.location;
  // An empty fragment means there must be no error at all; otherwise the fragment only has to
  // occur somewhere in the message, so the wording around it can change.
  if (*c.error) {
    EXPECT_TRUE(choice.error.contains(QString::fromUtf8(c.error))) << choice.error.toStdString();
  } else {
    EXPECT_EQ(choice.error, QString());
  }
  // Fields are compared even in error rows, because the chooser still returns a fallback location,
  // such as the program directory as data directory when STATE_DIRECTORY is unset.
  EXPECT_EQ(l.layout, c.layout);
  EXPECT_EQ(l.DataDir(), QString::fromUtf8(c.dataDir));
  EXPECT_EQ(l.ShareDir(), QString::fromUtf8(c.shareDir));
  EXPECT_EQ(l.optionsFile, QString::fromUtf8(c.optionsFile));
  EXPECT_EQ(l.ReportsDir(), QString::fromUtf8(c.reportsDir));
  // Only the service's options belong to someone else.
  EXPECT_EQ(l.optionsReadOnly, c.layout == FileLayout::Service);
  // The service's lock sits with its state, so a second service on it is refused.
  EXPECT_EQ(l.lockDir, c.layout == FileLayout::Service ? l.dataDir : QString());
  // Every executable in the table gives the same stem, whether or not it has the -core suffix.
  EXPECT_EQ(l.Stem(), u"quorvel"_s);
}

using Env = QMap<QString, QString>;
// Only HOME is set, so installed rows fall back to .local/share and .config below it.
const Env kHome{{u"HOME"_s, u"/home/ann"_s}};
// XDG_CONFIG_HOME ends in a slash to check that the options path does not get a doubled separator.
const Env kXdg{{u"HOME"_s, u"/home/ann"_s},
               {u"XDG_DATA_HOME"_s, u"/srv/ann/data"_s},
               {u"XDG_CONFIG_HOME"_s, u"/srv/ann/config/"_s}};

// A writable program directory wins even when a share folder lies beside it. Without one, a copy
// becomes installed only when the shared file exists and a home is known; otherwise it stays
// portable. Relative XDG folders are ignored. A service takes the first entry of a colon-separated
// STATE_DIRECTORY, and QUORVEL_SYSTEM_OPTIONS replaces its default options path. A missing,
// read-only or relative state directory is still used where one is given, but comes with an error.
// The last argument names each generated test after its row.
INSTANTIATE_TEST_SUITE_P(
    Layouts, LocationChoiceTest,
    testing::Values(LayoutCase{"PortableWhereTheProgramDirectoryIsWritable",
                               "/opt/q/quorvel",
                               false,
                               kXdg,
                               {u"/opt/q"_s},
                               {},
                               FileLayout::Portable,
                               "/opt/q",
                               "/opt/q",
                               "",
                               "/opt/q",
                               ""},
                    LayoutCase{"PortableEvenWithAShareFolderBesideIt",
                               "/home/ann/q/bin/quorvel-core",
                               false,
                               kHome,
                               {u"/home/ann/q/bin"_s},
                               {u"/home/ann/q/share/quorvel/variables.conf"_s},
                               FileLayout::Portable,
                               "/home/ann/q/bin",
                               "/home/ann/q/bin",
                               "",
                               "/home/ann/q/bin",
                               ""},
                    LayoutCase{"InstalledUsesTheXdgFolders",
                               "/usr/bin/quorvel",
                               false,
                               kXdg,
                               {},
                               {kShared},
                               FileLayout::Installed,
                               "/srv/ann/data/quorvel",
                               "/usr/share/quorvel",
                               "/srv/ann/config/quorvel/quorvel.ini",
                               "/home/ann/Documents",
                               ""},
                    LayoutCase{"InstalledDefaultsUnderHome",
                               "/usr/bin/quorvel-core",
                               false,
                               kHome,
                               {},
                               {kShared},
                               FileLayout::Installed,
                               "/home/ann/.local/share/quorvel",
                               "/usr/share/quorvel",
                               "/home/ann/.config/quorvel/quorvel.ini",
                               "/home/ann/Documents",
                               ""},
                    LayoutCase{"RelativeXdgFoldersAreIgnored",
                               "/usr/bin/quorvel",
                               false,
                               {{u"HOME"_s, u"/home/ann"_s},
                                {u"XDG_DATA_HOME"_s, u"data"_s},
                                {u"XDG_CONFIG_HOME"_s, u"./cfg"_s}},
                               {},
                               {kShared},
                               FileLayout::Installed,
                               "/home/ann/.local/share/quorvel",
                               "/usr/share/quorvel",
                               "/home/ann/.config/quorvel/quorvel.ini",
                               "/home/ann/Documents",
                               ""},
                    LayoutCase{"ReadOnlyCopyWithoutShareFolderStaysPortable",
                               "/opt/q/quorvel",
                               false,
                               kHome,
                               {},
                               {},
                               FileLayout::Portable,
                               "/opt/q",
                               "/opt/q",
                               "",
                               "/opt/q",
                               ""},
                    LayoutCase{"ReadOnlyWithoutAnyHomeStaysPortable",
                               "/usr/bin/quorvel",
                               false,
                               {},
                               {},
                               {kShared},
                               FileLayout::Portable,
                               "/usr/bin",
                               "/usr/bin",
                               "",
                               "/usr/bin",
                               ""},
                    LayoutCase{"ServiceKeepsItsStateInTheStateDirectory",
                               "/usr/bin/quorvel-core",
                               true,
                               {{u"STATE_DIRECTORY"_s, u"/var/lib/quorvel"_s}},
                               {u"/var/lib/quorvel"_s},
                               {kShared},
                               FileLayout::Service,
                               "/var/lib/quorvel",
                               "/usr/share/quorvel",
                               "/etc/quorvel/quorvel.ini",
                               "/var/lib/quorvel",
                               ""},
                    LayoutCase{"ServiceTakesTheFirstOfSeveralStateDirectories",
                               "/usr/bin/quorvel-core",
                               true,
                               {{u"STATE_DIRECTORY"_s, u"/var/lib/quorvel:/var/lib/other"_s}},
                               {u"/var/lib/quorvel"_s},
                               {kShared},
                               FileLayout::Service,
                               "/var/lib/quorvel",
                               "/usr/share/quorvel",
                               "/etc/quorvel/quorvel.ini",
                               "/var/lib/quorvel",
                               ""},
                    LayoutCase{"ServiceOptionsFileCanBeNamed",
                               "/opt/q/quorvel-core",
                               true,
                               {{u"STATE_DIRECTORY"_s, u"/tmp/state"_s},
                                {u"QUORVEL_SYSTEM_OPTIONS"_s, u"/tmp/etc/quorvel.ini"_s}},
                               {u"/tmp/state"_s, u"/opt/q"_s},
                               {},
                               FileLayout::Service,
                               "/tmp/state",
                               "/opt/q",
                               "/tmp/etc/quorvel.ini",
                               "/tmp/state",
                               ""},
                    LayoutCase{"ServiceWithoutStateDirectory",
                               "/usr/bin/quorvel-core",
                               true,
                               kHome,
                               {},
                               {kShared},
                               FileLayout::Service,
                               "/usr/bin",
                               "/usr/share/quorvel",
                               "/etc/quorvel/quorvel.ini",
                               "/usr/bin",
                               "STATE_DIRECTORY is not set"},
                    LayoutCase{"ServiceWithReadOnlyStateDirectory",
                               "/usr/bin/quorvel-core",
                               true,
                               {{u"STATE_DIRECTORY"_s, u"/var/lib/quorvel"_s}},
                               {},
                               {kShared},
                               FileLayout::Service,
                               "/var/lib/quorvel",
                               "/usr/share/quorvel",
                               "/etc/quorvel/quorvel.ini",
                               "/var/lib/quorvel",
                               "cannot be written to"},
                    LayoutCase{"ServiceWithRelativeStateDirectory",
                               "/usr/bin/quorvel-core",
                               true,
                               {{u"STATE_DIRECTORY"_s, u"var/lib/quorvel"_s}},
                               {u"var/lib/quorvel"_s},
                               {kShared},
                               FileLayout::Service,
                               "var/lib/quorvel",
                               "/usr/share/quorvel",
                               "/etc/quorvel/quorvel.ini",
                               "var/lib/quorvel",
                               "no absolute path"}),
    [](const auto& info) { return std::string(info.param.name); });

// A layout with one options file uses it whatever "oldinipath" says, and
// creates nothing beside the program.
TEST(LocationOptionsFile, OneOptionsFileWinsOverTheProgramDirectoryRule) {
  // Nothing is created in this directory beforehand, so the final check can tell whether any call
  // made the config folder.
  QTemporaryDir dir;
  ProgramLocation location;
  location.programDir = dir.filePath(u"bin"_s);
  location.executableName = u"quorvel"_s;
  // The app-data root is given as a function returning a folder under the temporary directory; the
  // final check confirms that no folder was made there.
  location.appDataRoot = [&dir] { return dir.filePath(u"config"_s); };
  location.optionsFile = dir.filePath(u"etc/quorvel.ini"_s);
  // Both settings of the program-directory flag must give the same fixed file.
  for (const bool useProgramDirectory : {true, false}) {
    EXPECT_EQ(OptionsFilePath(useProgramDirectory, location), location.optionsFile);
  }
  // The program directory's own options path also gives the fixed file instead of a path beside
  // the program.
  EXPECT_EQ(location.ProgramDirOptionsFile(), location.optionsFile);
  EXPECT_FALSE(QFile::exists(dir.filePath(u"config"_s)));
}

}  // namespace
