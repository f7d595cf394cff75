#include "gui/pages/ApplicationsPage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <memory>

#include "language/TLanguage.h"
#include "settings/TOptions.h"
#include "support/FakeMonitor.h"
#include "support/ProgramFiles.h"

using namespace Qt::StringLiterals;

namespace {

// What the page says beside the figures: that applications are told apart by
// user only (no cgroup of a socket on this system), and that the estimate was
// scaled down; both when both hold.
TEST(ApplicationsPageTest, NotesOnUserOnlyAndScaledFigures) {
  QTemporaryDir dir;
  ASSERT_TRUE(qvtest::WriteVariables(QDir(dir.path())));
  TOptions options(qvtest::ProgramLocationIn(dir.path()));
  ASSERT_TRUE(options.Load());
  TLanguage language(qvtest::ShippedDataDir());
  ASSERT_TRUE(language.Load(u"english.lan"_s));
  const QString byUser = language.text(u"Applications"_s, u"ByUserOnly"_s);
  const QString scaled = language.text(u"Applications"_s, u"Scaled"_s);
  ASSERT_FALSE(byUser.isEmpty());

  const struct {
    bool byUserOnly, scaled;
    QStringList said;
  } cases[] = {
      {false, false, {}},
      {true, false, {byUser}},
      {false, true, {scaled}},
      {true, true, {byUser, scaled}},
  };
  for (const auto& c : cases) {
    FakeMonitor monitor;
    monitor.appTrafficOn = true;
    monitor.appsByUserOnly = c.byUserOnly;
    monitor.appTotals.apps.push_back({AppInfo{u"user-root"_s, u"root"_s, QString()}, {900, 100}});
    monitor.appTotals.interfaces = {1000, 200};
    monitor.appTotals.other = {100, 100};
    monitor.appTotals.scaled = c.scaled;
    ApplicationsPage page(options, language, monitor);
    page.Translate();
    page.Refresh();
    QStringList shown;
    for (const QLabel* label : page.findChildren<QLabel*>()) {
      if (label->isHidden()) continue;
      for (const QString& note : {byUser, scaled})
        if (label->text().contains(note)) shown << note;
    }
    EXPECT_EQ(shown, c.said) << c.byUserOnly << c.scaled;
    EXPECT_EQ(page.Table()->topLevelItemCount(), 2);  // root and "Other"
  }
}

}  // namespace
