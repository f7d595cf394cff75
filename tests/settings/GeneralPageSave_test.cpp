/*
 * Tests SaveGeneralPage, which applies the general page's TCP server and HTTP listener input to a
 * TOptions model, switches them through hooks, writes the options file and reports through
 * GeneralPageUi callbacks. The fixture records each message shown and each switch request. Its
 * fake texts return "section/key %errormessage%", so a test can see which message key was chosen
 * and whether the placeholder was filled. What was written is then read back from quorvel.ini with
 * the Ini helpers.
 */
#include "settings/GeneralPageSave.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "base/IniFile.h"
#include "settings/TOptions.h"
#include "support/FakeTextSource.h"
#include "support/OptionsTestSupport.h"
#include "support/ProgramFiles.h"

using namespace Qt::StringLiterals;

namespace {

// One message as it reached showMessage, kept in order of display.
struct Shown {
  QString text;
  QString caption;
  MessageIcon icon;
};

class GeneralPageSaveTest : public testing::Test {
 protected:
  void SetUp() override {
    // The test stops here if the support files cannot be written into the directory that
    // Location() names as programDir.
    ASSERT_TRUE(qvtest::WriteVariables(QDir(dir_.path())));
    ui_.texts = &texts_;
    // Error maps to "Error" and every other icon to "Information", so the caption alone tells an
    // error from a notice.
    ui_.title = [](MessageIcon icon) {
      return icon == MessageIcon::Error ? u"Error"_s : u"Information"_s;
    };
    ui_.showMessage = [this](const QString& text, const QString& caption, MessageIcon icon) {
      shown_.push_back({text, caption, icon});
    };
  }

  ProgramLocation Location() const {
    ProgramLocation location;
    location.programDir = dir_.path();
    location.executableName = u"quorvel"_s;
    location.appDataRoot = [] { return QString(); };
    return location;
  }
  // The tests read the options file from programDir, next to the program.
  QString Ini() const { return QDir(dir_.path()).filePath(u"quorvel.ini"_s); }

  TOptionsHooks ServerHooks(bool startSucceeds) {
    TOptionsHooks hooks;
    hooks.switchServer = [this, startSucceeds](const Settings::TcpServer&, bool active,
                                               QString* error) {
      switches_.push_back(active);
      if (active && !startSucceeds) {
        *error = u"Cannot assign requested address"_s;
        return false;
      }
      return true;
    };
    return hooks;
  }

  QTemporaryDir dir_;
  FakeTextSource texts_{[](const QString& section, const QString& key) -> QString {
    // When the save fills the placeholder, the error text appears (Error47). Otherwise
    // "%errormessage%" stays literally (Error13, Error14).
    return section + u"/"_s + key + u" %errormessage%"_s;
  }};
  GeneralPageUi ui_;
  std::vector<Shown> shown_;
  std::vector<bool> switches_;
};

TEST_F(GeneralPageSaveTest, RebuildsBindingsFromThePage) {
  TOptions options(Location(), true, ServerHooks(true));
  options.Model().tcpServer.active = true;
  // Drops any switch calls made while the options were set up, so only the save's own calls are
  // checked.
  switches_.clear();
  const TcpServerInput input{{u"127.0.0.1"_s, u""_s, u" 10.0.0.1 "_s}, u"port?"_s, u"many"_s, true};
  const GeneralPageSaveResult result = SaveGeneralPage(options, input, ui_);

  EXPECT_FALSE(result.serverFailed);
  EXPECT_TRUE(result.saved);
  // A running server is switched off, then on again with the new bindings.
  EXPECT_EQ(switches_, (std::vector<bool>{false, true}));
  const Settings::TcpServer& s = options.Model().tcpServer;
  EXPECT_EQ(s.bindings, (std::vector<Settings::TcpServer::Binding>{{u"127.0.0.1"_s, 2209},
                                                                   {u"10.0.0.1"_s, 2209}}));
  EXPECT_EQ(s.maxConnections, 0);
  EXPECT_TRUE(s.active);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].text, u"Errors/Error13 %errormessage%"_s);
  EXPECT_EQ(shown_[0].caption, u"Information"_s);
  EXPECT_EQ(shown_[0].icon, MessageIcon::Information);

  QStringList ips;
  EXPECT_TRUE(IniReadStrings(u"TCPServer"_s, u"IPs"_s, ips, Ini()));
  EXPECT_EQ(ips, (QStringList{u"127.0.0.1"_s, u"10.0.0.1"_s}));
  EXPECT_TRUE(IniReadBool(u"TCPServer"_s, u"active"_s, false, Ini()));
}

TEST_F(GeneralPageSaveTest, ServerErrorIsShownAndOptionsStillSaved) {
  TOptions options(Location(), true, ServerHooks(false));
  const TcpServerInput input{{u"192.0.2.1"_s}, u"3000"_s, u"4"_s, true};
  const GeneralPageSaveResult result = SaveGeneralPage(options, input, ui_);

  EXPECT_TRUE(result.serverFailed);
  EXPECT_TRUE(result.saved);
  EXPECT_FALSE(options.Model().tcpServer.active);
  // The Error47 error comes first, then the usual notice that the options were saved.
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_EQ(shown_[0].text, u"Errors/Error47 Cannot assign requested address"_s);
  EXPECT_EQ(shown_[0].caption, u"Error"_s);
  EXPECT_EQ(shown_[0].icon, MessageIcon::Error);
  EXPECT_EQ(shown_[1].icon, MessageIcon::Information);
  // The port is still written although the server could not start, and active is stored as false.
  EXPECT_EQ(IniReadInteger(u"TCPServer"_s, u"Port"_s, 0, Ini()), 3000);
  EXPECT_FALSE(IniReadBool(u"TCPServer"_s, u"active"_s, true, Ini()));
}

TEST_F(GeneralPageSaveTest, PortOutsideTheRangeIsAnError) {
  TOptions options(Location(), true, ServerHooks(true));
  // 70000 is above the largest TCP port, 65535.
  const TcpServerInput input{{u"127.0.0.1"_s}, u"70000"_s, u"5"_s, true};
  const GeneralPageSaveResult result = SaveGeneralPage(options, input, ui_);
  EXPECT_TRUE(result.serverFailed);
  EXPECT_FALSE(options.Model().tcpServer.active);
  ASSERT_FALSE(shown_.empty());
  EXPECT_TRUE(shown_[0].text.startsWith(u"Errors/Error47 "_s)) << shown_[0].text.toStdString();
  EXPECT_TRUE(shown_[0].text.contains(u"70000"_s));
  // The server and the stored addresses stay as they were.
  ASSERT_EQ(options.Model().tcpServer.bindings.size(), 1u);
  EXPECT_EQ(options.Model().tcpServer.bindings[0].ip, u"127.0.0.1"_s);
  QStringList ips;
  EXPECT_TRUE(IniReadStrings(u"TCPServer"_s, u"IPs"_s, ips, Ini()));
  EXPECT_EQ(ips, QStringList{u"127.0.0.1"_s});
  // 2209 is the port the options held before the save, since a rejected port leaves the stored
  // server as it was.
  EXPECT_EQ(IniReadInteger(u"TCPServer"_s, u"Port"_s, 0, Ini()), 2209);
}

TEST_F(GeneralPageSaveTest, FailedSaveShowsError14) {
  // A directory where quorvel.ini belongs makes the write fail, so saved is false and Error14 is
  // shown.
  ASSERT_TRUE(QDir().mkpath(Ini()));
  TOptions options(Location(), true);
  // With the server off and no addresses there is nothing to switch, so serverFailed stays false.
  const TcpServerInput input{{}, u""_s, u""_s, false};
  const GeneralPageSaveResult result = SaveGeneralPage(options, input, ui_);
  EXPECT_FALSE(result.serverFailed);
  EXPECT_FALSE(result.saved);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].text, u"Errors/Error14 %errormessage%"_s);
  EXPECT_EQ(shown_[0].caption, u"Error"_s);
  EXPECT_EQ(shown_[0].icon, MessageIcon::Error);
}

}  // namespace

TEST_F(GeneralPageSaveTest, HttpListenerFromThePage) {
  const struct {
    const char* what;
    HttpInput input;
    bool listens;  // whether the listener's switch succeeds
    bool failed;
    Settings::Http stored;
  } cases[] = {
      {"switched on",
       {{u"127.0.0.1"_s, u""_s, u" ::1 "_s}, u"9100"_s, true},
       true,
       false,
       {{u"127.0.0.1"_s, u"::1"_s}, 9100, true}},
      {"switched off",
       {{u"127.0.0.1"_s}, u"9479"_s, false},
       true,
       false,
       {{u"127.0.0.1"_s}, 9479, false}},
      {"cannot listen",
       {{u"192.0.2.1"_s}, u"9479"_s, true},
       false,
       true,
       {{u"192.0.2.1"_s}, 9479, false}},
      // A bad port changes nothing.
      {"port 0", {{u"0.0.0.0"_s}, u"0"_s, true}, true, true, Settings::Http{}},
      {"port text", {{u"0.0.0.0"_s}, u"http"_s, true}, true, true, Settings::Http{}},
      {"port too big", {{u"0.0.0.0"_s}, u"70000"_s, true}, true, true, Settings::Http{}},
  };
  // Each case starts with no options file and no messages, so the reload below sees only what this
  // save wrote.
  for (const auto& c : cases) {
    QFile::remove(Ini());
    shown_.clear();
    TOptionsHooks hooks;
    // The hook fails only on switching on when the case says it cannot listen.
    hooks.switchHttp = [&c](const Settings::Http&, bool active, QString* error) {
      if (active && !c.listens) {
        *error = u"Cannot assign requested address"_s;
        return false;
      }
      return true;
    };
    TOptions options(Location(), true, hooks);
    const GeneralPageSaveResult result =
        SaveGeneralPage(options, TcpServerInput{{}, u"2209"_s, u"5"_s, false}, ui_, c.input);
    EXPECT_EQ(result.httpFailed, c.failed) << c.what;
    EXPECT_TRUE(result.saved) << c.what;
    EXPECT_EQ(options.Model().http, c.stored) << c.what;
    if (c.failed) {
      ASSERT_FALSE(shown_.empty()) << c.what;
      EXPECT_TRUE(shown_[0].text.startsWith(u"Http/NotStarted "_s)) << c.what;
    }
    // A fresh TOptions read from the file must match the model, which proves the HTTP settings
    // were written.
    TOptions reloaded(Location(), true);
    EXPECT_EQ(reloaded.Model().http, c.stored) << c.what;
  }
}
