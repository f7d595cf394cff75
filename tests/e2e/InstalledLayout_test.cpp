// The program as a package installs it: executables in <prefix>/bin, the
// read-only data in <prefix>/share/quorvel, the whole prefix read-only. The
// user's database and options go where the XDG base directories say.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <string>
#include <thread>

#include "support/Netns.h"
#include "support/ProgramRun.h"
#include "support/TestFiles.h"

using namespace Qt::Literals::StringLiterals;
using namespace qvtest;

namespace {

// A prefix as `cmake --install` leaves it, with what a start needs.
bool InstallInto(const QDir& prefix) {
  const QDir bin(QStringLiteral(QUORVEL_BIN_DIR));
  if (!prefix.mkpath(u"bin"_s) || !prefix.mkpath(u"share/quorvel"_s)) return false;
  for (const QString& program : {u"quorvel"_s, u"quorvel-core"_s}) {
    const QString to = prefix.filePath(u"bin/"_s + program);
    if (!QFile::copy(bin.filePath(program), to)) return false;
    QFile::setPermissions(to, QFile::permissions(bin.filePath(program)));
  }
  for (const QString& data : {u"variables.conf"_s, u"english.lan"_s, u"deutsch.lan"_s}) {
    if (!QFile::copy(bin.filePath(data), prefix.filePath(u"share/quorvel/"_s + data))) return false;
  }
  return true;
}

QStringList FilesUnder(const QString& dir) {
  QStringList files;
  QDir root(dir);
  for (const QFileInfo& info : root.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
    files << info.fileName();
  for (const QString& sub : {u"bin"_s, u"share/quorvel"_s})
    for (const QString& name : QDir(root.filePath(sub)).entryList(QDir::Files))
      files << sub + u'/' + name;
  files.sort();
  return files;
}

TEST(InstalledLayout, DatabaseAndOptionsGoToTheXdgFoldersOfAReadOnlyInstall) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for the read-only mount";
  VethPair net;
  if (!net.ok()) GTEST_SKIP() << net.Why();
  QTemporaryDir prefix, user;
  ASSERT_TRUE(InstallInto(QDir(prefix.path())));
  const QStringList installed = FilesUnder(prefix.path());
  const QDir u(user.path());
  const QString dataDir = u.filePath(u"data/quorvel"_s);
  const QString options = u.filePath(u"config/quorvel/quorvel.ini"_s);
  // The user's own options are read from the config folder.
  ASSERT_TRUE(u.mkpath(u"config/quorvel"_s));
  ASSERT_TRUE(WriteBytes(options, "[General]\ndfu_engine=0\nlanguagefilename=english.lan\n"));

  RunOptions run;
  run.windows = false;
  run.stderrPath = u.filePath(u"stderr.txt"_s).toStdString();
  // Even root cannot write to a read-only mount.
  run.wrapper = {"unshare",
                 "-m",
                 "sh",
                 "-c",
                 "mount --bind \"$0\" \"$0\" && mount -o remount,ro,bind \"$0\" \"$0\" && "
                 "exec \"$@\"",
                 prefix.path().toStdString()};
  run.environment = {"XDG_DATA_HOME=" + u.filePath(u"data"_s).toStdString(),
                     "XDG_CONFIG_HOME=" + u.filePath(u"config"_s).toStdString()};
  const Counters atStart = Now(net);
  const QString db = QDir(dataDir).filePath(u"traffic.db"_s);
  const QString table = TableOf(net.IfIndex());
  {
    Running quorvel(net, prefix.filePath(u"bin/quorvel"_s), u.filePath(u"home"_s), run);
    ASSERT_TRUE(quorvel.Started());
    ASSERT_TRUE(StartsCounting(db, table)) << ReadBytes(u.filePath(u"stderr.txt"_s)).constData();
    // It says where its files are, in the language its options chose.
    ASSERT_TRUE(
        WaitFor([&] { return ReadBytes(u.filePath(u"stderr.txt"_s)).contains("SIGTERM"); }, 20));
    const QByteArray said = ReadBytes(u.filePath(u"stderr.txt"_s));
    EXPECT_TRUE(said.contains(db.toUtf8())) << said.constData();
    EXPECT_TRUE(said.contains(options.toUtf8())) << said.constData();
    EXPECT_TRUE(said.contains(QDir(dataDir).filePath(u"error.txt"_s).toUtf8())) << said.constData();
    net.Traffic(200, 900);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(quorvel.Stop(SIGTERM), 0);
  }
  EXPECT_GT(ExpectStoredIsKernelsSince(net, db, table, atStart), 200 * 900);
  EXPECT_TRUE(IntegrityOk(db));
  // The close stored the cases in the options file it read, nothing beside the program.
  const QByteArray saved = ReadBytes(options);
  EXPECT_TRUE(saved.contains("languagefilename=english.lan")) << saved.constData();
  EXPECT_TRUE(saved.contains("[CertainCases]")) << saved.constData();
  EXPECT_EQ(FilesUnder(prefix.path()), installed);
}

}  // namespace
