// The update dialog over the update service: what it shows, where, and that it
// cannot be closed while an operation runs.
#include "gui/dialogs/TUpdateForm.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>

#include "settings/TOptions.h"
#include "support/FakeTextSource.h"
#include "support/FixedClock.h"
#include "support/HttpTestServer.h"
#include "support/ProgramFiles.h"
#include "support/QStringStream.h"
#include "support/QtPrinters.h"
#include "update/InstallerLauncher.h"
#include "update/UpdateService.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Launcher that refuses every start: it fills in the error text and returns false, so no installer
// process can start from these tests.
class NoLauncher final : public InstallerLauncher {
 public:
  bool StartDetached(const QString&, const QStringList&, const QString&, QString* error) override {
    *error = u"not in this test"_s;
    return false;
  }
};

class TUpdateFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server must be listening before its URL can go into the variables file as the Update
    // entry that the options read next.
    ASSERT_TRUE(server.Listen());
    ASSERT_TRUE(qvtest::WriteVariables(QDir(dir.path()),
                                       "Update=" + server.Url(u"/version.txt"_s).toUtf8() + "\n"));
    options = std::make_unique<TOptions>(qvtest::ProgramLocationIn(dir.path()), true);
    UpdateService::Services s;
    s.options = options.get();
    s.language = &texts;
    s.clock = &clock;
    s.launcher = &launcher;
    s.programDir = dir.path();
    s.ownVersion = {2, 37, 0, 0};
    service = std::make_unique<UpdateService>(std::move(s));
    // The service calls this whenever it needs a dialog, and each call builds a new TUpdateForm.
    // The QPointer then tracks the current form and turns null once Qt destroys it.
    service->SetViewFactory([this]() -> UpdateView* {
      form = new TUpdateForm(*service, texts);
      return form.data();
    });
  }
  // If the form is already gone, the QPointer gives null and this delete does nothing.
  void TearDown() override { delete form.data(); }
  template <typename T>
  T* Child(const char* name) const {
    // Looks a child up by object name. It returns null if no child has that name, and the tests
    // dereference the result unchecked.
    return form->findChild<T*>(QString::fromLatin1(name));
  }

  QTemporaryDir dir;
  qvtest::HttpTestServer server;
  std::unique_ptr<TOptions> options;
  // Each text lookup returns its key, so the expected strings such as "Update4" are the keys the
  // form asks for.
  FakeTextSource texts{[](const QString&, const QString& key) -> QString { return key; }};
  FixedClock clock{QDateTime(QDate(2026, 12, 13), QTime(10, 0))};
  NoLauncher launcher;
  std::unique_ptr<UpdateService> service;
  QPointer<TUpdateForm> form;
};

TEST_F(TUpdateFormTest, OffersTheNewerVersionInTheBottomRightCorner) {
  server.Set(u"/version.txt"_s, {200, "9.1.0.0"});
  service->StartUpdate(false);
  ASSERT_FALSE(form.isNull());
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->windowTitle(), u"Update4"_s);
  EXPECT_EQ(Child<QLabel>("Label1")->text(), u"Update5"_s);
  EXPECT_FALSE(Child<QPushButton>("UpdateButton")->isVisible());
  ASSERT_TRUE(qvtest::ProcessEventsUntil([&] { return !service->InProgress(); }));
  EXPECT_EQ(Child<QLabel>("Label1")->text(), u"Update3"_s);
  auto* button = Child<QPushButton>("UpdateButton");
  EXPECT_TRUE(button->isVisible() && button->isEnabled());
  EXPECT_EQ(button->text(), u"Update7 (9.1.0.0) Update8"_s);
  EXPECT_FALSE(Child<QPushButton>("InstallButton")->isVisible());
  EXPECT_EQ(form->width(), 286);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(form->frameGeometry().right(), area.right());
  EXPECT_EQ(form->frameGeometry().bottom(), area.bottom());
}

TEST_F(TUpdateFormTest, CannotBeClosedWhileAnOperationRuns) {
  server.Set(u"/version.txt"_s, {200, "9.1.0.0", {}, 1, 400});
  service->StartUpdate(false);
  // One counted request means the check is in flight, so the close below lands during an
  // operation.
  ASSERT_TRUE(qvtest::ProcessEventsUntil([&] { return server.Count(u"/version.txt"_s) == 1; }));
  EXPECT_FALSE(form->close());
  EXPECT_TRUE(form->isVisible());
  ASSERT_TRUE(qvtest::ProcessEventsUntil([&] { return !service->InProgress(); }));
  // The refused close stopped the transfer: the check failed.
  EXPECT_EQ(Child<QLabel>("Label1")->text(), u"Update0"_s);
  EXPECT_TRUE(form->close());
  // The close deletes the form later, through the event loop, so the test waits for the QPointer
  // to clear.
  ASSERT_TRUE(qvtest::ProcessEventsUntil([&] { return form.isNull(); }));
  // A new start makes a new dialog.
  service->StartUpdate(false);
  EXPECT_FALSE(form.isNull());
  // Lets the second check finish before TearDown deletes its form.
  ASSERT_TRUE(qvtest::ProcessEventsUntil([&] { return !service->InProgress(); }));
}

}  // namespace
