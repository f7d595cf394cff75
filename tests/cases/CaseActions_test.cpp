/*
 * Tests CaseActions, which runs one numbered action per call. The actions are writing a log line,
 * power requests, a balloon, a beep, opening a file and a message box. Every outside effect goes
 * through fakes handed in as a bundle of pointers: power service, desktop, message service, error
 * file, clock and text source. The fixed clock makes time stamps predictable. The text source
 * echoes "section/key" so that a test can see which text was chosen. The last test uses a message
 * service that runs code while its box is open, to check that message boxes do not stack.
 */
#include "cases/CaseActions.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "base/ErrorFile.h"
#include "cases/CaseFakes.h"
#include "support/FakeTextSource.h"
#include "support/FixedClock.h"
#include "support/OptionsTestSupport.h"
#include "support/RecordingMessageService.h"

using namespace Qt::StringLiterals;

namespace {

class CaseActionsTest : public testing::Test {
 protected:
  // Members are built in declaration order, so dir_ and clock_ exist before errorFile_ uses them,
  // and every service exists before actions_ stores pointers to them. The text lambda reads
  // logText_ on each call, so a test can change the log template after construction.
  CaseActionsTest()
      : clock_(QDateTime(QDate(2026, 12, 13), QTime(14, 5, 9))),
        texts_([this](const QString& section, const QString& key) -> QString {
          if (key == u"Case4Log"_s) return logText_;
          return section + u"/"_s + key;
        }),
        errorFile_(dir_.path(), u"error.txt"_s, clock_),
        actions_({&power_, &desktop_, &messages_, &errorFile_, &clock_, &texts_}, QLocale::c()) {}

  QString Path(const QString& name) const { return QDir(dir_.path()).filePath(name); }

  QTemporaryDir dir_;
  FixedClock clock_;
  QString logText_ = u"[%datetime%] case met"_s;
  FakeTextSource texts_;
  ErrorFile errorFile_;
  FakePowerService power_;
  FakeCaseDesktop desktop_;
  RecordingMessageService messages_;
  CaseActions actions_;
};

// Both placeholder spellings are replaced with the same stamp, while the lone "50%" stays as it
// is. Two calls append two identical lines, and the stamp carries the clock's 14:05:09.
TEST_F(CaseActionsTest, TheLogLineGetsTheDateAndTimeInAnyLetterCase) {
  logText_ = u"%datetime% | %DateTime% | 50% done"_s;
  const QString log = Path(u"cases.log"_s);
  EXPECT_TRUE(actions_.ExecuteCaseAction(kActionLogLine, nullptr, log, QString()));
  EXPECT_TRUE(actions_.ExecuteCaseAction(kActionLogLine, nullptr, log, QString()));
  const QString stamp =
      FormatDateTime(u"ddddd tt"_s, DateTimeFromQDateTime(clock_.Now()), QLocale::c());
  const QByteArray line = (stamp + u" | "_s + stamp + u" | 50% done\n"_s).toUtf8();
  EXPECT_EQ(ReadBytes(log), line + line);
  EXPECT_TRUE(stamp.contains(u"14:05:09"_s)) << stamp.toStdString();
}

// With no log path the line goes to the error file in the temporary directory; its tail is the
// default template's " case met".
TEST_F(CaseActionsTest, AnEmptyLogParameterWritesToTheErrorFile) {
  EXPECT_TRUE(actions_.ExecuteCaseAction(kActionLogLine, nullptr, QString(), QString()));
  EXPECT_TRUE(ReadBytes(Path(u"error.txt"_s)).endsWith(" case met\n"));
}

// A log path whose directory does not exist makes the action return false; no directory is
// created.
TEST_F(CaseActionsTest, ALogFileInAMissingDirectoryFails) {
  EXPECT_FALSE(actions_.ExecuteCaseAction(kActionLogLine, nullptr, Path(u"no/such/dir.log"_s), QString()));
}

struct PowerCase {
  int code;
  PowerService::Request request;
  const char* refusal;  // message without the privilege, or "" when none is asked
};

class PowerActionTest : public CaseActionsTest, public testing::WithParamInterface<PowerCase> {};

// Three phases for each power code. First, an accepted request is sent once. Second, a refused
// request returns false without a box. Third, with the privilege denied, power-off and restart
// show their refusal text with an error icon and send nothing. Log-off still succeeds and never
// asks the service for a privilege.
TEST_P(PowerActionTest, AsksTheServiceAndReportsItsAnswer) {
  const PowerCase& p = GetParam();
  EXPECT_TRUE(actions_.ExecuteCaseAction(p.code, nullptr, QString(), QString()));
  EXPECT_EQ(power_.sent, std::vector<PowerService::Request>{p.request});
  power_.accepts = false;
  EXPECT_FALSE(actions_.ExecuteCaseAction(p.code, nullptr, QString(), QString()));
  EXPECT_TRUE(messages_.messages.empty());  // a refused request has no box of its own

  power_.accepts = true;
  power_.allowed = false;
  power_.sent.clear();
  const bool done = actions_.ExecuteCaseAction(p.code, nullptr, QString(), QString());
  if (QByteArray(p.refusal).isEmpty()) {
    EXPECT_TRUE(done);  // log-off needs no privilege
    EXPECT_TRUE(power_.asked.empty());
  } else {
    EXPECT_FALSE(done);
    EXPECT_TRUE(power_.sent.empty());
    ASSERT_EQ(messages_.messages.size(), 1u);
    EXPECT_EQ(messages_.messages[0].text, QString::fromLatin1(p.refusal));
    EXPECT_EQ(messages_.messages[0].icon, MessageIcon::Error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, PowerActionTest,
    testing::Values(PowerCase{kActionPowerOff, PowerService::Request::PowerOff, "Errors/Error49"},
                    PowerCase{kActionRestart, PowerService::Request::Reboot, "Errors/Error52"},
                    PowerCase{kActionLogOff, PowerService::Request::LogOff, ""}));

// The balloon uses the title and text keys of the case section and lasts 30 seconds. Opening a
// file passes the path on without checking it. The unknown codes 8, -1 and 100 fail without any
// message box.
TEST_F(CaseActionsTest, DesktopActions) {
  EXPECT_TRUE(actions_.ExecuteCaseAction(kActionBalloon, nullptr, QString(), QString()));
  ASSERT_EQ(desktop_.balloons.size(), 1u);
  EXPECT_EQ(desktop_.balloons[0].title, u"Strings/Case4MessageTitle"_s);
  EXPECT_EQ(desktop_.balloons[0].text, u"Strings/Case4Message"_s);
  EXPECT_EQ(desktop_.balloons[0].seconds, 30);
  EXPECT_TRUE(actions_.ExecuteCaseAction(kActionBeep, nullptr, QString(), QString()));
  EXPECT_EQ(desktop_.beeps, 1);
  EXPECT_TRUE(actions_.ExecuteCaseAction(kActionOpenFile, nullptr, u"/no/such/file"_s, QString()));
  EXPECT_EQ(desktop_.opened, std::vector<QString>{u"/no/such/file"_s});
  for (int code : {8, -1, 100}) EXPECT_FALSE(actions_.ExecuteCaseAction(code, nullptr, QString(), QString()));
  EXPECT_TRUE(messages_.messages.empty());
}

// The balloon and the message say which case fired; without a name they
// keep the general text.
TEST_F(CaseActionsTest, BalloonAndMessageNameTheCase) {
  // Reassigning texts_ in place works because actions_ holds a pointer to it. %CASE% is replaced
  // by the case name, while a name of only blanks counts as no name and keeps the general text.
  texts_ = FakeTextSource([](const QString& section, const QString& key) -> QString {
    if (key == u"CaseMet"_s) return u"Met: %CASE%"_s;
    return section + u"/"_s + key;
  });
  struct Case {
    int code;
    QString name, text;
  };
  const Case cases[] = {
      {kActionBalloon, u"eth0 over 1 GiB"_s, u"Met: eth0 over 1 GiB"_s},
      {kActionBalloon, u" "_s, u"Strings/Case4Message"_s},
      {kActionMessage, u"night, weekend"_s, u"Met: night, weekend"_s},
  };
  for (const Case& c : cases) {
    desktop_.balloons.clear();
    messages_.messages.clear();
    EXPECT_TRUE(actions_.ExecuteCaseAction(c.code, nullptr, QString(), c.name));
    const QString shown = c.code == kActionBalloon ? desktop_.balloons.at(0).text
                                                   : messages_.messages.at(0).text;
    EXPECT_EQ(shown, c.text);
  }
}

// A message service whose box runs a nested tick before it closes.
class NestingMessages final : public MessageService {
 public:
  // Calling whileOpen from inside Show simulates a modal box letting another timer tick run before
  // the box returns.
  void Show(const QString& text, const QString&, MessageIcon) override {
    shown.push_back(text);
    if (whileOpen) whileOpen();
  }
  bool Ask(const QString&, const QString&) override { return false; }
  std::function<void()> whileOpen;
  std::vector<QString> shown;
};

// While the outer box is open, flag is set, so its case is not deleted, and the box count is 1. A
// nested message action still reports success but shows no second box and leaves otherFlag false.
// whileOpen also runs inside the Error49 box of the nested power-off, so the lambda runs twice.
// The expected list of exactly two texts shows that this second round added nothing.
TEST_F(CaseActionsTest, OneBoxAtATimeWhileNestedTicksFireAgain) {
  NestingMessages boxes;
  CaseActions actions({&power_, &desktop_, &boxes, &errorFile_, &clock_, &texts_}, QLocale::c());
  bool flag = false;
  bool otherFlag = false;
  bool flagSeenWhileOpen = false;
  boxes.whileOpen = [&] {
    flagSeenWhileOpen = flag;
    EXPECT_EQ(actions.CaseMessageBoxCount(), 1);
    EXPECT_TRUE(actions.ExecuteCaseAction(kActionMessage, &otherFlag, QString(), QString()));
    EXPECT_FALSE(otherFlag);
    power_.allowed = false;
    EXPECT_FALSE(actions.ExecuteCaseAction(kActionPowerOff, nullptr, QString(), QString()));
  };
  EXPECT_TRUE(actions.ExecuteCaseAction(kActionMessage, &flag, QString(), QString()));
  EXPECT_TRUE(flagSeenWhileOpen);
  EXPECT_FALSE(flag);
  EXPECT_EQ(actions.CaseMessageBoxCount(), 0);
  // The message box, and the Error49 box of the nested power-off; that box's
  // own nested tick showed nothing more.
  EXPECT_EQ(boxes.shown, (std::vector<QString>{u"Strings/Case4Message"_s, u"Errors/Error49"_s}));
}

}  // namespace
