// The installer program itself: started like the main program starts it, with
// a fake main program beside it that notes how it was started again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <thread>
#include <vector>

#include "support/Netns.h"
#include "support/OptionsTestSupport.h"
#include "support/ProgramRun.h"
#include "support/QStringStream.h"
#include "support/QtPrinters.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// A program directory with the installer, a variables file and a "quorvel"
// that writes its arguments into "restarted"; a runtime directory for the
// lock; and a directory to start from.
class InstallerTest : public ::testing::Test {
 protected:
  // 7za is looked for by running its info command; a non-zero exit skips each test of the fixture
  // and does not fail it.
  void SetUp() override {
    if (qvtest::RunCommand({"7za", "i"}) != 0) GTEST_SKIP() << "7za (p7zip-full) is not installed";
    const QString bin = QStringLiteral(QUORVEL_BIN_DIR);
    // The built installer is copied into the temporary program directory, so it runs beside the
    // fake program and the variables file just as it would beside the real program.
    ASSERT_TRUE(QFile::copy(bin + u"/update"_s, program.filePath(u"update"_s)));
    // The Errorfile entry names the log the installer writes on failure; the tests look for
    // errors.log in the program directory.
    WriteBytes(program.filePath(u"variables.conf"_s), "[Variablen]\nErrorfile=errors.log\n");
    // The fake program writes all its arguments as one line into a file named "restarted" in its
    // own directory, taken from $0 with the last path part removed, so the test can see how the
    // installer started it again.
    WriteBytes(program.filePath(u"quorvel"_s),
               "#!/bin/sh\nprintf '%s\\n' \"$*\" > \"${0%/*}/restarted\"\n");
    // Without the owner's execute bit the installer could not start the fake program.
    QFile::setPermissions(program.filePath(u"quorvel"_s),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The runtime directory serves as XDG_RUNTIME_DIR and TMPDIR for the installer, and its
    // permissions are narrowed to the owner alone.
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  // An archive in the start directory holding `files` (name, content).
  void MakePatch(const QString& name, const std::vector<std::pair<QString, QByteArray>>& files) {
    // The content files are written to their own temporary directory and added to the archive from
    // there, so none of them lies in the start directory before unpacking.
    QTemporaryDir content;
    // "-bd" turns off 7za's progress indicator; the archive is created in the start directory,
    // which later is the installer's working directory.
    std::vector<std::string> args{"7za", "a", "-bd", start.filePath(name).toStdString()};
    for (const auto& [file, bytes] : files) {
      WriteBytes(content.filePath(file), bytes);
      args.push_back(content.filePath(file).toStdString());
    }
    ASSERT_EQ(qvtest::RunCommand(args), 0);
  }

  // Starts the installer from the start directory; its process id.
  pid_t StartInstaller(const std::vector<std::string>& arguments, const std::string& path = "") {
    // The program path is the absolute path into the program directory; the remaining arguments
    // follow it in order.
    std::vector<std::string> args{program.filePath(u"update"_s).toStdString()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // The installer gets only these three variables; an empty path keeps the test's own PATH,
    // while a given one replaces it, which is how a missing 7za is simulated.
    std::vector<std::string> env{"XDG_RUNTIME_DIR=" + runtime.path().toStdString(),
                                 "TMPDIR=" + runtime.path().toStdString(),
                                 "PATH=" + (path.empty() ? std::string(getenv("PATH")) : path)};
    // The pointers come from the strings in args and env, which stay alive until posix_spawn has
    // returned.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string cwd = start.path().toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's working directory is the start directory, so a patch named without a directory
    // is found there, and the unpacked files must still land in the program directory.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());  // started from elsewhere
    pid_t pid = -1;
    // posix_spawn uses argv[0] as a path and does not search PATH; on failure pid is set to -1,
    // which the tests' ASSERT_GT turns into a failure.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  // Returns the exit code, or -1 when waitpid fails or the process did not exit normally, for
  // example when killed by a signal.
  static int Wait(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  QByteArray Restarted() const {
    // The program is started detached: it may write a moment after the installer ends.
    qvtest::WaitFor([&] { return !ReadBytes(program.filePath(u"restarted"_s)).isEmpty(); }, 10);
    return ReadBytes(program.filePath(u"restarted"_s));
  }

  // Each test gets fresh directories, removed again when the fixture ends.
  QTemporaryDir program, runtime, start;
};

// The patch holds a new file and a replacement for a file already in the program directory;
// success means both land there, the program restarts with -n, the patch is deleted and no error
// log appears.
TEST_F(InstallerTest, UnpacksIntoTheProgramDirectoryRestartsAndDeletesThePatch) {
  MakePatch(u"quorvel_patch.7z"_s, {{u"marker.txt"_s, "new version"}, {u"quorvel.dat"_s, "data"}});
  WriteBytes(program.filePath(u"quorvel.dat"_s), "old data");
  // The patch is named relative to the start directory, where the installer is running.
  const pid_t pid = StartInstaller({"quorvel_patch.7z"});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(Wait(pid), 0);
  EXPECT_EQ(ReadBytes(program.filePath(u"marker.txt"_s)), "new version");
  EXPECT_EQ(ReadBytes(program.filePath(u"quorvel.dat"_s)), "data");  // overwritten
  EXPECT_FALSE(QFile::exists(start.filePath(u"marker.txt"_s)));
  EXPECT_EQ(Restarted(), "-n\n");
  EXPECT_FALSE(QFile::exists(start.filePath(u"quorvel_patch.7z"_s)));
  EXPECT_FALSE(QFile::exists(program.filePath(u"errors.log"_s)));
}

// The installer must wait while another process holds the program's lock, and carry on once it is
// released.
TEST_F(InstallerTest, WaitsUntilTheRunningProgramHasGivenUpItsLock) {
  MakePatch(u"quorvel_patch.7z"_s, {{u"marker.txt"_s, "new version"}});
  // The running program holds an exclusive flock on its lock file.
  const QByteArray lockPath =
      QFile::encodeName(runtime.filePath(u"quorvel-%1.lock"_s.arg(::getuid())));
  // O_CLOEXEC keeps the descriptor out of the spawned installer; if the installer inherited it, it
  // would share the lock and closing it here would not release it.
  const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // LOCK_NB makes the test fail at once if the lock is somehow already held, rather than hanging.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const pid_t pid = StartInstaller({"quorvel_patch.7z"});
  ASSERT_GT(pid, 0);
  // After 2.5 s the installer must still be running and must not have unpacked anything yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  // With WNOHANG, waitpid returns 0 while the child is still running.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the installer did not wait";
  EXPECT_FALSE(QFile::exists(program.filePath(u"marker.txt"_s)));
  ::close(fd);  // the program has ended
  // Releasing the lock lets the installer finish normally.
  EXPECT_EQ(Wait(pid), 0);
  EXPECT_TRUE(QFile::exists(program.filePath(u"marker.txt"_s)));
  EXPECT_EQ(Restarted(), "-n\n");
}

// Each failure is written to the error log, and still the installer exits with 0, restarts the
// program with -n and deletes the patch without unpacking anything.
TEST_F(InstallerTest, FailuresAreLoggedAndTheProgramStillRestarts) {
  struct Case {
    const char* what;
    QByteArray archive;  // empty: none
    std::string path;    // PATH for the installer
    std::vector<std::string> arguments;
    QString reason;
  };
  // A file with a few header bytes and a tail, so 7za can start but cannot unpack it; a valid
  // patch with PATH pointing nowhere, so 7za cannot be started at all; and no patch argument.
  const Case cases[] = {
      {"damaged archive",
       "7z\xBC\xAF\x27\x1C but nothing after",
       "",
       {"quorvel_patch.7z"},
       u"7za could not unpack"_s},
      {"no 7za", "", "/nonexistent", {"quorvel_patch.7z"}, u"cannot start 7za"_s},
      {"no argument", "", "", {}, u"no patch file was named"_s},
  };
  for (const Case& c : cases) {
    // The fixture is shared by every case, so the log and the restart note of the previous case
    // are removed first.
    QFile::remove(program.filePath(u"errors.log"_s));
    QFile::remove(program.filePath(u"restarted"_s));
    // Only the missing-7za case needs a valid archive; the MakePatch call here still uses the
    // test's own PATH.
    if (!c.archive.isEmpty())
      WriteBytes(start.filePath(u"quorvel_patch.7z"_s), c.archive);
    else if (c.path == "/nonexistent")
      MakePatch(u"quorvel_patch.7z"_s, {{u"marker.txt"_s, "x"}});
    const pid_t pid = StartInstaller(c.arguments, c.path);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(Wait(pid), 0) << c.what;
    EXPECT_EQ(Restarted(), "-n\n") << c.what;
    const QString log = QString::fromUtf8(ReadBytes(program.filePath(u"errors.log"_s)));
    // Every log entry names where it came from and carries the case's reason.
    EXPECT_TRUE(log.contains(u"Error in update->main"_s) && log.contains(c.reason))
        << c.what << ": " << log.toStdString();
    // A line of 64 '#' characters is expected in the log with every entry.
    EXPECT_TRUE(log.contains(QString(64, u'#'))) << c.what;
    // The patch is deleted even when it could not be unpacked.
    EXPECT_FALSE(QFile::exists(start.filePath(u"quorvel_patch.7z"_s))) << c.what;
    EXPECT_FALSE(QFile::exists(program.filePath(u"marker.txt"_s))) << c.what;
  }
}

}  // namespace
