// The program as the system service: its state in the state directory, its
// read-only data in share/quorvel, its options read from a file it never
// writes; and what it does when one of them is missing or spoilt.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "cases/CaseDesktop.h"
#include "os/linux/SingleInstance.h"
#include "service/CoreProgram.h"
#include "service/ProgramFrontEnd.h"
#include "support/FixedClock.h"
#include "support/MonitorTestSupport.h"
#include "support/RecordingMessageService.h"
#include "support/RecordingProcessPriority.h"
#include "support/ScriptedInterfaceTable.h"
#include "support/TestFiles.h"

using namespace Qt::Literals::StringLiterals;

namespace {

class NoPower final : public PowerService {
 public:
  bool MayRequest(Request) override { return false; }
  bool Send(Request) override { return false; }
};

class QuietDesktop final : public CaseDesktop {
 public:
  void ShowBalloon(const QString&, const QString&, int) override {}
  void Beep() override {}
  void OpenFile(const QString&) override {}
};

class ServiceFrontEnd final : public ProgramFrontEnd {
 public:
  MessageService& Messages() override { return messages; }
  std::unique_ptr<CaseDesktop> MakeCaseDesktop(const TLanguage&) override {
    return std::make_unique<QuietDesktop>();
  }
  RecordingMessageService messages;
};

// A prefix with bin/ and share/quorvel/, a state directory, and the system's
// options file in etc/.
class ServiceSetup {
 public:
  ServiceSetup() {
    const QDir root(dir.path());
    root.mkpath(u"bin"_s);
    root.mkpath(u"share/quorvel"_s);
    root.mkpath(u"state"_s);
    root.mkpath(u"etc"_s);
    for (const char* name : {"variables.conf", "english.lan"}) {
      QFile::copy(QStringLiteral(QUORVEL_SOURCE_DIR "/data/") + QLatin1String(name),
                  Path(u"share/quorvel/"_s + QLatin1String(name)));
    }
    WriteBytes(Path(u"etc/quorvel.ini"_s), kOptions);
  }

  QString Path(const QString& name) const { return QDir(dir.path()).filePath(name); }

  ProgramPlatform Platform() {
    ProgramPlatform p;
    ProgramLocation& l = p.location;
    l.programDir = Path(u"bin"_s);
    l.executableName = u"quorvel-core"_s;
    l.appDataRoot = [] { return QString(); };
    l.layout = FileLayout::Service;
    l.shareDir = Path(u"share/quorvel"_s);
    l.dataDir = Path(u"state"_s);
    l.lockDir = l.dataDir;
    l.reportsDir = l.dataDir;
    l.optionsFile = Path(u"etc/quorvel.ini"_s);
    l.optionsReadOnly = true;
    p.instanceDirectory = l.lockDir;
    p.clock = std::make_unique<FixedClock>(QDateTime(QDate(2026, 12, 11), QTime(12, 0)));
    p.openInterfaceTables = [] {
      InterfaceTables tables;
      auto nic = std::make_unique<ScriptedInterfaceTable>();
      nic->Set({qvtest::Row(1, 1000, 100, 1000000000)});
      tables.nic = std::move(nic);
      tables.dun = std::make_unique<ScriptedInterfaceTable>();
      return tables;
    };
    p.priority = std::make_unique<RecordingProcessPriority>();
    p.power = std::make_unique<NoPower>();
    p.bootIdPath = Path(u"boot_id"_s);
    p.uptimePath = Path(u"uptime"_s);
    return p;
  }

  // A case and the language: the close stores the cases, a normal program
  // would rewrite this file there.
  static inline const QByteArray kOptions =
      "; the administrator's comment\n[General]\nlanguagefilename=english.lan\ndfu_engine=0\n"
      "[CertainCases]\nEnable=1\nInterval=0\nNICLinkation=0\nRunonce=0\nActionParameter=\n"
      "Action=0\nNumberOfCases=0\n";

  QTemporaryDir dir;
  EventGuard guard;
};

QString MessagesOf(const ServiceFrontEnd& front) {
  QString all;
  for (const auto& m : front.messages.messages) all += m.text + u'\n';
  return all;
}

TEST(ServiceLayout, StateGoesToTheStateDirectoryAndTheOptionsStayUntouched) {
  ServiceSetup setup;
  ServiceFrontEnd front;
  {
    CoreProgram program(*QCoreApplication::instance(), setup.guard, front, setup.Platform());
    int exitCode = -1;
    ASSERT_TRUE(program.Start(exitCode)) << MessagesOf(front).toStdString();
    EXPECT_TRUE(SingleInstance::IsHeld(setup.Path(u"state"_s)));
    program.Close();
  }
  EXPECT_TRUE(QFile::exists(setup.Path(u"state/traffic.db"_s)));
  EXPECT_EQ(ReadBytes(setup.Path(u"etc/quorvel.ini"_s)), ServiceSetup::kOptions);
  // Nothing beside the program or the read-only data.
  EXPECT_EQ(QDir(setup.Path(u"bin"_s)).entryList(QDir::Files), QStringList());
  EXPECT_EQ(QDir(setup.Path(u"share/quorvel"_s)).entryList(QDir::Files),
            (QStringList{u"english.lan"_s, u"variables.conf"_s}));
  EXPECT_EQ(QDir(setup.Path(u"etc"_s)).entryList(QDir::Files), QStringList{u"quorvel.ini"_s});
}

TEST(ServiceLayout, SecondServiceOnTheSameStateIsRefused) {
  ServiceSetup setup;
  ServiceFrontEnd first, second;
  CoreProgram running(*QCoreApplication::instance(), setup.guard, first, setup.Platform());
  int exitCode = -1;
  ASSERT_TRUE(running.Start(exitCode)) << MessagesOf(first).toStdString();
  EventGuard otherGuard;
  CoreProgram again(*QCoreApplication::instance(), otherGuard, second, setup.Platform());
  EXPECT_FALSE(again.Start(exitCode));
  EXPECT_EQ(exitCode, 1);
  running.Close();
}

// Spoilt options files: the service starts with the defaults, says why in the
// error file, and leaves the file byte for byte as it was.
struct SpoiltOptions {
  const char* name;
  QByteArray content;
  bool unreadable;
  const char* logged;  // part of the error file's line, "" for none
};

void PrintTo(const SpoiltOptions& c, std::ostream* os) { *os << c.name; }

class ServiceOptionsFile : public testing::TestWithParam<SpoiltOptions> {};

TEST_P(ServiceOptionsFile, DefaultsAndALogLineNeverARewrite) {
  const SpoiltOptions& c = GetParam();
  ServiceSetup setup;
  const QString file = setup.Path(u"etc/quorvel.ini"_s);
  WriteBytes(file, c.content);
  if (c.unreadable) {
    // Root reads any file: the spoilt file is a directory in its place.
    QFile::remove(file);
    QDir().mkpath(file);
  }
  ServiceFrontEnd front;
  {
    CoreProgram program(*QCoreApplication::instance(), setup.guard, front, setup.Platform());
    int exitCode = -1;
    ASSERT_TRUE(program.Start(exitCode)) << MessagesOf(front).toStdString();
    program.Close();
  }
  const QByteArray errors = ReadBytes(setup.Path(u"state/error.txt"_s));
  if (*c.logged) {
    EXPECT_TRUE(errors.contains(c.logged)) << errors.constData();
  } else {
    EXPECT_FALSE(errors.contains("options file")) << errors.constData();
  }
  if (!c.unreadable) {
    EXPECT_EQ(ReadBytes(file), c.content);
  }
  EXPECT_TRUE(QFile::exists(setup.Path(u"state/traffic.db"_s)));
}

INSTANTIATE_TEST_SUITE_P(
    Service, ServiceOptionsFile,
    testing::Values(SpoiltOptions{"Garbage", "this is not\nan options file at all\n", false,
                                  "holds no [section]"},
                    SpoiltOptions{"Binary", QByteArray("[General]\n\x00\x01\x02\xff", 14), false,
                                  "holds no [section]"},
                    SpoiltOptions{"Unreadable", {}, true, "cannot be read"},
                    SpoiltOptions{"OnlyComments", "; nothing set yet\n\n# at all\n", false, ""},
                    SpoiltOptions{"Empty", "", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a usable state directory the service says why and ends before it
// creates or changes any file.
TEST(ServiceLayout, NoUsableStateDirectoryEndsBeforeTouchingAnything) {
  ServiceSetup setup;
  ServiceFrontEnd front;
  ProgramPlatform platform = setup.Platform();
  platform.locationError = u"STATE_DIRECTORY is not set: the service keeps its database there"_s;
  CoreProgram program(*QCoreApplication::instance(), setup.guard, front, std::move(platform));
  int exitCode = -1;
  EXPECT_FALSE(program.Start(exitCode));
  EXPECT_EQ(exitCode, 1);
  EXPECT_TRUE(MessagesOf(front).contains(u"STATE_DIRECTORY is not set"_s));
  EXPECT_EQ(QDir(setup.Path(u"state"_s)).entryList(QDir::Files | QDir::Hidden), QStringList());
  EXPECT_EQ(ReadBytes(setup.Path(u"etc/quorvel.ini"_s)), ServiceSetup::kOptions);
}

}  // namespace
