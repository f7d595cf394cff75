/*
 * Tests the handler that runs when an event handler throws. It is expected to write one report
 * block to the error file, save the traffic totals and delete the cache, store a JPEG of the main
 * window, show one message and call the end-of-program callback once. The fixture builds a real
 * TrafficMonitor over a scripted interface table and polls it twice, so there are totals to save.
 * It also shows a small window whose object names form the path the report reads. Parts() hands
 * all of these to the handler, and FailInTimerEvent throws from inside Qt's event delivery.
 */
#include "app/FatalErrorHandler.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimerEvent>
#include <stdexcept>

#include "base/TVerInfo.h"
#include "settings/TOptions.h"
#include "support/ProgramFiles.h"
#include "support/RecordingMessageService.h"
#include "support/ScriptedInterfaceTable.h"
#include "support/StoreTestSupport.h"
#include "support/TestFiles.h"
#include "traffic/TrafficMonitor.h"

using namespace Qt::Literals::StringLiterals;
using store_test::At;
using store_test::FixedClock;

namespace {

// A timer handler that fails, as any event handler of the program might.
class FailingTimerTarget final : public QObject {
 protected:
  // The class declares no Q_OBJECT of its own, and the report is expected to name the sender's
  // class as QObject.
  void timerEvent(QTimerEvent*) override { throw std::runtime_error("tick went wrong"); }
};

// Builds an operational interface row with the given index and byte counters; the description
// becomes "eth1", "eth2" and so on.
IfRow Row(std::uint32_t index, std::uint64_t in, std::uint64_t out) {
  IfRow r;
  r.index = index;
  r.type = 6;
  r.description = "eth" + std::to_string(index);
  r.operStatus = kOperOperational;
  r.inOctets = in;
  r.outOctets = out;
  r.speed = 100000000;
  return r;
}

class FatalErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qvtest::WriteVariablesAndOptions(QDir(dir.path()),
                                                 "[General]\nCacheInterval=5\ndfu_engine=0\n"));
    options = std::make_unique<TOptions>(
        ProgramLocation{dir.path(), u"quorvel"_s, [] { return QString(); }});
    options->Load();
    verInfo.ReadVersionInfo();
    errors.SetVersion(
        {verInfo.FileVersion, verInfo.ProductVersion, verInfo.Comments, verInfo.MainWindowTitle()});
    MonitorContext c;
    c.options = options.get();
    c.messages = &messages;
    c.errorFile = &errors;
    c.clock = &clock;
    c.nicTable = &table;
    c.db = &db;
    c.programDir = dir.path();
    c.bootId = u"b"_s;
    // First poll values, taken by Start(); the second set below is measured against them.
    table.Set({Row(1, 1000, 100), Row(2, 50, 5)});
    monitor = std::make_unique<TrafficMonitor>(c);
    monitor->Start();
    // Interface 1 moves from 1000/100 to 4000/400, so its totals become 3000 received and 300
    // sent, and interface 2 ends at a raw sent value of 8. These are the numbers the report and
    // the database row are checked for.
    table.Set({Row(1, 4000, 400), Row(2, 80, 8)});
    monitor->PollInterfaces();
    // The cache must exist before the error, so the tests can see it deleted or kept.
    ASSERT_TRUE(QFile::exists(Cache()));

    // These object names build the path Mainform->PageControl->ActivePage->Name that the report
    // prints. show() gives the screenshot something to grab.
    window.setObjectName(u"TMainform"_s);
    auto* pages = new QTabWidget(&window);
    pages->setObjectName(u"PageControl"_s);
    auto* live = new QWidget;
    live->setObjectName(u"TabSheet1"_s);
    pages->addTab(live, u"Live"_s);
    window.resize(320, 200);
    window.show();
  }

  FatalErrorHandler::Parts Parts() {
    FatalErrorHandler::Parts p;
    p.errorFile = &errors;
    p.messages = &messages;
    p.clock = &clock;
    p.options = options.get();
    p.verInfo = &verInfo;
    p.monitor = monitor.get();
    p.mainform = &window;
    p.programDir = dir.path();
    // Counts calls instead of ending the test process, so a second error can be seen to change
    // nothing.
    p.endProgram = [this] { ++ended; };
    return p;
  }
  // A fatal error delivered as the application delivers timer events.
  void FailInTimerEvent(FatalErrorHandler& handler) {
    FailingTimerTarget target;
    QTimerEvent event(1);
    // DeliverGuarded runs the notify call and hands any caught error, with its sender and class
    // name, to AppException, the way the application routes errors from event handlers.
    DeliverGuarded(
        &target, [&] { return QCoreApplication::instance()->notify(&target, &event); },
        [&](QObject* sender, const QString& message, const QString& className) {
          handler.AppException(sender, message, className);
        });
  }
  QString Log() { return QString::fromUtf8(ReadBytes(errors.Path())); }
  QString Cache() const { return dir.filePath(u"traffic.cache"_s); }

  QTemporaryDir dir;
  // The fixed 14:00 on 11 Dec 2026 shows up in the log head and in the screenshot's file name.
  FixedClock clock{At(2026, 12, 11, 14)};
  std::unique_ptr<TOptions> options;
  TVerInfo verInfo;
  ErrorFile errors{dir.path(), u"error.txt"_s, clock};
  RecordingMessageService messages;
  ScriptedInterfaceTable table;
  Connection db{store_test::ConnectionString(dir.filePath(u"traffic.db"_s))};
  std::unique_ptr<TrafficMonitor> monitor;
  QWidget window;
  int ended = 0;
};

TEST_F(FatalErrorTest, ErrorInTimerEventWritesBlockSavesAndEnds) {
  FatalErrorHandler handler(Parts());
  FailInTimerEvent(handler);

  const QString log = Log();
  // Exactly one separator line means exactly one report block for one error.
  EXPECT_EQ(log.count(u"################################################################"_s), 1);
  EXPECT_TRUE(log.contains(u"\n11.12.2026 14:00:00\nfile_version:"_s)) << log.toStdString();
  EXPECT_TRUE(
      log.contains(u"Fehlermeldung:tick went wrong\nE->ClassName():std::exception\n"
                   u"Sender->ClassName():QObject\nE->MethodName(E):\n"_s))
      << log.toStdString();
  EXPECT_TRUE(log.contains(u"Mainform->PageControl->ActivePage->Name:TabSheet1\n"_s));
  EXPECT_TRUE(log.contains(u"(int)v.size:2\n"_s));
  EXPECT_TRUE(log.contains(u"v[0]->GetTotal_Received():3000\n"_s));
  EXPECT_TRUE(log.contains(u"v[1]->GetOldValues(sent):8\n"_s));
  // Only two interfaces were set, so the dump must stop at v[1].
  EXPECT_FALSE(log.contains(u"v[2]->"_s));

  // The totals are stored and the cache file is gone.
  EXPECT_EQ(store_test::RawRows(db, u"SELECT * FROM \"0001\""_s),
            QStringList{u"2026-12-11|3000|300"_s});
  EXPECT_FALSE(QFile::exists(Cache()));
  // The interface timer is stopped, so no further poll runs after the save.
  EXPECT_FALSE(monitor->NicEngine().isActive());

  // A progressive JPEG of the window that a decoder opens.
  ASSERT_FALSE(handler.ScreenshotPath().isEmpty());
  EXPECT_TRUE(handler.ScreenshotPath().endsWith(u"error_11.12.2026 at 14.00.jpg"_s));
  QImageReader reader(handler.ScreenshotPath());
  const QImage image = reader.read();
  EXPECT_FALSE(image.isNull()) << reader.errorString().toStdString();

  // One message, naming the error file and quoting the error text.
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_TRUE(messages.messages[0].text.contains(u"error.txt"_s));
  EXPECT_TRUE(messages.messages[0].text.contains(u"\n message: tick went wrong"_s));
  EXPECT_EQ(ended, 1);

  // A second error while ending is ignored.
  FailInTimerEvent(handler);
  // The second failure adds no block and does not call the end callback again.
  EXPECT_EQ(Log().count(u"Fehlermeldung:"_s), 1);
  EXPECT_EQ(ended, 1);
}

TEST_F(FatalErrorTest, FailedSaveKeepsTheSnapshot) {
  // Dropping the second interface's table makes its save fail. Interface 1 is still stored, and
  // the cache file is kept.
  db.Execute(u"DROP TABLE \"0002\""_s);
  FatalErrorHandler handler(Parts());
  FailInTimerEvent(handler);
  EXPECT_TRUE(QFile::exists(Cache()));
  EXPECT_EQ(store_test::RawRows(db, u"SELECT * FROM \"0001\""_s),
            QStringList{u"2026-12-11|3000|300"_s});
}

TEST_F(FatalErrorTest, BeforeTheMainWindowOnlyTheHeadIsWritten) {
  FatalErrorHandler::Parts parts = Parts();
  // Without main window and version info, only the head is written, with NULL markers. The
  // interface dump, the save and the screenshot are all skipped.
  parts.mainform = nullptr;
  parts.verInfo = nullptr;
  FatalErrorHandler handler(std::move(parts));
  handler.AppException(nullptr, u"early"_s, u"Exception"_s);
  const QString log = Log();
  EXPECT_TRUE(
      log.contains(u"Mainform->VerInfo = NULL\nMainform->Lang->Verinfo = NULL\n"
                   u"Fehlermeldung:early\n"_s))
      << log.toStdString();
  EXPECT_FALSE(log.contains(u"v[0]"_s));
  EXPECT_TRUE(QFile::exists(Cache()));  // nothing saved, nothing removed
  EXPECT_TRUE(handler.ScreenshotPath().isEmpty());
}

}  // namespace
