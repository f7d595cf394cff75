/*
 * Tests SingleInstance, where one holder keeps a named lock in a directory and later starts are
 * refused and can ask that holder to activate. Some cases use two objects in one process. Others
 * start this same test binary again as a child, which reads its role and lock directory from two
 * environment variables. Others write lock files by hand, as crashed or vanished processes would
 * leave them. The holder answers a notification only while its event loop runs, so every wait here
 * goes through RunUntil instead of blocking this thread. Each fixture test gets a fresh temporary
 * directory, so the lock file is always that directory's name plus ".lock".
 */
#include "os/linux/SingleInstance.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

#include "support/TestFiles.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Parent and child must use the same name, or they would address different locks.
const QString kName = u"quorvel-test"_s;
// Names of the environment variables that hand the child its role and lock directory; DISABLED_Run
// reads both, and an empty value makes it skip.
constexpr const char* kChildMode = "QUORVEL_SINGLE_INSTANCE_CHILD";
constexpr const char* kChildDir = "QUORVEL_SINGLE_INSTANCE_DIR";

// Runs the event loop until `done` holds. The limit only keeps a broken
// build from hanging; it is far above anything a working one needs.
bool RunUntil(const std::function<bool()>& done, int limitMs = 30000) {
  QEventLoop loop;
  QTimer poll;
  // Polls every 5 ms because `done` often depends on another thread or process, which sends
  // nothing into this loop that could wake it.
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(5);
  bool limitReached = false;
  // With the loop as context, Qt drops this call if the loop is destroyed first, so the lambda
  // never touches `limitReached` after RunUntil has returned.
  QTimer::singleShot(limitMs, &loop, [&] {
    limitReached = true;
    loop.quit();
  });
  // Skipped when already done, so no wait for the first 5 ms poll.
  if (!done()) loop.exec();
  // Checks `done` once more: a condition that became true in the same pass as the limit still
  // counts as success.
  return !limitReached || done();
}

// Asks the running instance from another thread, as a second start would from
// its own process, while this thread's event loop lets the first one answer.
bool NotifyFromOtherThread(const SingleInstance& second) {
  // Atomic because the client thread writes both flags while this thread reads `finished` in
  // RunUntil's poll.
  std::atomic<bool> finished = false;
  std::atomic<bool> confirmed = false;
  std::thread client([&] {
    // Blocks for up to 10 s; on this thread it would stall the event loop that the first instance
    // needs in order to answer.
    confirmed = second.NotifyRunningInstance(10000);
    finished = true;
  });
  RunUntil([&] { return finished.load(); });
  // Joined before returning because the thread's lambda refers to the local flags.
  client.join();
  return confirmed;
}

// This test binary started again in the role of another instance; see
// SingleInstanceChild below.
struct Child {
  QProcess process;

  Child(const QString& mode, const QString& dir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildMode), mode);
    env.insert(QString::fromLatin1(kChildDir), dir);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The DISABLED_ prefix keeps the child test out of normal runs.
    // --gtest_also_run_disabled_tests lets it run anyway, and the filter narrows the run to that
    // one test.
    process.start(QCoreApplication::applicationFilePath(),
                  {u"--gtest_also_run_disabled_tests"_s,
                   u"--gtest_filter=SingleInstanceChild.DISABLED_Run"_s});
  }

  // Collects output while the event loop runs, so the parent can answer meanwhile.
  bool Finish() {
    // Up to 60 s, with the event loop running so this process can answer the child. A child still
    // running then is killed and counts as a failure.
    RunUntil([&] { return process.state() == QProcess::NotRunning; }, 60000);
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished();
      return false;
    }
    // A gtest binary exits with 0 only when its selected tests passed, so this reports the child's
    // own expectations. A skipped child also exits with 0.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  }

  // Stdout and stderr together, since the channels are merged; used for failure messages.
  QString Output() { return QString::fromLocal8Bit(process.readAll()); }
};

// Forks a child that exits at once and reaps it. The returned pid then names no running process,
// unless the system has already reused it. The child uses _exit so the copied test framework and
// Qt run no exit handlers.
pid_t DeadPid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

void MakeOld(const QString& path) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  // Moves the modification time one hour (3600 s) into the past.
  ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                            QFileDevice::FileModificationTime));
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  // Without the temporary directory every path below would be meaningless, so the test stops here.
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString LockPath() const { return dir.filePath(kName + u".lock"_s); }

  QTemporaryDir dir;
};

TEST_F(SingleInstanceTest, SecondObjectIsRefusedAndActivatesTheFirst) {
  SingleInstance first(dir.path(), kName);
  SingleInstance second(dir.path(), kName);
  int activations = 0;
  QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++activations; });

  // Nothing has tried to acquire yet, so nothing holds the lock.
  EXPECT_FALSE(SingleInstance::IsHeld(dir.path(), kName));
  ASSERT_TRUE(first.TryAcquire()) << first.ErrorText().toStdString();
  EXPECT_TRUE(first.IsAcquired());
  EXPECT_TRUE(first.ErrorText().isEmpty()) << first.ErrorText().toStdString();
  // Asking again while holding succeeds and keeps the lock.
  EXPECT_TRUE(first.TryAcquire()) << "asking again while holding";
  EXPECT_TRUE(SingleInstance::IsHeld(dir.path(), kName));

  EXPECT_FALSE(second.TryAcquire());
  EXPECT_FALSE(second.IsAcquired());
  EXPECT_EQ(second.LastFailure(), SingleInstance::Failure::Held);
  // Must come from another thread: `first` answers through this thread's event loop, which
  // NotifyFromOtherThread keeps running.
  EXPECT_TRUE(NotifyFromOtherThread(second));
  EXPECT_TRUE(RunUntil([&] { return activations == 1; }));
  EXPECT_TRUE(first.IsAcquired()) << "the knock must leave the first instance alone";

  first.Release();
  EXPECT_FALSE(first.IsAcquired());
  EXPECT_FALSE(SingleInstance::IsHeld(dir.path(), kName));
  // Once released, nothing answers, so the call gives up within its 2000 ms and returns false.
  EXPECT_FALSE(second.NotifyRunningInstance(2000)) << "nobody is listening any more";
  EXPECT_TRUE(second.TryAcquire());
  EXPECT_TRUE(SingleInstance::IsHeld(dir.path(), kName));
}

TEST_F(SingleInstanceTest, DestroyingTheHolderReleases) {
  {
    SingleInstance first(dir.path(), kName);
    ASSERT_TRUE(first.TryAcquire());
  }
  EXPECT_FALSE(SingleInstance::IsHeld(dir.path(), kName));
  // The destructor removes the lock file, unlike the crash case below.
  EXPECT_FALSE(QFile::exists(LockPath()));
  SingleInstance next(dir.path(), kName);
  EXPECT_TRUE(next.TryAcquire());
}

TEST_F(SingleInstanceTest, SecondProcessIsRefusedAndActivatesTheFirst) {
  SingleInstance first(dir.path(), kName);
  int activations = 0;
  QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++activations; });
  ASSERT_TRUE(first.TryAcquire());

  Child child(u"second"_s, dir.path());
  // The child in the "second" role is refused and notifies. Finish runs the event loop meanwhile,
  // so `first` can answer.
  EXPECT_TRUE(child.Finish()) << child.Output().toStdString();
  EXPECT_TRUE(RunUntil([&] { return activations == 1; }));
  EXPECT_TRUE(first.IsAcquired());
  EXPECT_TRUE(SingleInstance::IsHeld(dir.path(), kName));
}

TEST_F(SingleInstanceTest, OtherProcessHoldingRefusesThisOne) {
  Child child(u"hold"_s, dir.path());
  // Stops waiting either when the child holds the lock or when it died first. The check below
  // tells the two cases apart.
  ASSERT_TRUE(RunUntil([&] {
    return child.process.state() == QProcess::NotRunning ||
           SingleInstance::IsHeld(dir.path(), kName);
  }));
  ASSERT_EQ(child.process.state(), QProcess::Running) << child.Output().toStdString();

  SingleInstance here(dir.path(), kName);
  EXPECT_FALSE(here.TryAcquire());
  EXPECT_EQ(here.LastFailure(), SingleInstance::Failure::Held);
  // The holder ends once it has been activated.
  EXPECT_TRUE(here.NotifyRunningInstance(10000));
  // The holding child leaves its RunUntil once activated, releases and exits with 0.
  EXPECT_TRUE(child.Finish()) << child.Output().toStdString();
  EXPECT_FALSE(SingleInstance::IsHeld(dir.path(), kName));
  EXPECT_TRUE(here.TryAcquire());
}

TEST_F(SingleInstanceTest, LockOfCrashedProcessIsTakenOver) {
  Child child(u"crash"_s, dir.path());
  ASSERT_TRUE(child.Finish()) << child.Output().toStdString();
  // The child's _exit skipped Release, so the file stays, yet IsHeld must still report it as free.
  ASSERT_TRUE(QFile::exists(LockPath())) << "the crash leaves its lock file behind";

  EXPECT_FALSE(SingleInstance::IsHeld(dir.path(), kName));
  SingleInstance next(dir.path(), kName);
  int activations = 0;
  QObject::connect(&next, &SingleInstance::activationRequested, [&] { ++activations; });
  ASSERT_TRUE(next.TryAcquire()) << next.ErrorText().toStdString();
  EXPECT_TRUE(next.ErrorText().isEmpty())
      << "the old socket must not stand in the way: " << next.ErrorText().toStdString();
  EXPECT_TRUE(SingleInstance::IsHeld(dir.path(), kName));

  // Shows that the new holder's listener works and that any leftover from the crashed one does not
  // answer in its place.
  SingleInstance later(dir.path(), kName);
  EXPECT_FALSE(later.TryAcquire());
  EXPECT_TRUE(NotifyFromOtherThread(later));
  EXPECT_TRUE(RunUntil([&] { return activations == 1; }));
}

// Lock files as other processes may leave them: (pid, application, host) lines.
TEST_F(SingleInstanceTest, LockNamingAGoneProcessIsTakenOver) {
  const QByteArray pid = QByteArray::number(DeadPid());
  const QByteArray host = QSysInfo::machineHostName().toUtf8();
  const QByteArray application = QCoreApplication::applicationFilePath().toUtf8();
  // Each entry is one lock file: a dead pid with matching application and host, a dead pid with
  // empty fields, a dead pid with another application, and a live pid (this test's parent) with an
  // application that does not match. All must count as free.
  const QByteArray contents[] = {
      pid + '\n' + application + '\n' + host + '\n',
      pid + "\n\n\n",
      pid + "\nsomething\n" + host + '\n',
      // A live process id that now belongs to another program.
      QByteArray::number(::getppid()) + "\nno-such-program\n" + host + '\n',
  };
  for (const QByteArray& content : contents) {
    WriteBytes(LockPath(), content);
    EXPECT_FALSE(SingleInstance::IsHeld(dir.path(), kName)) << content.toStdString();
    // Destroyed at the end of each pass, which releases the lock before the next pass writes the
    // file again.
    SingleInstance instance(dir.path(), kName);
    EXPECT_TRUE(instance.TryAcquire()) << content.toStdString();
    EXPECT_TRUE(SingleInstance::IsHeld(dir.path(), kName));
  }
}

TEST_F(SingleInstanceTest, UnreadableLockIsTakenOverOnlyWhenNobodyHoldsIt) {
  // An empty file and unparsable contents, each aged by MakeOld.
  for (const QByteArray& content : {QByteArray(), QByteArray("garbage")}) {
    WriteBytes(LockPath(), content);
    MakeOld(LockPath());

    // Someone keeps a lock on it: that is a live holder whatever the contents say.
    const int fd = ::open(QFile::encodeName(LockPath()).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A non-blocking exclusive flock through a separate descriptor. While it is held, the file
    // counts as held whatever it contains.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    {
      SingleInstance refused(dir.path(), kName);
      EXPECT_FALSE(refused.TryAcquire());
      EXPECT_EQ(refused.LastFailure(), SingleInstance::Failure::Held);
      EXPECT_TRUE(SingleInstance::IsHeld(dir.path(), kName));
    }
    ::close(fd);

    // Closing the descriptor dropped the flock, so the same file is now free.
    EXPECT_FALSE(SingleInstance::IsHeld(dir.path(), kName));
    SingleInstance instance(dir.path(), kName);
    EXPECT_TRUE(instance.TryAcquire()) << instance.ErrorText().toStdString();
    // Released so the next pass can overwrite a lock file that nobody holds.
    instance.Release();
  }
}

TEST_F(SingleInstanceTest, LockThatCannotBeCreatedIsReportedAsSuch) {
  WriteBytes(dir.filePath(u"plainfile"_s), "x");
  // A path below a regular file can never become a directory. The lock cannot be created, so the
  // failure is Unavailable rather than Held.
  const QString impossible = dir.filePath(u"plainfile/locks"_s);
  SingleInstance instance(impossible, kName);
  EXPECT_FALSE(instance.TryAcquire());
  EXPECT_EQ(instance.LastFailure(), SingleInstance::Failure::Unavailable);
  EXPECT_FALSE(instance.ErrorText().isEmpty());
  EXPECT_FALSE(SingleInstance::IsHeld(impossible, kName));
  EXPECT_FALSE(instance.NotifyRunningInstance(2000));
}

TEST_F(SingleInstanceTest, MissingLockDirectoryIsCreated) {
  const QString nested = dir.filePath(u"a/b"_s);
  // Both missing directories, "a" and "b", must be created by TryAcquire.
  SingleInstance instance(nested, kName);
  EXPECT_TRUE(instance.TryAcquire()) << instance.ErrorText().toStdString();
  EXPECT_TRUE(SingleInstance::IsHeld(nested, kName));
}

// Socket addresses have a small size limit; a deep lock directory must still work.
TEST_F(SingleInstanceTest, DeepLockDirectory) {
  // Two 60-character components plus the temporary directory give well over the 108 bytes a Linux
  // Unix-domain socket path may have.
  const QString deep = dir.filePath(QString(60, u'd') + u'/' + QString(60, u'e'));
  SingleInstance first(deep, kName);
  int activations = 0;
  QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++activations; });
  ASSERT_TRUE(first.TryAcquire());
  EXPECT_TRUE(first.ErrorText().isEmpty()) << first.ErrorText().toStdString();
  SingleInstance second(deep, kName);
  EXPECT_FALSE(second.TryAcquire());
  EXPECT_TRUE(NotifyFromOtherThread(second));
  EXPECT_TRUE(RunUntil([&] { return activations == 1; }));
}

TEST(SingleInstanceDefaults, NameCarriesTheUserId) {
  // Holds the numeric user id, so each user's default name differs.
  EXPECT_TRUE(SingleInstance::DefaultName().contains(QString::number(::getuid())));
}

// The other instance of the process tests above; it does nothing unless one of
// them started this binary with the role in the environment.
TEST(SingleInstanceChild, DISABLED_Run) {
  // Without both variables this is an ordinary run of the binary, and the test skips.
  const QString mode = qEnvironmentVariable(kChildMode);
  const QString dir = qEnvironmentVariable(kChildDir);
  if (mode.isEmpty() || dir.isEmpty()) GTEST_SKIP() << "only run as a child process";

  SingleInstance instance(dir, kName);
  if (mode == u"crash") {
    // Acquires and then exits without Release or destructors, leaving the lock file behind.
    ASSERT_TRUE(instance.TryAcquire());
    // Ends the way a crash would: no release, no clean-up.
    ::_exit(0);
  } else if (mode == u"second") {
    EXPECT_FALSE(instance.TryAcquire());
    EXPECT_EQ(instance.LastFailure(), SingleInstance::Failure::Held);
    EXPECT_TRUE(SingleInstance::IsHeld(dir, kName));
    // Refused first, then notifies the parent's holder, which must confirm within 10 s.
    EXPECT_TRUE(instance.NotifyRunningInstance(10000));
  } else if (mode == u"hold") {
    ASSERT_TRUE(instance.TryAcquire());
    bool activated = false;
    QObject::connect(&instance, &SingleInstance::activationRequested, [&] { activated = true; });
    // Waits, with the default 30 s limit, for the parent's notification, and then releases so the
    // parent can acquire.
    EXPECT_TRUE(RunUntil([&] { return activated; }));
    instance.Release();
  } else {
    FAIL() << "unknown role " << mode.toStdString();
  }
}

}  // namespace
