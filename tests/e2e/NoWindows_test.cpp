// The real program without a display: it hands over to quorvel-core, which
// runs on a plain core application (no platform plugin, not even the GUI
// library, so no widget can exist), and stores what the kernel counted.
#include <gtest/gtest.h>
#include <signal.h>

#include <QFile>
#include <chrono>
#include <string>
#include <thread>

#include "support/Netns.h"
#include "support/ProgramFiles.h"
#include "support/ProgramRun.h"
#include "support/TestFiles.h"

using namespace Qt::Literals::StringLiterals;
using namespace qvtest;

namespace {

struct Case {
  const char* name;
  bool displayVariables;  // windows would be possible (offscreen platform chosen)
  std::vector<std::string> arguments;
};

class NoWindows : public ::testing::TestWithParam<Case> {};

TEST_P(NoWindows, StoresExactlyWhatTheKernelCountedWithoutAnyWindow) {
  VethPair net;
  if (!net.ok()) GTEST_SKIP() << net.Why();
  ProgramDir program("[General]\ndfu_engine=0\n");
  const QString err = program.Path(u"stderr.txt"_s);
  const Counters atStart = Now(net);
  RunOptions options;
  options.windows = GetParam().displayVariables;
  options.arguments = GetParam().arguments;
  options.stderrPath = err.toStdString();
  Running quorvel(net, program, options);
  ASSERT_TRUE(quorvel.Started());
  const QString db = program.Path(u"traffic.db"_s);
  const QString table = TableOf(net.IfIndex());
  ASSERT_TRUE(StartsCounting(db, table)) << ReadBytes(err).constData();

  // No Qt platform plugin is loaded: there is no QGuiApplication, so no
  // QApplication and no widget.
  const QByteArray maps = ReadBytes(u"/proc/%1/maps"_s.arg(quorvel.Pid()));
  ASSERT_FALSE(maps.isEmpty());
  EXPECT_FALSE(maps.contains("/platforms/libq")) << "a display platform was loaded";
  // It runs as quorvel-core, which loads no GUI library at all.
  EXPECT_FALSE(maps.contains("libQt6Widgets")) << "the widget library was loaded";
  EXPECT_FALSE(maps.contains("libQt6Gui")) << "the GUI library was loaded";

  // It says once what it does: the interface, where its files are, how it ends.
  ASSERT_TRUE(WaitFor([&] { return ReadBytes(err).contains("SIGTERM"); }, 20))
      << ReadBytes(err).constData();
  const QByteArray said = ReadBytes(err);
  EXPECT_TRUE(said.contains("qva")) << said.constData();
  EXPECT_TRUE(said.contains(program.Path(u"traffic.db"_s).toUtf8())) << said.constData();
  EXPECT_TRUE(said.contains(program.Path(u"quorvel.ini"_s).toUtf8())) << said.constData();
  EXPECT_TRUE(said.contains("SIGTERM")) << said.constData();

  net.Traffic(300, 1200);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  net.Traffic(100, 700);
  EXPECT_EQ(quorvel.Stop(SIGTERM), 0);

  EXPECT_GT(ExpectStoredIsKernelsSince(net, db, table, atStart), 300 * 1200);
  EXPECT_FALSE(QFile::exists(program.Path(u"traffic.cache"_s)));
  EXPECT_TRUE(IntegrityOk(db));
  EXPECT_EQ(ReadBytes(err).count("SIGTERM"), 1) << "the start was announced more than once";
}

INSTANTIATE_TEST_SUITE_P(Program, NoWindows,
                         ::testing::Values(Case{"NoDisplay", false, {}},
                                           Case{"NoGuiWithADisplay", true, {"--no-gui"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
