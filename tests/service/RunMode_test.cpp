/*
 * Tests how the program picks its run mode and reads its switches, from the arguments, an
 * environment lookup and a file-exists probe. Each table case is fed through lambdas, so the cases
 * do not depend on the real environment or sockets. Only the journal test uses a real temporary
 * file, so that fstat yields a real device and inode.
 */
#include "service/RunMode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QSet>
#include <QTemporaryFile>
#include <map>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// An X display counts only when its socket /tmp/.X11-unix/X<n> exists, where n is the display
// number without the screen part (":3.0" checks X3). A DISPLAY with a host part needs no socket.
// Wayland needs XDG_RUNTIME_DIR/WAYLAND_DISPLAY to exist. A set QT_QPA_PLATFORM alone gives
// Windows. --no-gui or --service gives NoWindows even with a working display.
TEST(RunMode, ChosenFromArgumentsEnvironmentAndSockets) {
  struct Case {
    const char* what;
    QStringList arguments;
    std::map<std::string, QString> env;
    QSet<QString> files;
    RunMode expected;
  } cases[] = {
      {"nothing at all", {}, {}, {}, RunMode::NoWindows},
      {"local X display", {}, {{"DISPLAY", u":0"_s}}, {u"/tmp/.X11-unix/X0"_s}, RunMode::Windows},
      {"screen number", {}, {{"DISPLAY", u":3.0"_s}}, {u"/tmp/.X11-unix/X3"_s}, RunMode::Windows},
      {"stale DISPLAY", {}, {{"DISPLAY", u":7"_s}}, {u"/tmp/.X11-unix/X0"_s}, RunMode::NoWindows},
      {"remote X display", {}, {{"DISPLAY", u"host:10.0"_s}}, {}, RunMode::Windows},
      {"wayland",
       {},
       {{"WAYLAND_DISPLAY", u"wayland-0"_s}, {"XDG_RUNTIME_DIR", u"/run/user/1000"_s}},
       {u"/run/user/1000/wayland-0"_s},
       RunMode::Windows},
      {"wayland gone",
       {},
       {{"WAYLAND_DISPLAY", u"wayland-0"_s}, {"XDG_RUNTIME_DIR", u"/run/user/1000"_s}},
       {},
       RunMode::NoWindows},
      {"chosen platform", {}, {{"QT_QPA_PLATFORM", u"offscreen"_s}}, {}, RunMode::Windows},
      {"--no-gui with a display",
       {u"-n"_s, u"--no-gui"_s},
       {{"DISPLAY", u":0"_s}, {"QT_QPA_PLATFORM", u"xcb"_s}},
       {u"/tmp/.X11-unix/X0"_s},
       RunMode::NoWindows},
      {"the system service with a display",
       {u"--service"_s},
       {{"DISPLAY", u":0"_s}, {"QT_QPA_PLATFORM", u"xcb"_s}},
       {u"/tmp/.X11-unix/X0"_s},
       RunMode::NoWindows},
  };
  for (const Case& c : cases) {
    const RunMode mode = ChooseRunMode(
        c.arguments,
        [&c](const char* name) {
          // Any name the case does not set comes back as a null QString, so the function under
          // test sees it as unset.
          const auto it = c.env.find(name);
          return it == c.env.end() ? QString() : it->second;
        },
        [&c](const QString& path) { return c.files.contains(path); });
    EXPECT_EQ(mode, c.expected) << c.what;
  }
}

// An empty platform name counts as visible, like xcb and wayland. Only offscreen and minimal do
// not.
TEST(RunMode, WindowsAreSeenExceptOnTheInvisiblePlatforms) {
  for (const QString& platform : {u"xcb"_s, u"wayland"_s, QString()})
    EXPECT_TRUE(WindowsSeenOn(platform)) << platform.toStdString();
  for (const QString& platform : {u"offscreen"_s, u"minimal"_s})
    EXPECT_FALSE(WindowsSeenOn(platform)) << platform.toStdString();
}

TEST(RunMode, DashNInAnyCaseAsksForTheDoubledTrafficGuard) {
  EXPECT_TRUE(DoubledTrafficGuardAsked({u"--no-gui"_s, u"-N"_s}));
  EXPECT_TRUE(DoubledTrafficGuardAsked({u"-n"_s}));
  EXPECT_FALSE(DoubledTrafficGuardAsked({}));
  // Only an argument that is exactly "-n" or "-N" counts. "-nn", a bare "n" and "--no-gui" do not.
  EXPECT_FALSE(DoubledTrafficGuardAsked({u"-nn"_s, u"n"_s, u"--no-gui"_s}));
}

TEST(RunMode, ServiceOnlyWithItsOwnSwitch) {
  EXPECT_TRUE(ServiceModeAsked({u"-n"_s, u"--service"_s}));
  EXPECT_TRUE(ServiceModeAsked({u"--SERVICE"_s}));
  EXPECT_FALSE(ServiceModeAsked({}));
  // The match ignores case ("--SERVICE") but must be the whole word, so "service" and "--services"
  // are refused.
  EXPECT_FALSE(ServiceModeAsked({u"service"_s, u"--services"_s, u"--no-gui"_s}));
}

// Lines carry syslog priorities when standard error is the journal's stream
// (JOURNAL_STREAM names its device and inode) or the program runs as a service.
TEST(RunMode, StandardErrorGoesToTheJournal) {
  QTemporaryFile file;
  ASSERT_TRUE(file.open());
  struct stat st {};
  ASSERT_EQ(::fstat(file.handle(), &st), 0);
  // The JOURNAL_STREAM value is "device:inode" in decimal. "other" differs only by inode + 1, so
  // only an exact match with the descriptor's own file counts.
  const QString own = QString::number(st.st_dev) + u':' + QString::number(st.st_ino);
  const QString other = QString::number(st.st_dev) + u':' + QString::number(st.st_ino + 1);
  struct Case {
    const char* what;
    std::map<std::string, QString> env;
    bool expected;
  } cases[] = {
      {"a terminal or a file", {}, false},
      {"the journal's stream", {{"JOURNAL_STREAM", own}}, true},
      {"another stream (a child redirected it)", {{"JOURNAL_STREAM", other}}, false},
      {"garbage", {{"JOURNAL_STREAM", u"x:y"_s}}, false},
      {"a service", {{"NOTIFY_SOCKET", u"/run/systemd/notify"_s}}, true},
  };
  for (const Case& c : cases) {
    const auto env = [&c](const char* name) {
      const auto it = c.env.find(name);
      return it == c.env.end() ? QString() : it->second;
    };
    // NOTIFY_SOCKET alone makes this true, with no JOURNAL_STREAM at all. A malformed "x:y" gives
    // false rather than an error.
    EXPECT_EQ(StderrGoesToJournal(env, file.handle()), c.expected) << c.what;
  }
}

}  // namespace
