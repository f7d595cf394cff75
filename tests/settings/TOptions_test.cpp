/*
 * Tests TOptions, which loads and saves the program's options file. The tests use a temporary
 * program directory and a temporary config folder. The fixture writes a variables file before each
 * test, because section names and the database and cache names come from it. Location points
 * TOptions at both directories, and RecordingHooks collects error messages instead of showing
 * them. The cases cover defaults, value limits on load, round trips of every key table, migration
 * of old names, the choice of directory, listener hooks, locale-dependent numbers, and failed
 * writes that must leave the file as it was.
 */
#include "settings/TOptions.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <type_traits>
#include <variant>

#include "base/IniFile.h"
#include "settings/DefaultLanguage.h"
#include "settings/OptionKeys.h"
#include "support/OptionsTestSupport.h"
#include "support/ProgramFiles.h"

using namespace Qt::StringLiterals;

namespace {

// Extra keys appended to the standard fixture. Their byte-separated lists come back as the two
// speed entries and four values that NamesComeFromTheVariablesFile checks.
const QByteArray kVariables = qvtest::VariablesConf(
    "Errorfile=errors.log\n"
    "MaxSpeedEntries=\xFFModem 56k\xFF\xFE"
    "DSL\n"
    "MaxSpeedValues=4200\xFE"
    "7000\xFE"
    "16000\xFE"
    "128000\n");

// Counts how often files of a directory are put in place (created, or renamed
// onto), as the kernel reports it; a rewrite by a temporary file and a rename
// is one replacement.
class FileReplacements {
 public:
  // IN_NONBLOCK lets Drain read until the queue is empty instead of blocking. IN_CREATE plus
  // IN_MOVED_TO counts both a new file and a rename onto an existing name, while writes in place
  // are not counted.
  explicit FileReplacements(const QString& dir) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_GE(inotify_add_watch(fd_, QFile::encodeName(dir).constData(), IN_CREATE | IN_MOVED_TO),
              0);
  }
  // fd_ is negative when inotify_init1 failed, so only a real descriptor is closed.
  ~FileReplacements() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor a second time.
  FileReplacements(const FileReplacements&) = delete;
  FileReplacements& operator=(const FileReplacements&) = delete;

  // Replacements of the named file since the last call.
  int Take(const QString& name) {
    // Pending events are counted first. Removing the name afterwards makes the next Take for it
    // start again from zero.
    Drain();
    const int count = counts_.value(name);
    counts_.remove(name);
    return count;
  }

 private:
  void Drain() {
    // Aligned for inotify_event so that the casts below read whole headers.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      // On the non-blocking descriptor, read returns -1 once no event is pending, which ends the
      // drain. A return of 0 stops it as well.
      if (n <= 0) return;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // Events without a name (len 0) are skipped. The name is NUL-padded, and decodeName stops
        // at the first NUL.
        if (event->len > 0) ++counts_[QFile::decodeName(event->name)];
        // Each record is the fixed header plus len name bytes, padding included, which is the step
        // to the next record.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  int fd_;
  // Counts per file name since the last Take of that name.
  QHash<QString, int> counts_;
};

// One recorded call of the showError hook.
struct Message {
  QString text;
  QString caption;
};

class TOptionsTest : public testing::Test {
 protected:
  // Every test starts from the same variables file beside the program, which gives the section
  // names General, Window and so on. Tests that need no such file remove it.
  void SetUp() override { WriteBytes(ProgramDir(u"variables.conf"_s), kVariables); }

  QString ProgramDir(const QString& name) const { return QDir(programDir_.path()).filePath(name); }
  QString ProgramIni() const { return ProgramDir(u"quorvel.ini"_s); }
  QString AppDataIni() const { return QDir(appData_.path()).filePath(u"quorvel/quorvel.ini"_s); }

  ProgramLocation Location() const {
    ProgramLocation location;
    location.programDir = programDir_.path();
    location.executableName = u"quorvel"_s;
    const QString root = appData_.path();
    // root is captured by value, so the function stays valid after this ProgramLocation is copied.
    // Being a function, it lets a test return an empty root instead.
    location.appDataRoot = [root] { return root; };
    return location;
  }

  // Routes showError into messages_, so a test can compare exact text and caption.
  TOptionsHooks RecordingHooks() {
    TOptionsHooks hooks;
    hooks.showError = [this](const QString& text, const QString& caption) {
      messages_.push_back({text, caption});
    };
    return hooks;
  }

  QTemporaryDir programDir_;
  QTemporaryDir appData_;
  std::vector<Message> messages_;
};

// A first start speaks the session's language: German for a German locale,
// English for any other; a stored choice wins over the locale.
TEST_F(TOptionsTest, TheFirstStartsLanguageFollowsTheSessionLocale) {
  struct Case {
    QLocale locale;
    QByteArray stored;
    const char* expected;
  };
  // With nothing stored, the locale decides. German in any country gives deutsch.lan; any other
  // language, the C locale included, gives english.lan. A stored languagefilename wins either way.
  const Case cases[] = {
      {QLocale(QLocale::German, QLocale::Germany), "", "deutsch.lan"},
      {QLocale(QLocale::German, QLocale::Austria), "", "deutsch.lan"},
      {QLocale(QLocale::English, QLocale::UnitedStates), "", "english.lan"},
      {QLocale(QLocale::French, QLocale::France), "", "english.lan"},
      {QLocale::c(), "", "english.lan"},
      {QLocale(QLocale::English, QLocale::UnitedStates), "languagefilename=deutsch.lan\n",
       "deutsch.lan"},
      {QLocale(QLocale::German, QLocale::Germany), "languagefilename=english.lan\n",
       "english.lan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale.name().toStdString() + " " + c.stored.toStdString());
    // With false, the constructor reads nothing. The file can therefore be written to
    // OptionsFilePath first and then read by Load.
    TOptions first(Location(), false, {}, c.locale);
    // Written under [General] at whatever path TOptions chose, so the case does not depend on
    // which directory that is.
    WriteBytes(first.OptionsFilePath(), "[General]\n" + c.stored);
    ASSERT_TRUE(first.Load());
    EXPECT_EQ(first.GetLanguageFileName(), QString::fromLatin1(c.expected));
  }
}

TEST_F(TOptionsTest, EmptyDirectoryGivesEveryDefault) {
  TOptions options(Location());
  ASSERT_TRUE(options.Load());
  const Settings::Model& m = options.Model();

  EXPECT_TRUE(options.GetUseProgramDirectory());
  EXPECT_EQ(options.GetHelpFile(), u"Hilfe.chm"_s);
  // The language follows the session's locale (see the table below).
  EXPECT_EQ(options.GetLanguageFileName(), DefaultLanguageFile(QLocale()));
  EXPECT_EQ(options.GetLastUpdate(), 0.0);
  EXPECT_EQ(options.GetConversionBase(), 1024);
  EXPECT_TRUE(options.GetScreenshotOnException());
  EXPECT_EQ(options.GetSnapDistance(), 15);
  EXPECT_EQ(options.GetOnTopInsertAfter(), -1);
  EXPECT_EQ(options.GetOnTopLeader(), nullptr);

  const Settings::General& g = m.general;
  EXPECT_FALSE(g.converter);
  EXPECT_TRUE(g.dfuEngine);
  // The poll interval defaults to the track bar's lowest value, 1 s.
  EXPECT_EQ(g.pollIntervalSeconds, 1);
  EXPECT_EQ(g.PollIntervalMs(), 1000);
  EXPECT_EQ(g.basePrio, 4);
  EXPECT_TRUE(g.firstReadingIsBaseline);
  EXPECT_EQ(g.autoUpdate, 0);
  EXPECT_EQ(g.proxyServer, QString());
  EXPECT_EQ(g.proxyPort, 0);
  EXPECT_EQ(g.proxyAuthenticate, QString());
  EXPECT_EQ(g.proxyPassword, QString());
  EXPECT_TRUE(g.nicEngine);
  EXPECT_EQ(g.snapshotIntervalText, u"5"_s);
  // The default text of 5 minutes gives 300000 ms.
  EXPECT_EQ(g.SnapshotIntervalMs(), 300000);
  EXPECT_EQ(g.snapValueText, u"15"_s);
  EXPECT_TRUE(g.transOnMove);
  EXPECT_TRUE(g.utilizationGraphs);
  EXPECT_TRUE(g.utilizationStats);
  EXPECT_FALSE(g.cutPeaks);
  EXPECT_EQ(g.closeProcedure, 0);
  EXPECT_EQ(g.livedataSizingMode, 2);
  EXPECT_EQ(g.statisticSizingMode, 2);
  EXPECT_TRUE(g.saveIniInProgramDir);
  EXPECT_FALSE(g.showBalloonOnMouseOver);
  EXPECT_TRUE(g.hideType23);
  EXPECT_TRUE(g.hideType24);
  EXPECT_TRUE(g.hideType131);
  EXPECT_FALSE(g.backupB4Update);
  EXPECT_EQ(g.backupFolder, u"_backup"_s);

  const Settings::Window& w = m.window;
  EXPECT_EQ(w.state, 0);
  EXPECT_EQ(w.top, 0);
  EXPECT_EQ(w.left, 0);
  EXPECT_EQ(w.width, 250);
  EXPECT_EQ(w.height, 100);
  EXPECT_TRUE(w.visible);

  const Settings::Reports& r = m.reports;
  EXPECT_FALSE(r.autoReport);
  EXPECT_EQ(r.dayOfAutoReport, u"1"_s);
  EXPECT_EQ(r.comboBox1Index, 1);
  EXPECT_EQ(r.comboBox2Index, 2);
  EXPECT_EQ(r.comboBox3Index, 2);
  EXPECT_EQ(r.comboBox4Index, 3);
  EXPECT_TRUE(r.dailyReport);
  EXPECT_TRUE(r.monthlyReport);
  EXPECT_TRUE(r.yearlyReport);
  EXPECT_EQ(r.path, QString());
  EXPECT_FALSE(r.ownReport);
  EXPECT_EQ(r.ownReportFrom, u"27"_s);
  EXPECT_EQ(r.ownReportTo, u"26"_s);
  EXPECT_TRUE(r.integrateUtilization);
  EXPECT_EQ(r.reportFormat, 0);
  EXPECT_TRUE(r.includeBasicCss);

  const Settings::TcpServer& s = m.tcpServer;
  ASSERT_EQ(s.bindings.size(), 1u);
  // A server switched on listens to this machine only and takes the update
  // and report commands only from it.
  EXPECT_EQ(s.bindings[0], (Settings::TcpServer::Binding{u"127.0.0.1"_s, 2209}));
  EXPECT_EQ(s.maxConnections, 5);
  EXPECT_FALSE(s.forbidActiveFunctions);
  EXPECT_FALSE(s.allowRemoteActiveFunctions);
  // Off even though a default binding exists; the file has to switch the server on.
  EXPECT_FALSE(s.active);

  // Tweaks read on demand.
  EXPECT_EQ(options.GetOntopInterval(), 100);
  EXPECT_EQ(options.GetReportThreadPriority(), 0);
  EXPECT_EQ(options.GetStatisticThreadPriority(), 0);
  EXPECT_EQ(options.GetUpdateThreadPriority(), 0);

  // Loading writes nothing.
  EXPECT_FALSE(QFile::exists(ProgramIni()));
}

// Constructed with true, TOptions reads at once, so these values are there without a call to Load.
TEST_F(TOptionsTest, NamesComeFromTheVariablesFile) {
  TOptions options(Location(), true);
  EXPECT_EQ(options.GetGeneralSection(), u"General"_s);
  EXPECT_EQ(options.GetWindowSection(), u"Window"_s);
  EXPECT_EQ(options.GetReportsSection(), u"Reports"_s);
  EXPECT_EQ(options.GetTweaksSection(), u"Tweaks"_s);
  EXPECT_EQ(options.GetTCPServerSection(), u"TCPServer"_s);
  EXPECT_EQ(options.GetCaseSection(), u"CertainCases"_s);
  EXPECT_EQ(options.GetPreferencesTableName(), u"_prefs"_s);
  EXPECT_EQ(options.GetVariablesSection(), u"Variablen"_s);
  // The database file is resolved against the program directory, while the error and cache names
  // come back exactly as written.
  EXPECT_EQ(options.GetVariablesFile(), ProgramDir(u"variables.conf"_s));
  EXPECT_EQ(options.GetErrorFileName(), u"errors.log"_s);
  EXPECT_EQ(options.GetDatabaseFile(), ProgramDir(u"traffic.db"_s));
  EXPECT_EQ(options.GetCacheFileName(), u"traffic.cache"_s);
  // The byte-separated lists of kVariables split into two entries and four values.
  EXPECT_EQ(options.Model().general.maxSpeedEntries, (QStringList{u"Modem 56k"_s, u"DSL"_s}));
  EXPECT_EQ(options.GetMaxSpeedValues(),
            (QStringList{u"4200"_s, u"7000"_s, u"16000"_s, u"128000"_s}));
}

TEST_F(TOptionsTest, MissingVariablesFileGivesItsDefaults) {
  // Without the variables file, section names and the cache name are empty. Fixed fallbacks apply:
  // error.txt, Datenbank.mdb beside the program, and Error! as the single speed entry and value.
  QFile::remove(ProgramDir(u"variables.conf"_s));
  TOptions options(Location());
  ASSERT_TRUE(options.Load());
  EXPECT_EQ(options.GetGeneralSection(), QString());
  EXPECT_EQ(options.GetCaseSection(), QString());
  EXPECT_EQ(options.GetErrorFileName(), u"error.txt"_s);
  EXPECT_EQ(options.GetDatabaseFile(), ProgramDir(u"Datenbank.mdb"_s));
  EXPECT_EQ(options.GetCacheFileName(), QString());
  EXPECT_EQ(options.Model().general.maxSpeedEntries, QStringList{u"Error!"_s});
  EXPECT_EQ(options.GetMaxSpeedValues(), QStringList{u"Error!"_s});
}

TEST_F(TOptionsTest, LoadsCraftedFileWithControlLimits) {
  // Section names here differ in case from those TOptions writes, and several values lie outside
  // what their controls allow. The expectations below show each one read and brought into range.
  WriteBytes(ProgramIni(),
             "[general]\n"
             "CONVERTER=1\n"
             "dfu_engine=0\n"
             "nicengineintervall=99\n"
             "baseprio=0\n"
             "doubletraffic=0\n"
             "AutoUpdate=7\n"
             "ProxyServer=proxy.example.org\n"
             "ProxyPort=3128\n"
             "ProxyAuthenticate=me\n"
             "ProxyPassword=VUc\n"
             "nic_engine=0\n"
             "CacheInterval=5\n"
             "Snapdistance=7\n"
             "TransOnMove=0\n"
             "UtilizationGraphs=0\n"
             "UtilizationStats=0\n"
             "Cutpeaks=1\n"
             "CloseProcedure=-5\n"
             "Livedata_StringGridSizingMode=1\n"
             "Statistic_StringGridSizingMode=9\n"
             "ShowBalloonOnMouseOver=1\n"
             "Hide_dwtype23=0\n"
             "Hide_dwtype24=0\n"
             "Hide_dwtype131=0\n"
             "BackupB4Update=1\n"
             "Backupfolder=old copies\n"
             "helpfile=help\n"
             "languagefilename=english.lan\n"
             "[window]\nState=0\nTop=10\nLeft=20\nWidth=300\nHeight=400\nVisible=0\n"
             "[tweaks]\nscreenshotonexception=0\nOntop_Inverval=250\nTBT_Prio=1\nTST_Prio=2\n"
             "TUT_Prio=3\n"
             "[tcpserver]\nIPs=127.0.0.1\xFE::1\nPort=3000\nmaxconnections=2\n"
             "forbidactivefunctions=1\nactive=1\n"
             "[reports]\nautoreport=1\ndayofautoreport=15\nComboBox1Index=0\nComboBox2Index=12\n"
             "ComboBox3Index=8\nComboBox4Index=-3\ndailyreport=0\nmonthlyreport=0\n"
             "yearlyreport=0\npath=/tmp/report.html\nownreport=1\nownreport_from=3\n"
             "ownreport_to=2\nIntegrateUtilization=0\nReportformat=5\nIncludeBasicCSS=0\n");
  std::vector<int> snapHook;
  TOptionsHooks hooks;
  // The hook fires once during Load, with the loaded distance.
  hooks.snapDistanceChanged = [&](int d) { snapHook.push_back(d); };
  TOptions options(Location(), false, hooks);
  ASSERT_TRUE(options.Load());
  const Settings::Model& m = options.Model();

  // converter=1 switches the conversion base from 1024 to 1000.
  EXPECT_EQ(options.GetConversionBase(), 1000);
  // doubletraffic=0 is read into firstReadingIsBaseline.
  EXPECT_FALSE(m.general.firstReadingIsBaseline);
  EXPECT_FALSE(options.GetScreenshotOnException());
  EXPECT_EQ(options.GetHelpFile(), u"help"_s);
  EXPECT_EQ(options.GetLanguageFileName(), u"english.lan"_s);
  EXPECT_EQ(options.GetSnapDistance(), 7);
  EXPECT_EQ(snapHook, std::vector<int>{7});

  const Settings::General& g = m.general;
  EXPECT_TRUE(g.converter);
  EXPECT_FALSE(g.dfuEngine);
  // 99 s is clamped to 30. Further down, baseprio 0 becomes 1 and AutoUpdate 7 becomes 3.
  EXPECT_EQ(g.pollIntervalSeconds, 30);
  EXPECT_EQ(g.PollIntervalMs(), 30000);
  EXPECT_EQ(g.basePrio, 1);
  EXPECT_EQ(g.autoUpdate, 3);
  EXPECT_EQ(g.proxyServer, u"proxy.example.org"_s);
  EXPECT_EQ(g.proxyPort, 3128);
  EXPECT_EQ(g.proxyAuthenticate, u"me"_s);
  EXPECT_EQ(g.proxyPassword, u"VUc"_s);
  EXPECT_FALSE(g.nicEngine);
  EXPECT_EQ(g.snapshotIntervalText, u"5"_s);
  EXPECT_EQ(g.SnapshotIntervalMs(), 300000);
  EXPECT_FALSE(g.transOnMove);
  EXPECT_FALSE(g.utilizationGraphs);
  EXPECT_FALSE(g.utilizationStats);
  EXPECT_TRUE(g.cutPeaks);
  // CloseProcedure -5 is below its radio group and becomes -1. Statistic sizing mode 9 goes to the
  // group's top item, 2.
  EXPECT_EQ(g.closeProcedure, -1);
  EXPECT_EQ(g.livedataSizingMode, 1);
  EXPECT_EQ(g.statisticSizingMode, 2);
  EXPECT_TRUE(g.showBalloonOnMouseOver);
  EXPECT_FALSE(g.hideType23);
  EXPECT_FALSE(g.hideType24);
  EXPECT_FALSE(g.hideType131);
  EXPECT_TRUE(g.backupB4Update);
  EXPECT_EQ(g.backupFolder, u"old copies"_s);

  EXPECT_EQ(m.window.top, 10);
  EXPECT_EQ(m.window.left, 20);
  EXPECT_EQ(m.window.width, 300);
  EXPECT_EQ(m.window.height, 400);
  EXPECT_FALSE(m.window.visible);

  EXPECT_EQ(options.GetOntopInterval(), 250);
  EXPECT_EQ(options.GetReportThreadPriority(), 1);
  EXPECT_EQ(options.GetStatisticThreadPriority(), 2);
  EXPECT_EQ(options.GetUpdateThreadPriority(), 3);

  const Settings::TcpServer& s = m.tcpServer;
  // The two addresses in IPs each become a binding with the one Port.
  EXPECT_EQ(s.bindings,
            (std::vector<Settings::TcpServer::Binding>{{u"127.0.0.1"_s, 3000}, {u"::1"_s, 3000}}));
  EXPECT_EQ(s.maxConnections, 2);
  EXPECT_TRUE(s.forbidActiveFunctions);
  EXPECT_TRUE(s.active);

  const Settings::Reports& r = m.reports;
  EXPECT_TRUE(r.autoReport);
  EXPECT_EQ(r.dayOfAutoReport, u"15"_s);
  EXPECT_EQ(r.comboBox1Index, 0);
  // Drop-down indexes out of range, 12 and -3, become -1 (no item). 8 is kept, so that list
  // reaches at least nine items.
  EXPECT_EQ(r.comboBox2Index, -1);
  EXPECT_EQ(r.comboBox3Index, 8);
  EXPECT_EQ(r.comboBox4Index, -1);
  EXPECT_FALSE(r.dailyReport);
  EXPECT_FALSE(r.monthlyReport);
  EXPECT_FALSE(r.yearlyReport);
  EXPECT_EQ(r.path, u"/tmp/report.html"_s);
  EXPECT_TRUE(r.ownReport);
  EXPECT_EQ(r.ownReportFrom, u"3"_s);
  EXPECT_EQ(r.ownReportTo, u"2"_s);
  EXPECT_FALSE(r.integrateUtilization);
  // Reportformat 5 comes back as 1, the top of its radio group.
  EXPECT_EQ(r.reportFormat, 1);
  EXPECT_FALSE(r.includeBasicCss);
}

TEST_F(TOptionsTest, SaveThenLoadGivesTheSameSettings) {
  TOptions first(Location(), true);
  Settings::Model& m = first.Model();
  m.general.converter = true;
  m.general.SetBasePrio(5);
  m.general.snapshotIntervalText = u"10"_s;
  m.general.backupFolder = u"with space"_s;
  // State 0 so that the bounds are read back; a maximised state would leave them unread.
  m.window = {0, 11, 22, 333, 444, false};
  m.reports.path = u"/srv/r e p.html"_s;
  m.reports.comboBox4Index = 6;
  m.tcpServer.bindings = {{u"10.0.0.1"_s, 4000}, {u"10.0.0.2"_s, 4000}};
  m.tcpServer.maxConnections = 9;
  first.SetLanguageFileName(u"english.lan"_s);
  // A fractional LastUpdate, 45000.5, has to survive the save and the next load.
  first.SetLastUpdate(45000.5);
  ASSERT_TRUE(first.Save());

  // A second instance reads what the first one wrote.
  TOptions second(Location(), true);
  const Settings::Model& n = second.Model();
  EXPECT_TRUE(n.general.converter);
  EXPECT_EQ(n.general.basePrio, 5);
  EXPECT_EQ(n.general.SnapshotIntervalMs(), 600000);
  EXPECT_EQ(n.general.backupFolder, u"with space"_s);
  EXPECT_EQ(n.window.top, 11);
  EXPECT_EQ(n.window.left, 22);
  EXPECT_EQ(n.window.width, 333);
  EXPECT_EQ(n.window.height, 444);
  EXPECT_FALSE(n.window.visible);
  EXPECT_EQ(n.reports.path, u"/srv/r e p.html"_s);
  EXPECT_EQ(n.reports.comboBox4Index, 6);
  EXPECT_EQ(n.tcpServer.bindings, m.tcpServer.bindings);
  EXPECT_EQ(n.tcpServer.maxConnections, 9);
  EXPECT_EQ(second.GetLanguageFileName(), u"english.lan"_s);
  EXPECT_DOUBLE_EQ(second.GetLastUpdate(), 45000.5);
}

TEST_F(TOptionsTest, SaveWritesGeneralKeysInOrder) {
  TOptions options(Location(), true);
  // Save writes the General keys in this fixed order. The proxy keys are left to SaveProxy, so
  // they are absent here.
  ASSERT_TRUE(options.Save());
  EXPECT_EQ(IniReadSection(u"General"_s, ProgramIni()),
            (QStringList{u"converter"_s,
                         u"dfu_engine"_s,
                         u"nicengineintervall"_s,
                         u"baseprio"_s,
                         u"doubletraffic"_s,
                         u"AutoUpdate"_s,
                         u"nic_engine"_s,
                         u"CacheInterval"_s,
                         u"Snapdistance"_s,
                         u"TransOnMove"_s,
                         u"UtilizationGraphs"_s,
                         u"UtilizationStats"_s,
                         u"Cutpeaks"_s,
                         u"CloseProcedure"_s,
                         u"Livedata_StringGridSizingMode"_s,
                         u"Statistic_StringGridSizingMode"_s,
                         u"ShowBalloonOnMouseOver"_s,
                         u"Hide_dwtype23"_s,
                         u"Hide_dwtype24"_s,
                         u"Hide_dwtype131"_s,
                         u"BackupB4Update"_s,
                         u"Backupfolder"_s,
                         u"AppTraffic"_s,
                         u"oldinipath"_s,
                         u"languagefilename"_s,
                         u"Lastupdate"_s,
                         u"helpfile"_s}));
  EXPECT_FALSE(IniValueExists(u"General"_s, u"ProxyServer"_s, ProgramIni()));
}

// Gives every field of a key table a value other than its default that its
// control accepts; texts get numbers, so the snapshot interval is a number too.
template <typename Part, std::size_t N>
void SetOtherThanDefaults(Part& part, const Settings::OptionKey<Part> (&keys)[N], int& next) {
  // A default-constructed part supplies each field's default to differ from.
  const Part fresh{};
  for (const Settings::OptionKey<Part>& k : keys) {
    // field is a variant of member pointers, so each visit sees its own member's type.
    std::visit(
        [&](auto member) {
          using T = std::remove_cvref_t<decltype(part.*member)>;
          if constexpr (std::is_same_v<T, bool>) {
            // A bool takes the opposite of its default.
            part.*member = !(fresh.*member);
          } else if constexpr (std::is_same_v<T, int>) {
            // An int takes its default plus one when the key's range keeps it, otherwise default
            // minus one. For a radio group 0..2 with default 2, 3 is cut back to 2, so 1 is used.
            const int value = fresh.*member + 1;
            part.*member = k.range.Apply(value) == value ? value : fresh.*member - 1;
          } else if constexpr (std::is_same_v<T, double>) {
            // Doubles and texts take rising numbers from next, so no two fields share a value and
            // a swapped key shows up as a wrong value.
            part.*member = fresh.*member + next++;
          } else {
            part.*member = QString::number(next++);
          }
        },
        k.field);
  }
}

// Every written key of the table is in the file under its section and came
// back into its field.
template <typename Part, std::size_t N>
void ExpectWrittenAndReadBack(const Part& saved, const Part& loaded,
                              const Settings::OptionKey<Part> (&keys)[N], const QString& section,
                              const QString& file) {
  for (const Settings::OptionKey<Part>& k : keys) {
    // Keys marked WrittenBy::None are skipped.
    if (k.writtenBy == Settings::WrittenBy::None) continue;
    const QString key = QString::fromUtf16(k.key);
    SCOPED_TRACE(key.toStdString());
    // The table's key name must be in the file. A key saved under one spelling and loaded under
    // another fails here.
    EXPECT_TRUE(IniValueExists(section, key, file));
    // Reading through the same member pointer checks that each value came back into the field it
    // left.
    std::visit([&](auto member) { EXPECT_EQ(loaded.*member, saved.*member); }, k.field);
  }
}

TEST_F(TOptionsTest, EveryTableKeyIsSavedAndLoadedUnderOneName) {
  TOptions first(Location(), true);
  Settings::Model& m = first.Model();
  // Numbering starts at 40, so text fields get "40", "41" and so on.
  int next = 40;
  SetOtherThanDefaults(m.general, Settings::kGeneralKeys, next);
  SetOtherThanDefaults(m.window, Settings::kWindowKeys, next);
  SetOtherThanDefaults(m.reports, Settings::kReportKeys, next);
  SetOtherThanDefaults(m.tcpServer, Settings::kTcpServerKeys, next);
  m.window.state = 0;  // the placement is read back for a normal window only
  ASSERT_TRUE(first.Save());
  // SaveProxy is called too, since Save leaves the proxy keys out.
  ASSERT_TRUE(first.SaveProxy());

  TOptions second(Location(), true);
  const Settings::Model& n = second.Model();
  const QString file = ProgramIni();
  ExpectWrittenAndReadBack(m.general, n.general, Settings::kGeneralKeys, u"General"_s, file);
  ExpectWrittenAndReadBack(m.window, n.window, Settings::kWindowKeys, u"Window"_s, file);
  ExpectWrittenAndReadBack(m.reports, n.reports, Settings::kReportKeys, u"Reports"_s, file);
  ExpectWrittenAndReadBack(m.tcpServer, n.tcpServer, Settings::kTcpServerKeys, u"TCPServer"_s,
                           file);
  // The snapshot text is a number here, so its timer is that many minutes times 60000.
  EXPECT_EQ(n.general.SnapshotIntervalMs(), m.general.snapshotIntervalText.toInt() * 60000);
}

// A save reads the options file once and replaces it once, whatever number
// of keys it writes.
TEST_F(TOptionsTest, EachSaveReplacesTheOptionsFileOnce) {
  // The file already exists, so each save replaces it rather than creating it, and either way
  // counts once.
  WriteBytes(ProgramIni(), "[General]\nconverter=1\n");
  TOptions options(Location(), true);
  const std::pair<const char*, bool (TOptions::*)()> saves[] = {
      {"Save", &TOptions::Save},
      {"Save again", &TOptions::Save},
      {"SaveWindow", &TOptions::SaveWindow},
      {"SaveReports", &TOptions::SaveReports},
      {"SaveProxy", &TOptions::SaveProxy},
  };
  // Take drains the events after each save, so each count belongs to exactly one save.
  FileReplacements replacements(programDir_.path());
  for (const auto& [name, save] : saves) {
    SCOPED_TRACE(name);
    ASSERT_TRUE((options.*save)());
    EXPECT_EQ(replacements.Take(u"quorvel.ini"_s), 1);
  }
  // After all saves, Window holds exactly as many keys as kWindowKeys.
  EXPECT_EQ(IniReadSection(u"Window"_s, ProgramIni()).size(), std::size(Settings::kWindowKeys));
}

// With the options in the user's config folder, that file is replaced once
// and the one beside the program, which says so, once.
TEST_F(TOptionsTest, SaveIntoTheConfigFolderReplacesEachFileOnce) {
  // oldinipath=0 in the file beside the program sends the options to the config folder.
  WriteBytes(ProgramIni(), "[General]\noldinipath=0\n");
  TOptions options(Location(), true);
  const QString appDataDir = QFileInfo(options.OptionsFilePath()).path();
  ASSERT_EQ(options.OptionsFilePath(), AppDataIni());
  FileReplacements programDirFiles(programDir_.path());
  FileReplacements appDataFiles(appDataDir);
  // Both watches exist before the save, so a second write of either file would show as a count of
  // 2.
  ASSERT_TRUE(options.Save());
  EXPECT_EQ(appDataFiles.Take(u"quorvel.ini"_s), 1);
  EXPECT_EQ(programDirFiles.Take(u"quorvel.ini"_s), 1);
  // The file beside the program keeps oldinipath false and gets no Reports path; that key lives
  // only in the config folder's file.
  EXPECT_FALSE(IniReadBool(u"General"_s, u"oldinipath"_s, true, ProgramIni()));
  EXPECT_TRUE(IniValueExists(u"Reports"_s, u"path"_s, AppDataIni()));
  EXPECT_FALSE(IniValueExists(u"Reports"_s, u"path"_s, ProgramIni()));
}

// Out-of-range, empty and garbled values of the poll interval end up within
// the track bar's range, as the program polls.
TEST_F(TOptionsTest, PollIntervalFromTheFileIsClamped) {
  // Empty and non-numeric text end at 1, like 0 and -4.
  const std::pair<const char*, int> cases[] = {
      {"", 1}, {"0", 1}, {"-4", 1}, {"soon", 1}, {"1", 1}, {"12", 12}, {"30", 30}, {"31", 30},
  };
  for (const auto& [text, seconds] : cases) {
    SCOPED_TRACE(text);
    WriteBytes(ProgramIni(), QByteArray("[General]\nnicengineintervall=") + text + '\n');
    TOptions options(Location(), true);
    EXPECT_EQ(options.Model().general.pollIntervalSeconds, seconds);
    EXPECT_EQ(options.Model().general.PollIntervalMs(), seconds * 1000);
  }
}

TEST_F(TOptionsTest, SaveProxyWritesOnlyProxyKeys) {
  TOptions options(Location(), true);
  options.Model().general.proxyServer = u"proxy"_s;
  options.Model().general.proxyPort = 8080;
  options.Model().general.proxyAuthenticate = u"user"_s;
  options.Model().general.proxyPassword = u"VUc"_s;
  ASSERT_TRUE(options.SaveProxy());
  // A fresh file holds only the four proxy keys, in this order.
  EXPECT_EQ(
      IniReadSection(u"General"_s, ProgramIni()),
      (QStringList{u"ProxyServer"_s, u"ProxyPort"_s, u"ProxyAuthenticate"_s, u"ProxyPassword"_s}));
  EXPECT_EQ(IniReadString(u"General"_s, u"ProxyPassword"_s, QString(), ProgramIni()), u"VUc"_s);
}

TEST_F(TOptionsTest, MigratesOldSectionsAndKeys) {
  // Old section and key names: Allgemein, Fenster and Berichte, with keys such as Sprachdateiname
  // and Pfad. Load reads them under the current names and rewrites the file.
  WriteBytes(ProgramIni(),
             "[Allgemein]\n"
             "Sprachdateiname=english.lan\n"
             "Umrechnung=1\n"
             "Hilfedatei=manual\n"
             "ProxyServer=kept.example.org\n"
             "[Fenster]\nState=2\n"
             "[Berichte]\nPfad=/tmp/old.html\nAutoBericht=1\nEigenerbericht_von=5\n"
             "ComboBox1Index=4\n");
  TOptions options(Location());
  ASSERT_TRUE(options.Load());
  EXPECT_EQ(options.GetLanguageFileName(), u"english.lan"_s);
  EXPECT_EQ(options.GetHelpFile(), u"manual"_s);
  // Umrechnung=1 is taken as the converter key, so the base is 1000.
  EXPECT_EQ(options.GetConversionBase(), 1000);
  EXPECT_EQ(options.Model().general.proxyServer, u"kept.example.org"_s);
  EXPECT_EQ(options.Model().reports.path, u"/tmp/old.html"_s);
  EXPECT_TRUE(options.Model().reports.autoReport);
  EXPECT_EQ(options.Model().reports.ownReportFrom, u"5"_s);
  EXPECT_EQ(options.Model().reports.comboBox1Index, 4);

  const QString f = ProgramIni();
  // After Load the old sections are gone from the file.
  EXPECT_FALSE(IniSectionExists(u"Allgemein"_s, f));
  EXPECT_FALSE(IniSectionExists(u"Fenster"_s, f));
  EXPECT_FALSE(IniSectionExists(u"Berichte"_s, f));
  EXPECT_EQ(IniReadString(u"General"_s, u"languagefilename"_s, QString(), f), u"english.lan"_s);
  EXPECT_EQ(IniReadString(u"Reports"_s, u"path"_s, QString(), f), u"/tmp/old.html"_s);

  // On a current file the migration changes nothing.
  const QByteArray migrated = ReadBytes(f);
  TOptions again(Location());
  ASSERT_TRUE(again.Load());
  EXPECT_EQ(ReadBytes(f), migrated);
}

TEST_F(TOptionsTest, MigrationWithoutSectionNamesLosesNothing) {
  QFile::remove(ProgramDir(u"variables.conf"_s));
  // Without variables.conf the current section names are empty. The key is renamed but stays under
  // Allgemein, rather than being dropped.
  WriteBytes(ProgramIni(), "[Allgemein]\nSprachdateiname=english.lan\n");
  TOptions options(Location());
  ASSERT_TRUE(options.Load());
  EXPECT_EQ(IniReadString(u"Allgemein"_s, u"languagefilename"_s, QString(), ProgramIni()),
            u"english.lan"_s);
}

TEST_F(TOptionsTest, SwitchingToAppDataStartsFromACopy) {
  WriteBytes(ProgramIni(), "[General]\nconverter=0\nProxyServer=only.in.program.dir\n");
  TOptions options(Location(), true);
  // Switching clears saveIniInProgramDir. The next Save copies the program directory's file into
  // the config folder and writes there.
  options.SetUseProgramDirectory(false);
  EXPECT_FALSE(options.Model().general.saveIniInProgramDir);
  options.Model().general.converter = true;
  ASSERT_TRUE(options.Save());

  EXPECT_EQ(options.OptionsFilePath(), AppDataIni());
  // The file beside the program keeps converter=0 and gains oldinipath=0, which points later
  // starts to the config folder.
  EXPECT_FALSE(IniReadBool(u"General"_s, u"oldinipath"_s, true, ProgramIni()));
  EXPECT_FALSE(IniReadBool(u"General"_s, u"converter"_s, true, ProgramIni()));
  EXPECT_FALSE(IniValueExists(u"Reports"_s, u"path"_s, ProgramIni()));

  EXPECT_TRUE(IniReadBool(u"General"_s, u"converter"_s, false, AppDataIni()));
  EXPECT_EQ(IniReadString(u"General"_s, u"ProxyServer"_s, QString(), AppDataIni()),
            u"only.in.program.dir"_s);
  EXPECT_TRUE(IniValueExists(u"Reports"_s, u"path"_s, AppDataIni()));

  // A new instance follows oldinipath and reads converter=1 from the config folder's file.
  TOptions next(Location(), true);
  EXPECT_FALSE(next.GetUseProgramDirectory());
  EXPECT_FALSE(next.Model().general.saveIniInProgramDir);
  EXPECT_EQ(next.GetConversionBase(), 1000);
}

TEST_F(TOptionsTest, ReadOnlyTweaksComeFromTheProgramDirectory) {
  // The two files disagree on Ontop_Inverval, and the program directory's 250 wins.
  // screenshotonexception=0 exists only in the config folder's file and is still taken from there.
  WriteBytes(ProgramIni(), "[General]\noldinipath=0\n[Tweaks]\nOntop_Inverval=250\n");
  QDir().mkpath(QFileInfo(AppDataIni()).path());
  WriteBytes(AppDataIni(), "[Tweaks]\nOntop_Inverval=999\nscreenshotonexception=0\n");
  TOptions options(Location(), true);
  EXPECT_EQ(options.GetOntopInterval(), 250);
  EXPECT_FALSE(options.GetScreenshotOnException());
}

TEST_F(TOptionsTest, NoAppDataFolderMeansProgramDirectory) {
  ProgramLocation location = Location();
  // An empty config root keeps the options beside the program, even after asking for the config
  // folder.
  location.appDataRoot = [] { return QString(); };
  TOptions options(location, true);
  options.SetUseProgramDirectory(false);
  EXPECT_EQ(options.OptionsFilePath(), ProgramIni());
}

TEST_F(TOptionsTest, MaximisedWindowLeavesBoundsUnread) {
  // State 2 leaves the bounds at their defaults, 0, 0, 250 and 100, whatever the file says.
  WriteBytes(ProgramIni(), "[Window]\nState=2\nTop=10\nLeft=20\nWidth=300\nHeight=400\n");
  TOptions options(Location(), true);
  const Settings::Window& w = options.Model().window;
  EXPECT_EQ(w.state, 2);
  EXPECT_EQ(w.top, 0);
  EXPECT_EQ(w.left, 0);
  EXPECT_EQ(w.width, 250);
  EXPECT_EQ(w.height, 100);
}

// Snapshots run every five minutes unless the stored value switches them off;
// whatever was stored is written back as it was.
TEST_F(TOptionsTest, CacheIntervalAsStored) {
  struct Case {
    const char* ini;
    QString text;
    int ms;
  };
  // The text is kept as stored, even when it is not a number; only the timer falls to 0. 12
  // minutes gives 720000, while 99999 * 60000 exceeds an int.
  const Case cases[] = {
      {"[General]\nnic_engine=1\n", u"5"_s, 300000},  // missing: the default
      {"[General]\nCacheInterval=0\n", u"0"_s, 0},
      {"[General]\nCacheInterval=\n", QString(), 0},
      {"[General]\nCacheInterval=soon\n", u"soon"_s, 0},
      {"[General]\nCacheInterval=-3\n", u"-3"_s, 0},
      {"[General]\nCacheInterval=12\n", u"12"_s, 720000},
      {"[General]\nCacheInterval=99999\n", u"99999"_s, 0},  // no timer holds it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    WriteBytes(ProgramIni(), c.ini);
    TOptions options(Location(), true);
    EXPECT_EQ(options.Model().general.snapshotIntervalText, c.text);
    EXPECT_EQ(options.Model().general.SnapshotIntervalMs(), c.ms);
    ASSERT_TRUE(options.Save());
    // The "?" default tells an empty stored value apart from an absent key.
    EXPECT_EQ(IniReadString(u"General"_s, u"CacheInterval"_s, u"?"_s, ProgramIni()), c.text);
  }
}

TEST_F(TOptionsTest, SnapDistanceOutsideTheEditsRangeIsIgnored) {
  // 30 is kept as text but not used, so the distance stays at its default 15.
  WriteBytes(ProgramIni(), "[General]\nSnapdistance=30\n");
  TOptions options(Location(), true);
  EXPECT_EQ(options.Model().general.snapValueText, u"30"_s);
  EXPECT_EQ(options.GetSnapDistance(), 15);
  // The setter refuses -1 but takes 40.
  options.SetSnapDistance(-1);
  EXPECT_EQ(options.GetSnapDistance(), 15);
  options.SetSnapDistance(40);
  EXPECT_EQ(options.GetSnapDistance(), 40);
}

TEST_F(TOptionsTest, EmptyIpListGivesNoBindingAndSavesDefaultPort) {
  WriteBytes(ProgramIni(), "[TCPServer]\nIPs=\nPort=3000\n");
  TOptions options(Location(), true);
  // An empty IPs value gives no bindings at all, not the default loopback one.
  EXPECT_TRUE(options.Model().tcpServer.bindings.empty());
  ASSERT_TRUE(options.Save());
  // With no binding to carry a port, Save writes the default 2209 instead of the file's 3000. It
  // still writes IPs.
  EXPECT_EQ(IniReadInteger(u"TCPServer"_s, u"Port"_s, 0, ProgramIni()), 2209);
  EXPECT_TRUE(IniValueExists(u"TCPServer"_s, u"IPs"_s, ProgramIni()));

  TOptions reloaded(Location(), true);
  EXPECT_TRUE(reloaded.Model().tcpServer.bindings.empty());
}

TEST_F(TOptionsTest, ServerThatCannotListenIsReportedAndLoadingGoesOn) {
  WriteBytes(ProgramIni(), "[TCPServer]\nactive=1\n[Reports]\npath=/tmp/after.html\n");
  TOptionsHooks hooks = RecordingHooks();
  std::vector<bool> requests;
  // The hook gets the default loopback binding and refuses. Load shows one message, marks the
  // server inactive and still reads the sections that follow.
  hooks.switchServer = [&](const Settings::TcpServer& server, bool active, QString* error) {
    requests.push_back(active);
    EXPECT_EQ(server.bindings.size(), 1u);
    *error = u"Address already in use"_s;
    return false;
  };
  TOptions options(Location(), false, hooks);
  EXPECT_TRUE(options.Load());
  EXPECT_EQ(requests, std::vector<bool>{true});
  EXPECT_FALSE(options.Model().tcpServer.active);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text,
            u"Error in TOptions_Class->TOptions::Load (318) - Cannot activate TCPServer, "
            u"Errormessage: Address already in use"_s);
  EXPECT_EQ(messages_[0].caption, u"Title"_s);
  EXPECT_EQ(options.Model().reports.path, u"/tmp/after.html"_s);
}

TEST_F(TOptionsTest, ServerSwitchedAsTheFileSays) {
  WriteBytes(ProgramIni(), "[TCPServer]\nactive=1\n");
  TOptionsHooks hooks = RecordingHooks();
  // A hook that succeeds keeps active as the file says and shows nothing.
  hooks.switchServer = [](const Settings::TcpServer&, bool, QString*) { return true; };
  TOptions options(Location(), true, hooks);
  EXPECT_TRUE(options.Model().tcpServer.active);
  EXPECT_TRUE(messages_.empty());
}

// The program loads the options before the records exist and switches the
// server once they do, with the same report when listening fails.
TEST_F(TOptionsTest, ServerSwitchedLaterKeepsTheFilesIdleTimeAndReportsFailure) {
  WriteBytes(ProgramIni(),
             "[TCPServer]\nactive=1\nmaxconnections=7\n[Tweaks]\ntcpserveridleseconds=42\n");
  TOptions options(Location(), true);
  EXPECT_TRUE(options.Model().tcpServer.active);
  EXPECT_EQ(options.Model().tcpServer.idleSeconds, 42);
  EXPECT_FALSE(options.ApplyTcpServer(true));  // no hook yet

  TOptionsHooks hooks = RecordingHooks();
  Settings::TcpServer seen;
  hooks.switchServer = [&](const Settings::TcpServer& server, bool, QString* error) {
    seen = server;
    *error = u"Cannot assign requested address"_s;
    return false;
  };
  // After SetHooks the next apply passes the loaded model to the hook, including maxconnections 7
  // and the idle time 42 from the Tweaks section.
  options.SetHooks(hooks);
  EXPECT_FALSE(options.ApplyTcpServer(true));
  EXPECT_EQ(seen.maxConnections, 7);
  EXPECT_EQ(seen.idleSeconds, 42);
  // A failed switch clears active and shows one message, just as a failure during Load does.
  EXPECT_FALSE(options.Model().tcpServer.active);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_TRUE(messages_[0].text.endsWith(u"Errormessage: Cannot assign requested address"_s));
}

TEST_F(TOptionsTest, LastUpdateUsesTheLocale) {
  // The stored number has a decimal comma. The German locale reads it as 45000.25; the US locale
  // cannot parse it and gives 0.
  WriteBytes(ProgramIni(), "[General]\nLastupdate=45000,25\n");
  const QLocale german(QLocale::German, QLocale::Germany);
  const QLocale us(QLocale::English, QLocale::UnitedStates);

  TOptions inGerman(Location(), true, {}, german);
  EXPECT_DOUBLE_EQ(inGerman.GetLastUpdate(), 45000.25);
  TOptions inUs(Location(), true, {}, us);
  EXPECT_DOUBLE_EQ(inUs.GetLastUpdate(), 0.0);

  // Each instance writes the value in its own locale's format. SaveWindow is enough, since it
  // writes Lastupdate as well.
  inUs.SetLastUpdate(45001.5);
  ASSERT_TRUE(inUs.SaveWindow());
  EXPECT_EQ(IniReadString(u"General"_s, u"Lastupdate"_s, QString(), ProgramIni()), u"45001.5"_s);
  ASSERT_TRUE(inGerman.SaveWindow());
  EXPECT_EQ(IniReadString(u"General"_s, u"Lastupdate"_s, QString(), ProgramIni()), u"45000,25"_s);
}

TEST_F(TOptionsTest, FailedSaveReportsFalseAndKeepsTheFile) {
  TOptions options(Location(), true);
  ASSERT_TRUE(options.Save());
  const QByteArray before = ReadBytes(ProgramIni());
  options.Model().general.converter = true;
  bool saved = true;
  bool savedWindow = true;
  bool savedProxy = true;
  {
    // The limit is scoped so that it ends before the file is read back for comparison.
    FileSizeLimit limit(16);
    saved = options.Save();
    savedWindow = options.SaveWindow();
    savedProxy = options.SaveProxy();
  }
  EXPECT_FALSE(saved);
  EXPECT_FALSE(savedWindow);
  EXPECT_FALSE(savedProxy);
  EXPECT_EQ(ReadBytes(ProgramIni()), before);
}

TEST_F(TOptionsTest, SaveIntoUnwritableDirectoryFails) {
  if (RunningAsRoot()) GTEST_SKIP() << "permission bits do not restrict root";
  TOptions options(Location(), true);
  ASSERT_TRUE(options.Save());
  const QByteArray before = ReadBytes(ProgramIni());
  options.Model().general.converter = true;
  // Read and execute only, so nothing can be created in the directory. Permissions are restored
  // right after the save so the temporary directory can be removed.
  QFile::setPermissions(programDir_.path(), QFile::ReadOwner | QFile::ExeOwner);
  const bool saved = options.Save();
  QFile::setPermissions(programDir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_FALSE(saved);
  EXPECT_EQ(ReadBytes(ProgramIni()), before);
}

TEST_F(TOptionsTest, FailedMigrationMakesLoadFailWithTheReason) {
  WriteBytes(ProgramIni(), "[Allgemein]\nUmrechnung=1\nbasisprio=3\n");
  const QByteArray before = ReadBytes(ProgramIni());
  TOptions options(Location());
  QString error;
  bool loaded = true;
  {
    FileSizeLimit limit(16);
    // Load rewrites the file to migrate the old section. When that write fails, Load returns false
    // with an error that begins with the file's path, and the old file stays as it was.
    loaded = options.Load(&error);
  }
  EXPECT_FALSE(loaded);
  EXPECT_TRUE(error.startsWith(u"Cannot write the file \""_s + ProgramIni()))
      << error.toStdString();
  EXPECT_EQ(ReadBytes(ProgramIni()), before);
}

TEST_F(TOptionsTest, OptionsFileThatIsADirectory) {
  // A directory at the options path: Load keeps the defaults and succeeds, while Save fails.
  ASSERT_TRUE(QDir().mkpath(ProgramIni()));
  TOptions options(Location());
  EXPECT_TRUE(options.Load());
  EXPECT_EQ(options.Model().general.basePrio, 4);
  EXPECT_FALSE(options.Save());
}

}  // namespace

// The system service's options file belongs to the administrator: loading
// reads it, no save writes it (nor anything beside the program), and each
// save reports success, since not writing is what is wanted.
TEST_F(TOptionsTest, ReadOnlyOptionsFileIsReadAndNeverWritten) {
  const QString file = QDir(appData_.path()).filePath(u"etc-quorvel.ini"_s);
  const QByteArray content = "; the administrator's file\n[General]\nnicengineintervall=7\n";
  WriteBytes(file, content);
  ProgramLocation location = Location();
  // optionsFile and optionsReadOnly replace the usual choice of path.
  location.optionsFile = file;
  location.optionsReadOnly = true;
  TOptions options(location);
  ASSERT_TRUE(options.Load());
  EXPECT_EQ(options.OptionsFilePath(), file);
  EXPECT_EQ(options.Model().general.pollIntervalSeconds, 7);
  // UnreadableOptionsFile is empty, since the file was read.
  EXPECT_EQ(options.UnreadableOptionsFile(), QString());

  options.Model().general.pollIntervalSeconds = 3;
  options.SetLanguageFileName(u"deutsch.lan"_s);
  EXPECT_TRUE(options.Save());
  EXPECT_TRUE(options.SaveWindow());
  EXPECT_TRUE(options.SaveReports());
  EXPECT_TRUE(options.SaveProxy());
  // SaveGeneralKey writes one General field, chosen by member pointer. Here it too leaves the file
  // as it was.
  options.SaveGeneralKey(&Settings::General::languageFileName);
  EXPECT_EQ(ReadBytes(file), content);
  // No save creates an options file in the program directory or the config folder either.
  EXPECT_FALSE(QFile::exists(ProgramIni()));
  EXPECT_FALSE(QFile::exists(AppDataIni()));
}

TEST_F(TOptionsTest, HttpListenerIsOffOnLoopbackByDefaultAndRoundTrips) {
  TOptions fresh(Location(), true);
  EXPECT_EQ(fresh.Model().http, Settings::Http{});
  EXPECT_EQ(fresh.Model().http.ips, QStringList{u"127.0.0.1"_s});
  EXPECT_EQ(fresh.Model().http.port, 9479);
  EXPECT_FALSE(fresh.Model().http.active);

  // Two addresses, a port and the active flag have to survive a save and a new load.
  fresh.Model().http = {{u"127.0.0.1"_s, u"::1"_s}, 8080, true};
  ASSERT_TRUE(fresh.Save());
  TOptions reloaded(Location(), true);
  EXPECT_EQ(reloaded.Model().http, fresh.Model().http);
}

TEST_F(TOptionsTest, HttpListenerThatCannotListenIsReportedAndLeftOff) {
  // The hook refuses port 80, so the listener stays off and the message names the HTTP server with
  // the hook's error.
  WriteBytes(ProgramIni(), "[HTTP]\nactive=1\nPort=80\n");
  TOptionsHooks hooks = RecordingHooks();
  hooks.switchHttp = [](const Settings::Http& http, bool, QString* error) {
    *error = u"127.0.0.1:%1: Permission denied"_s.arg(http.port);
    return false;
  };
  TOptions options(Location(), true, hooks);
  EXPECT_FALSE(options.Model().http.active);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text,
            u"Error in TOptions_Class->TOptions::Load (318) - Cannot activate HTTP server, "
            u"Errormessage: 127.0.0.1:80: Permission denied"_s);
}
