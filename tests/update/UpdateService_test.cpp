// The update function as the program uses it: the three starts, one operation
// at a time, the dialog's texts and buttons, the backup and the hand-over to
// the installer, against a loopback HTTP server.
#include "update/UpdateService.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>

#include "base/IniFile.h"
#include "settings/TOptions.h"
#include "support/FakeTextSource.h"
#include "support/FixedClock.h"
#include "support/HttpTestServer.h"
#include "support/OptionsTestSupport.h"
#include "support/ProgramFiles.h"
#include "support/QStringStream.h"
#include "support/QtPrinters.h"
#include "support/RecordingErrorReporter.h"
#include "update/InstallerLauncher.h"
#include "update/UpdateView.h"

using namespace Qt::Literals::StringLiterals;
using qvtest::HttpAnswer;
using qvtest::HttpTestServer;
using qvtest::ProcessEventsUntil;

namespace {

// A 16-byte text repeated 500 times, 8000 bytes.
const QByteArray kPatch = QByteArray("a patch archive ").repeated(500);

// Records every call; OfferDownload also enables the download button, and SetDownloadEnabled
// switches it later.
class RecordingView final : public UpdateView {
 public:
  void ShowOrRaise() override { ++shown; }
  void SetMessage(const QString& text) override { messages.append(text); }
  void OfferDownload(const QString& caption, const QString& hint) override {
    downloadCaption = caption;
    downloadHint = hint;
    downloadEnabled = true;
  }
  void SetDownloadEnabled(bool enabled) override { downloadEnabled = enabled; }
  void ShowProgress() override { progressShown = true; }
  void SetProgress(qint64 position, qint64 maximum) override {
    progress.append({position, maximum});
  }
  void OfferInstall(const QString& caption) override { installCaption = caption; }

  int shown = 0;
  QStringList messages;
  QString downloadCaption, downloadHint, installCaption;
  bool downloadEnabled = false;
  bool progressShown = false;
  QList<std::pair<qint64, qint64>> progress;
};

// Records each start as program|arguments|working directory; onStart runs at the moment of
// hand-over, and succeed = false fills the error text and reports failure.
class RecordingLauncher final : public InstallerLauncher {
 public:
  bool StartDetached(const QString& program, const QStringList& arguments,
                     const QString& workingDirectory, QString* error) override {
    calls.append(program + u'|' + arguments.join(u' ') + u'|' + workingDirectory);
    if (onStart) onStart();
    if (!succeed) *error = u"no such program"_s;
    return succeed;
  }
  QStringList calls;
  bool succeed = true;
  std::function<void()> onStart;
};

// A database holding one text, and the text such a database holds ("" when
// it cannot be read).
void WriteDatabase(const QString& path, const char* text) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
  // One table holding one row with the given text.
  const std::string sql =
      std::string("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('") + text + "')";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

std::string DatabaseText(const QString& path) {
  sqlite3* db = nullptr;
  std::string text;
  // Opened read-only so a missing or non-database file yields "" instead of a new database; each
  // step must succeed or the text stays empty.
  if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT v FROM t", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
      text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    // Finalize and close run on every path; both accept a null handle.
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return text;
}

class UpdateServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Listen());
    // The variables file names both server addresses, the installer program "update" and the error
    // file; the program and a real database give the backup something to copy.
    ASSERT_TRUE(qvtest::WriteVariables(QDir(dir.path()),
                                       "Update=" + server.Url(u"/version.txt"_s).toUtf8() +
                                           "\nurls=" + server.Url(u"/urls.txt"_s).toUtf8() +
                                           "\nUpdater=update\nErrorfile=error.txt\n"));
    WriteBytes(dir.filePath(u"quorvel"_s), "the program");
    WriteDatabase(dir.filePath(u"traffic.db"_s), "the database");
    options = std::make_unique<TOptions>(qvtest::ProgramLocationIn(dir.path()), true);
    SetAnswers();
  }

  // A server that offers version 9 with a patch and its checksum.
  void SetAnswers() {
    server.Set(u"/version.txt"_s, {200, "9.0.0.0\n"});
    // The URL file: the patch URL, a comma, and the lower-case SHA-256 of kPatch.
    server.Set(u"/urls.txt"_s,
               {200, server.Url(u"/q-9.7z"_s).toUtf8() + ", " +
                         QCryptographicHash::hash(kPatch, QCryptographicHash::Sha256).toHex()});
    server.Set(u"/q-9.7z"_s, {200, kPatch});
  }

  void Make(bool withView = true) {
    UpdateService::Services s;
    s.options = options.get();
    s.language = &texts;
    s.errorFile = &errors;
    s.clock = &clock;
    s.launcher = &launcher;
    s.programDir = dir.path();
    s.executablePath = dir.filePath(u"quorvel"_s);
    s.ownVersion = {2, 37, 0, 0};
    s.closeProgram = [this] { ++closed; };
    s.switchedOff = [this] { ++switchedOff; };
    s.stallTimeoutMs = 5000;
    s.packaged = packaged;
    service = std::make_unique<UpdateService>(std::move(s));
    // Counting operationEnded lets Ended wait for a running total across several operations.
    QObject::connect(service.get(), &UpdateService::operationEnded, [this] { ++ended; });
    if (withView) service->SetViewFactory([this] { return &view; });
  }
  // Waits until `count` operations have ended in all.
  bool Ended(int count) {
    // Operations finish through the event loop, so events are pumped until the count is reached
    // and nothing runs.
    return ProcessEventsUntil([&] { return ended >= count && !service->InProgress(); });
  }
  // Mode 0 turns automatic checks off, 1 offers the download, 3 downloads and installs on its own,
  // as the tests below use them.
  void SetMode(int mode) { options->Model().general.SetAutoUpdate(mode); }
  QString Patch() const { return dir.filePath(u"quorvel_patch.7z"_s); }

  QTemporaryDir dir;
  HttpTestServer server;
  std::unique_ptr<TOptions> options;
  // Texts come back as "section/key", so messages are compared by their keys.
  FakeTextSource texts{
      [](const QString& section, const QString& key) -> QString { return section + u'/' + key; }};
  RecordingErrorReporter errors;
  FixedClock clock{QDateTime(QDate(2026, 12, 9), QTime(15, 44, 0))};
  RecordingLauncher launcher;
  RecordingView view;
  std::unique_ptr<UpdateService> service;
  int closed = 0, switchedOff = 0, ended = 0;
  bool packaged = false;  // installed by a package
};

// The clock's day as whole days, the form the stored date takes.
const TDateTime kToday = EncodeDate(2026, 12, 9);

// An installed program, or one whose variables file names no update source:
// no start asks the server; a manual one says why on the dialog, the query
// server's in the error file, the automatic one nothing at all, ever.
TEST_F(UpdateServiceTest, WithoutAnUpdateSourceNothingIsFetchedAndTheReasonIsSaid) {
  struct Case {
    const char* name;
    bool packaged;
    QByteArray updateLine;
    QString reason;
  };
  const Case cases[] = {
      {"installed by a package", true, "Update=" + server.Url(u"/version.txt"_s).toUtf8(),
       u"Install/UpdatesFromPackageManager"_s},
      {"empty update address", false, "Update=", u"Install/NoUpdateSource"_s},
      {"update address of blanks", false, "Update=   ", u"Install/NoUpdateSource"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case rewrites the variables file and rebuilds the options and the service from it.
    ASSERT_TRUE(qvtest::WriteVariables(QDir(dir.path()), c.updateLine + "\nUpdater=update\n"));
    options = std::make_unique<TOptions>(qvtest::ProgramLocationIn(dir.path()), true);
    packaged = c.packaged;
    view = {};
    // The error file keeps entries across cases, so only those after this point are counted.
    const int errorsBefore = static_cast<int>(errors.Entries().size());
    SetMode(3);
    Make();
    // Day checks a whole month apart: none of them tries, none retries.
    for (int day = 0; day < 3; ++day) {
      // 31 days apart, more than the 30 the automatic check waits, so each would be due if a
      // source were usable.
      clock.Set(QDateTime(QDate(2026, 12, 9).addDays(31 * day), QTime(15, 44, 0)));
      service->AutomaticCheck();
    }
    EXPECT_EQ(view.shown, 0);
    EXPECT_FALSE(service->InProgress());

    // A manual start tells the reason on the dialog; a silent one writes it once to the error
    // file.
    service->StartUpdate(false);
    EXPECT_EQ(view.messages, QStringList{c.reason});
    EXPECT_EQ(view.shown, 1);
    service->StartUpdate(true);
    const QList<RecordingErrorReporter::Entry> logged = errors.Entries().mid(errorsBefore);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged[0].message, c.reason);

    EXPECT_FALSE(service->InProgress());
    EXPECT_TRUE(server.Requests().isEmpty()) << server.Requests().join(u", "_s).toStdString();
    EXPECT_FALSE(QFile::exists(Patch()));
    EXPECT_TRUE(launcher.calls.isEmpty());
    EXPECT_EQ(closed, 0);
  }
}

TEST_F(UpdateServiceTest, ManualCheckTellsTheResultAndTheSecondOneTheSameDayAsksNobody) {
  struct Case {
    QByteArray serverText;
    QString message;
  };
  const Case cases[] = {{"2.37.0.0", u"Updates/Update2"_s},
                        {"2.36.9.9", u"Updates/Update1"_s},
                        {"2.x", u"Updates/Update0"_s}};
  int operations = 0;
  Make();
  for (const Case& c : cases) {
    // Yesterday as the last check, so each case asks the server.
    options->SetLastUpdate(kToday - 1);
    server.Set(u"/version.txt"_s, {200, c.serverText});
    service->StartUpdate(false);
    ASSERT_TRUE(Ended(++operations));
    EXPECT_EQ(view.messages.last(), c.message) << c.serverText.constData();
    EXPECT_TRUE(view.downloadCaption.isEmpty());
  }
  EXPECT_EQ(view.shown, 3);
  EXPECT_EQ(options->GetLastUpdate(), kToday);
  const int requests = static_cast<int>(server.Requests().size());
  // The three checks set the date to today, so this fourth one answers Update6 without a request.
  service->StartUpdate(false);
  ASSERT_TRUE(Ended(++operations));
  EXPECT_EQ(view.messages.last(), u"Updates/Update6"_s);
  EXPECT_EQ(server.Requests().size(), requests);
}

TEST_F(UpdateServiceTest, NotifyOffersTheDownloadThenTheInstallation) {
  SetMode(1);
  Make();
  service->AutomaticCheck();
  ASSERT_TRUE(Ended(1));
  EXPECT_EQ(view.shown, 1);
  EXPECT_EQ(view.messages.last(), u"Updates/Update3"_s);
  EXPECT_EQ(view.downloadCaption, u"Updates/Update7 (9.0.0.0) Updates/Update8"_s);
  EXPECT_EQ(view.downloadHint, u"Updates/UpdatebuttonHint"_s);
  EXPECT_TRUE(view.downloadEnabled);
  EXPECT_EQ(server.Count(u"/urls.txt"_s), 0);  // nothing without the user

  // The click fetches the URL file and the patch; the patch is checked, the progress ends at its
  // full size, and installing is offered while the download button is disabled.
  service->DownloadClicked();
  ASSERT_TRUE(Ended(2));
  EXPECT_TRUE(view.progressShown);
  EXPECT_EQ(view.messages.last(), u"Updates/Update9"_s);
  EXPECT_EQ(view.installCaption, u"Updates/Update10"_s);
  EXPECT_EQ(ReadBytes(Patch()), kPatch);
  ASSERT_FALSE(view.progress.isEmpty());
  EXPECT_EQ(view.progress.last(), std::make_pair(kPatch.size(), kPatch.size()));
  EXPECT_FALSE(view.downloadEnabled);
  EXPECT_TRUE(launcher.calls.isEmpty());
  EXPECT_EQ(closed, 0);

  // The installer is started from the program directory with the patch's file name as its only
  // argument, and the program is asked to close once.
  service->InstallClicked();
  EXPECT_EQ(launcher.calls,
            QStringList{dir.filePath(u"update"_s) + u"|quorvel_patch.7z|"_s + dir.path()});
  EXPECT_EQ(closed, 1);
  // UpdateList's second entry keeps the patch URL read from the URL file.
  EXPECT_EQ(service->UpdateList()[1], server.Url(u"/q-9.7z"_s));
}

TEST_F(UpdateServiceTest, AutomaticCheckComesEveryThirtyDaysUnlessDisabled) {
  struct Case {
    int mode;
    TDateTime lastUpdate;
    bool checks;
  };
  // Mode 0 never checks; 29 days since the last check are too few, 30 are enough, and mode 2
  // checks after 30.5.
  const Case cases[] = {
      {0, 0, false}, {1, kToday - 29, false}, {1, kToday - 30, true}, {2, kToday - 30.5, true}};
  Make();
  for (const Case& c : cases) {
    SetMode(c.mode);
    options->SetLastUpdate(c.lastUpdate);
    const int before = server.Count(u"/version.txt"_s);
    const int endedBefore = ended;
    service->AutomaticCheck();
    // Only a started check must be waited for; otherwise nothing is in progress.
    if (c.checks) {
      ASSERT_TRUE(Ended(endedBefore + 1));
    }
    EXPECT_FALSE(service->InProgress());
    EXPECT_EQ(server.Count(u"/version.txt"_s) - before, c.checks ? 1 : 0) << c.mode;
  }
}

TEST_F(UpdateServiceTest, AutomaticCheckWithoutAnAnswerWaitsAnHourNotADay) {
  SetMode(1);
  // Headers, then the connection drops: no answer, the date stays.
  server.Set(u"/version.txt"_s, {200, "9.0.0.0", {}, 0, 0, 100});
  Make();
  struct Step {
    int minutesLater;
    int requests;
  };
  // A try without an answer is retried after an hour: minute 0 asks, minutes 1 and 59 do not, 61
  // asks again and 62 falls within that new hour.
  const Step steps[] = {{0, 1}, {1, 1}, {59, 1}, {61, 2}, {62, 2}};
  const QDateTime start = clock.Now();
  for (const Step& step : steps) {
    clock.Set(start.addSecs(step.minutesLater * 60));
    const int endedBefore = ended;
    service->AutomaticCheck();
    if (service->InProgress()) {
      ASSERT_TRUE(Ended(endedBefore + 1));
    }
    EXPECT_EQ(server.Count(u"/version.txt"_s), step.requests) << step.minutesLater;
  }
  // No answer ever came, so the stored date is still 0.
  EXPECT_EQ(options->GetLastUpdate(), 0);
  // The next hour's try gets its answer: that is the check of the day.
  SetAnswers();
  // 125 minutes is more than an hour after the try at 61, so this try asks and gets its answer.
  clock.Set(start.addSecs(125 * 60));
  service->AutomaticCheck();
  ASSERT_TRUE(Ended(ended + 1));
  EXPECT_EQ(options->GetLastUpdate(), kToday);
}

TEST_F(UpdateServiceTest, DownloadInstallBacksUpAndHandsOverWithoutAClick) {
  SetMode(3);
  // Mode 3 with the backup on: one automatic check goes through download, backup and hand-over
  // without a click.
  options->Model().general.backupB4Update = true;
  Make();
  QStringList backupAtStart;
  launcher.onStart = [&] {
    backupAtStart = QDir(dir.filePath(u"_backup"_s)).entryList(QDir::Files);
  };
  service->AutomaticCheck();
  ASSERT_TRUE(Ended(1));
  // The backup exists before the installer starts, named with the clock's stamp, and its database
  // copy reads back.
  EXPECT_EQ(backupAtStart,
            (QStringList{u"09.12.2026_154400_quorvel"_s, u"09.12.2026_154400_traffic.db"_s}));
  EXPECT_EQ(DatabaseText(dir.filePath(u"_backup/09.12.2026_154400_traffic.db"_s)), "the database");
  EXPECT_EQ(launcher.calls.size(), 1);
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(view.installCaption.isEmpty());
}

TEST_F(UpdateServiceTest, SilentStartInstallsWhateverTheModeAndNeedsNoDialog) {
  for (const int mode : {0, 1, 2}) {
    SetMode(mode);
    options->SetLastUpdate(0);
    closed = 0;
    ended = 0;
    launcher.calls.clear();
    // Without a view factory a silent start installs in modes 0, 1 and 2 alike and never shows a
    // dialog.
    Make(false);
    service->StartUpdate(true);
    ASSERT_TRUE(Ended(1));
    EXPECT_EQ(launcher.calls.size(), 1) << mode;
    EXPECT_EQ(closed, 1) << mode;
  }
  EXPECT_EQ(view.shown, 0);
  EXPECT_TRUE(view.messages.isEmpty());
}

TEST_F(UpdateServiceTest, OneOperationAtATime) {
  // A slowly answered version file keeps the first operation running while the other two starts
  // come in, and those are dropped.
  server.Set(u"/version.txt"_s, {200, "9.0.0.0", {}, 1, 300});
  Make();
  service->StartUpdate(false);
  service->StartUpdate(true);
  service->AutomaticCheck();
  ASSERT_TRUE(Ended(1));
  EXPECT_EQ(server.Count(u"/version.txt"_s), 1);
  EXPECT_TRUE(launcher.calls.isEmpty());
}

TEST_F(UpdateServiceTest, RedirectSwitchesUpdatesOffForGood) {
  SetMode(2);
  // The service switches updates off in the model and in the options file, keeps today as the
  // date, and logs one error without opening a dialog.
  server.Set(u"/version.txt"_s, {302, "", "https://example.invalid/version.txt"});
  Make();
  service->AutomaticCheck();
  ASSERT_TRUE(Ended(1));
  EXPECT_EQ(switchedOff, 1);
  EXPECT_EQ(options->Model().general.autoUpdate, 0);
  EXPECT_EQ(IniReadInteger(u"General"_s, u"AutoUpdate"_s, -1, options->OptionsFilePath()), 0);
  EXPECT_EQ(options->GetLastUpdate(), kToday);
  EXPECT_EQ(view.shown, 0);  // an automatic check that failed shows nothing
  ASSERT_EQ(errors.Entries().size(), 1);
}

TEST_F(UpdateServiceTest, FailuresAreShownAndNothingIsInstalled) {
  struct Case {
    const char* what;
    QString path;
    HttpAnswer answer;
    QString message;
  };
  // Error38 for the URL file, Error39 when no patch is offered, Error40 for a damaged or short
  // patch; no patch file may remain.
  const Case cases[] = {
      {"URL file missing", u"/urls.txt"_s, {404, "no"}, u"Errors/Error38 "_s},
      {"no patch offered", u"/urls.txt"_s, {200, "\"-\" \"\""}, u"Errors/Error39"_s},
      {"patch damaged on the way", u"/q-9.7z"_s, {200, "tampered"}, u"Errors/Error40 "_s},
      {"patch cut short",
       u"/q-9.7z"_s,
       {200, kPatch, {}, 1000, 0, kPatch.size() + 10},
       u"Errors/Error40 "_s},
  };
  for (const Case& c : cases) {
    SetAnswers();
    server.Set(c.path, c.answer);
    ended = 0;
    // A fresh service per case, with the counter reset, so Ended(1) waits for this case's download
    // only.
    Make();
    service->DownloadClicked();
    ASSERT_TRUE(Ended(1)) << c.what;
    EXPECT_TRUE(view.messages.last().startsWith(c.message)) << c.what << view.messages.last();
    EXPECT_FALSE(QFile::exists(Patch())) << c.what;
  }
  EXPECT_TRUE(launcher.calls.isEmpty());
  EXPECT_EQ(closed, 0);
}

TEST_F(UpdateServiceTest, ClosingTheDialogDuringADownloadIsRefusedAndStopsIt) {
  // A slowly sent patch keeps the download running long enough to try closing mid-way.
  server.Set(u"/q-9.7z"_s, {200, kPatch, {}, 50, 50});
  Make();
  service->DownloadClicked();
  // Part of the patch has come.
  ASSERT_TRUE(ProcessEventsUntil([&] {
    // Waits until part of the patch has come and its total is known.
    return !view.progress.isEmpty() && view.progress.last().first > 0 &&
           view.progress.last().first < kPatch.size() && view.progress.last().second > 1000;
  }));
  // Closing is refused while downloading, and the attempt stops the download, which then ends with
  // Error40 and no file.
  EXPECT_FALSE(service->MayCloseView());
  ASSERT_TRUE(Ended(1));
  EXPECT_TRUE(view.messages.last().startsWith(u"Errors/Error40 "_s)) << view.messages.last();
  EXPECT_FALSE(QFile::exists(Patch()));
  EXPECT_TRUE(service->MayCloseView());
}

TEST_F(UpdateServiceTest, ProgramKeepsRunningWhenTheHandOverFails) {
  Make();
  launcher.succeed = false;
  // The hand-over fails: the program stays open and Update12 shows the launcher's error text.
  service->StartUpdate(true);
  ASSERT_TRUE(Ended(1));
  EXPECT_EQ(closed, 0);
  EXPECT_TRUE(view.messages.last().startsWith(u"Updates/Update12 no such program"_s))
      << view.messages.last();

  // A backup that cannot be made stops the installation before the installer.
  launcher.succeed = true;
  launcher.calls.clear();
  options->Model().general.backupB4Update = true;
  // A file named _backup stands where the backup folder must go, so the backup fails with Update11
  // and the installer is not started.
  WriteBytes(dir.filePath(u"_backup"_s), "a file in the way");
  service->InstallClicked();
  EXPECT_TRUE(launcher.calls.isEmpty());
  EXPECT_EQ(closed, 0);
  EXPECT_TRUE(view.messages.last().startsWith(u"Updates/Update11 "_s)) << view.messages.last();
}

TEST_F(UpdateServiceTest, StopAtCloseAbortsTheRunningOperation) {
  // A slow version answer keeps the silent start running until Stop is called.
  server.Set(u"/version.txt"_s, {200, "9.0.0.0", {}, 1, 2000});
  Make();
  service->StartUpdate(true);
  ASSERT_TRUE(ProcessEventsUntil([&] { return server.Count(u"/version.txt"_s) == 1; }));
  // Stop ends the operation at once; events processed afterwards start no installer.
  service->Stop();
  EXPECT_FALSE(service->InProgress());
  QCoreApplication::processEvents();
  EXPECT_TRUE(launcher.calls.isEmpty());
}

}  // namespace
