/*
 * Drives the proxy dialog with scripted answers: four input boxes ask for server, port, user and
 * password, then a final question decides. Yes replaces the session's proxy and writes it to the
 * General section of the options file with the password scrambled; no clears the session and
 * writes nothing; a bad port or a cancelled box ends early with both untouched. A password whose
 * scrambled form cannot sit on an INI line is refused for the file but kept for the session.
 */
#include "update/ProxySetup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <deque>

#include "base/IniFile.h"
#include "settings/TOptions.h"
#include "support/FakeTextSource.h"
#include "support/ProgramFiles.h"
#include "support/QStringStream.h"
#include "support/QtPrinters.h"
#include "update/PasswordScramble.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Answers the input boxes in order (nullopt: cancelled) and the final question.
class ScriptedQuestions final : public ProxyQuestions {
 public:
  // Records each caption; once the scripted answers run out, every further box counts as
  // cancelled.
  std::optional<QString> Ask(const QString& caption, const QString&, const QString&,
                             bool) override {
    asked.append(caption);
    if (answers.empty()) return std::nullopt;
    const std::optional<QString> answer = answers.front();
    answers.pop_front();
    return answer;
  }
  bool Confirm(const QString&, const QString&) override {
    ++confirmations;
    return yes;
  }
  void ShowError(const QString& text, const QString&) override { errors.append(text); }

  // Consumed front first, one per input box; a nullopt entry cancels at that box.
  std::deque<std::optional<QString>> answers;
  bool yes = true;
  QStringList asked;
  QStringList errors;
  int confirmations = 0;
};

class ProxySetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qvtest::WriteVariables(QDir(dir.path())));
    options = std::make_unique<TOptions>(qvtest::ProgramLocationIn(dir.path()), true);
  }
  QString Stored(const QString& key) const {
    return IniReadString(u"General"_s, key, u"<none>"_s, options->OptionsFilePath());
  }
  QTemporaryDir dir;
  std::unique_ptr<TOptions> options;
  // Returns the key itself, so captions and errors read as "Proxy1", "Proxy10" and so on.
  FakeTextSource texts{[](const QString&, const QString& key) { return key; }};
  ScriptedQuestions questions;
  // Non-default values, so a test can see whether the dialog replaced, cleared or kept them.
  ProxySettings session{u"old"_s, 1, u"u"_s, u"p"_s};
};

TEST_F(ProxySetupTest, YesStoresTheAnswersWithTheScrambledPassword) {
  questions.answers = {u"proxy.lan"_s, u"3128"_s, u"anna"_s, u"geheim"_s};
  EXPECT_TRUE(RunProxyDialog(*options, texts, questions, &session));
  EXPECT_EQ(questions.asked, (QStringList{u"Proxy1"_s, u"Proxy3"_s, u"Proxy5"_s, u"Proxy7"_s}));
  EXPECT_EQ(session, (ProxySettings{u"proxy.lan"_s, 3128, u"anna"_s, u"geheim"_s}));
  EXPECT_EQ(Stored(u"ProxyServer"_s), u"proxy.lan"_s);
  EXPECT_EQ(Stored(u"ProxyPort"_s), u"3128"_s);
  EXPECT_EQ(Stored(u"ProxyAuthenticate"_s), u"anna"_s);
  EXPECT_EQ(Stored(u"ProxyPassword"_s), ScramblePassword(u"geheim"_s));
  // The next start reads the same proxy back.
  TOptions again(qvtest::ProgramLocationIn(dir.path()), true);
  // The second TOptions reads the file anew, so ProxyFromOptions must unscramble the stored
  // password back to the session's.
  EXPECT_EQ(ProxyFromOptions(again), session);
  const QNetworkProxy proxy = session.ToNetworkProxy();
  EXPECT_EQ(proxy.type(), QNetworkProxy::HttpProxy);
  EXPECT_EQ(proxy.port(), 3128);
}

TEST_F(ProxySetupTest, NoClearsTheSessionsProxyAndLeavesTheFile) {
  questions.answers = {u"proxy.lan"_s, u"3128"_s, u"anna"_s, u"geheim"_s};
  questions.yes = false;
  EXPECT_FALSE(RunProxyDialog(*options, texts, questions, &session));
  EXPECT_EQ(session, ProxySettings{});
  EXPECT_EQ(session.ToNetworkProxy().type(), QNetworkProxy::NoProxy);
  EXPECT_EQ(Stored(u"ProxyServer"_s), u"<none>"_s);
}

TEST_F(ProxySetupTest, BadPortOrCancelEndsTheDialogWithoutChanges) {
  struct Case {
    const char* what;
    std::deque<std::optional<QString>> answers;
    int errors;
  };
  // "80a" is not a number and 70000 lies above the port maximum of 65535, each giving one error; a
  // cancel gives none, and no case reaches the final question.
  const Case cases[] = {
      {"port is not a number", {u"proxy.lan"_s, u"80a"_s}, 1},
      {"port out of range", {u"proxy.lan"_s, u"70000"_s}, 1},
      {"cancelled at the server", {std::nullopt}, 0},
      {"cancelled at the password", {u"proxy.lan"_s, u"80"_s, u"anna"_s, std::nullopt}, 0},
  };
  for (const Case& c : cases) {
    ScriptedQuestions q;
    q.answers = c.answers;
    EXPECT_FALSE(RunProxyDialog(*options, texts, q, &session)) << c.what;
    EXPECT_EQ(q.errors.size(), c.errors) << c.what;
    EXPECT_EQ(q.confirmations, 0) << c.what;
    EXPECT_EQ(session, (ProxySettings{u"old"_s, 1, u"u"_s, u"p"_s})) << c.what;
    EXPECT_EQ(Stored(u"ProxyServer"_s), u"<none>"_s) << c.what;
  }
}

TEST_F(ProxySetupTest, PasswordTheFileCannotHoldIsRefusedButServesTheSession) {
  // Scrambled, a leading "+" (43) moves down by 11 to a blank (32), which the
  // reader would trim away.
  questions.answers = {u"proxy.lan"_s, u"8080"_s, u"anna"_s, u"+secret"_s};
  // The dialog reports failure although the session takes the new password.
  EXPECT_FALSE(RunProxyDialog(*options, texts, questions, &session));
  EXPECT_EQ(questions.errors, QStringList{u"Proxy10"_s});
  EXPECT_EQ(session.password, u"+secret"_s);
  EXPECT_EQ(Stored(u"ProxyPassword"_s), u"<none>"_s);
}

}  // namespace
