#include "gui/graphwindow/TGraphsform.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "cases/CaseFigures.h"
#include "gui/dialogs/ColorChooser.h"
#include "gui/graphwindow/GraphWindowPlacement.h"
#include "gui/graphwindow/GraphWindows.h"
#include "gui/graphwindow/TMyPopupMenu.h"
#include "gui/graphwindow/TPellixPGraph.h"
#include "language/TLanguage.h"
#include "settings/TOptions.h"
#include "storage/SQLFunctions.h"
#include "support/ProgramFiles.h"
#include "support/RecordingMessageService.h"
#include "support/StoreTestSupport.h"
#include "support/TestFiles.h"
#include "traffic/GraphModels.h"
#include "traffic/TNic.h"

using namespace Qt::StringLiterals;

namespace {

const QByteArray kLanguage =
    "[Verinfo]\nVersion=3.0.1.600\nDownward_compatible_to=3.0.0.0\n"
    "[Strings]\nError=Error title\nWarning=Warning title\nInformation=Information title\n"
    "[Errors]\nError14=Preferences not saved.\n"
    "[TGraphsform]\nCaption=Graph\nOnTop1->Caption=On &top\n"
    "[Quantities_1024]\n0=B\n1=KiB\n2=MiB\n3=GiB\n4=TiB\n5=PiB\n6=EiB\n7=ZiB\n8=YiB\n"
    "[Quantities_1000]\n0=B\n1=kB\n2=MB\n3=GB\n4=TB\n5=PB\n6=EB\n7=ZB\n8=YB\n";

// Answers every colour dialog with the next colour given, or cancels.
class ScriptedColors final : public ColorChooser {
 public:
  std::optional<std::uint32_t> Choose(std::uint32_t initial, QWidget*) override {
    asked.push_back(initial);
    return answer;
  }
  std::optional<std::uint32_t> answer;
  std::vector<std::uint32_t> asked;
};

class GraphWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(qvtest::WriteVariables(QDir(dir_.path())));
    ASSERT_TRUE(WriteBytes(QDir(dir_.path()).filePath(u"test.lan"_s), kLanguage));
    const ProgramLocation location = qvtest::ProgramLocationIn(dir_.path());
    options_ = std::make_unique<TOptions>(location);
    ASSERT_TRUE(options_->Load());
    language_ = std::make_unique<TLanguage>(dir_.path());
    ASSERT_TRUE(language_->Load(u"test.lan"_s));
    AddRecord(u"eth0"_s, u"0002"_s);
  }

  TNic& AddRecord(const QString& name, const QString& table) {
    v_.push_back(std::make_unique<TNic>(db_.conn, settings_));
    TNic& nic = *v_.back();
    nic.SetName(name);
    nic.SetMac(u"00:11:22:33:44:55"_s);
    nic.SetTableName(table);
    EXPECT_NE(EnsurePrefsTable(db_.conn, nic.PrefsTableName(), false, 0, 6), EnsureResult::Failed);
    EXPECT_TRUE(nic.LoadPrefs());
    return nic;
  }

  std::unique_ptr<GraphWindows> Create() {
    auto g = std::make_unique<GraphWindows>(*options_, *language_, messages_, colors_, models_);
    g->CreateAll(v_);
    return g;
  }

  TNic& Nic(std::size_t i = 0) { return *v_[i]; }

  QTemporaryDir dir_;
  store_test::TempDatabase db_;
  NicSettings settings_{1000, false, u"_prefs"_s};
  NicVector v_;
  std::unique_ptr<TOptions> options_;
  std::unique_ptr<TLanguage> language_;
  RecordingMessageService messages_;
  ScriptedColors colors_;
  GraphModels models_;  // fed by the test as the program feeds them after each poll
};

// An interface that appears while running gets its window; the others keep
// theirs.
TEST_F(GraphWindowTest, AppendedRecordsGetWindowsOfTheirOwn) {
  auto g = Create();
  TGraphsform* first = g->At(0);
  AddRecord(u"wg0"_s, u"0009"_s).Prefs().ShowGraphform = true;
  g->CreateAll(v_);
  EXPECT_EQ(g->At(0), first);
  ASSERT_NE(g->At(1), nullptr);
  EXPECT_EQ(g->At(1)->NicRecord(), &Nic(1));
  EXPECT_TRUE(g->At(1)->isVisible());
  g->CreateAll(v_);
  EXPECT_EQ(g->At(2), nullptr);
}

TEST_F(GraphWindowTest, ConfiguredFromTheRecord) {
  TNic& nic = Nic();
  nic.Prefs().maxspeeddown = 0;
  nic.Prefs().scaleByMaxSpeed = true;
  nic.Prefs().ShowGraphform = true;
  nic.Prefs().window_left = 40;
  nic.Prefs().window_top = 50;
  nic.Prefs().window_width = 300;
  nic.Prefs().window_height = 250;
  nic.Prefs().trans = true;
  nic.Prefs().transvalue = 127;
  nic.Prefs().gridcolor = 0xFF00FF00;  // beyond 24 bits: masked
  nic.Prefs().backcolor = 0x000000;
  nic.Prefs().BorderlessMode = true;
  nic.Prefs().clickthrough = true;
  auto g = Create();
  TGraphsform& w = *g->At(0);
  EXPECT_EQ(w.windowTitle(), u"eth0 (00:11:22:33:44:55)"_s);
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.size(), QSize(300, 250));
  EXPECT_EQ(w.PGraph()->Scale(), 1);  // no maximum: 0 becomes 1
  EXPECT_EQ(w.MaxLabel()->text(), u"1 B/s"_s);
  EXPECT_EQ(w.findChild<QAction*>(u"ScaleMaxSpeed1"_s)->isChecked(), true);
  EXPECT_TRUE(w.AlphaBlend());
  EXPECT_EQ(w.AlphaBlendValue(), 127);
  EXPECT_NEAR(w.windowOpacity(), 127 / 255.0, 0.01);
  EXPECT_EQ(w.PGraph()->GridColor(), 0x00FF00u);
  EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowTransparentForInput));
  EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

  // The dial-up record's window bears its name alone; a hidden record's window stays hidden.
  TNic& dfu = AddRecord(u"ppp0"_s, u"dfu"_s);
  dfu.SetIsDialup(true);
  dfu.Prefs().UtilizationInsteadBytes = true;
  dfu.Prefs().ontop = true;
  dfu.Prefs().ShowGraphform = false;
  auto g2 = Create();
  EXPECT_EQ(g2->At(1)->windowTitle(), u"ppp0"_s);
  EXPECT_FALSE(g2->At(1)->isVisible());
  EXPECT_EQ(g2->At(1)->MaxLabel()->text(), u"100%"_s);
  EXPECT_TRUE(g2->At(1)->OnTopChecked());  // kept for when it is shown
}

TEST_F(GraphWindowTest, AbsurdPlacementsAreMended) {
  const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
  struct Case {
    QRect stored, placed;
  } cases[] = {
      {{100, 100, 275, 233}, {100, 100, 275, 233}},      // fine as it is
      {{1950, 10, 275, 233}, {1950, 10, 275, 233}},      // on the second screen
      {{5000, 300, 275, 233}, {2925, 300, 275, 233}},    // that screen unplugged: nearest one
      {{-900, -900, 275, 233}, {0, 0, 275, 233}},        // far off to the top left
      {{10, 10, -5, 0}, {10, 10, 80, 60}},               // negative and zero sizes
      {{10, 10, 100000, 100000}, {10, 10, 1920, 1080}},  // larger than any screen
  };
  for (const Case& c : cases) EXPECT_EQ(PlaceOnScreens(c.stored, screens), c.placed);
}

TEST_F(GraphWindowTest, SnapsToWorkAreaEdgesAndOtherWindows) {
  const QList<QRect> area{QRect(0, 0, 1000, 800)};
  const QList<QRect> other{QRect(500, 100, 200, 200)};
  struct Case {
    QRect frame;
    int distance;
    QPoint to;
  } cases[] = {
      {{8, 300, 100, 100}, 10, {0, 300}},      // near the left edge
      {{8, 300, 100, 100}, 5, {8, 300}},       // beyond the snap distance
      {{895, 695, 100, 100}, 10, {900, 700}},  // bottom right corner
      {{705, 150, 100, 100}, 10, {700, 150}},  // right beside the other window
      {{705, 500, 100, 100}, 10, {705, 500}},  // not beside it: no overlap in rows
      {{8, 300, 100, 100}, 0, {8, 300}},       // snapping off
  };
  for (const Case& c : cases) EXPECT_EQ(SnapToEdges(c.frame, area, other, c.distance), c.to);
}

TEST_F(GraphWindowTest, FeedingDrawsTwoColumnsAndWritesTheStatusLines) {
  TNic& nic = Nic();
  nic.Prefs().ShowGraphform = true;
  nic.Prefs().maxspeeddown = 1000;
  nic.Prefs().maxspeedup = 1000;
  nic.Prefs().scaleByMaxSpeed = true;
  options_->SetConversionBase(1000);
  options_->Model().general.utilizationGraphs = true;
  auto g = Create();
  TGraphsform& w = *g->At(0);
  nic.SetNewValue_Received(2000);
  nic.SetNewValue_Sent(500);
  models_.Feed(0, nic, {});
  const GraphHistory& h = w.PGraph()->History();
  const DataPoint& down = h.Column(h.GetBeforeThis(h.GetBeforeThis(h.ActualY())));
  const DataPoint& up = h.Column(h.GetBeforeThis(h.ActualY()));
  EXPECT_EQ(down.value[0], 2000);
  EXPECT_EQ(down.color[0], nic.Prefs().recvgraph);
  EXPECT_EQ(up.value[0], 500);
  EXPECT_EQ(w.PGraph()->Scale(), 2000);  // grew with the peak
  EXPECT_EQ(w.MaxLabel()->text(), u"2.00 kB/s"_s);
  EXPECT_EQ(w.RateStatusBar()->currentMessage(), u"UL: 500 B/s (50%), DL: 2.00 kB/s (200%)"_s);
  EXPECT_EQ(w.TotalStatusBar()->currentMessage(), u"TUL: 500 B (0%), TDL: 2.00 kB (0%)"_s);
  EXPECT_DOUBLE_EQ(models_.GetAverageValueByColor(0, nic.Prefs().recvgraph), 2000.0);
  EXPECT_DOUBLE_EQ(models_.GetAverageValueByColor(7, nic.Prefs().recvgraph),
                   0.0);  // no such record

  options_->Model().general.utilizationGraphs = false;
  nic.Prefs().UtilizationInsteadBytes = true;
  w.PGraph()->ClearHistory();  // as the interface page does when the mode changes
  models_.Feed(0, nic, {});
  EXPECT_EQ(w.PGraph()->Scale(), 100);
  EXPECT_EQ(w.MaxLabel()->text(), u"100%"_s);
  EXPECT_EQ(w.RateStatusBar()->currentMessage(), u"UL: 500 B/s, DL: 2.00 kB/s"_s);
}

TEST_F(GraphWindowTest, ContextMenuEffectsReachTheRecord) {
  TNic& nic = Nic();
  nic.Prefs().ShowGraphform = true;
  nic.Prefs().ShowLivedata = true;
  nic.Prefs().report = true;
  auto g = Create();
  TGraphsform& w = *g->At(0);
  const QStringList items = [&] {
    QStringList names;
    for (QAction* a : w.PopupMenu()->actions()) names << a->objectName();
    return names;
  }();
  EXPECT_EQ(items,
            (QStringList{u"OnTop1"_s, {}, {}, {}, u"Clickthrough1"_s, u"OneClickDisable1"_s}));
  EXPECT_EQ(w.PopupMenu()->actions()[1]->menu()->objectName(), u"Transparency1"_s);
  EXPECT_EQ(w.PopupMenu()->actions()[2]->menu()->objectName(), u"Scale1"_s);
  EXPECT_EQ(w.PopupMenu()->actions()[0]->text(), u"On &top"_s);  // from the language file

  const auto trigger = [&](const QString& name) {
    QAction* a = w.findChild<QAction*>(name);
    ASSERT_NE(a, nullptr) << name.toStdString();
    a->trigger();
  };
  trigger(u"OnTop1"_s);
  EXPECT_TRUE(nic.Prefs().ontop);
  EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(options_->GetOnTopLeader(), &w);
  // A menu open: on top pauses, and comes back when it closes.
  w.DisableOnTop(true);
  EXPECT_FALSE(w.OnTopTimerActive());
  Q_EMIT w.PopupMenu()->OnClose();
  EXPECT_TRUE(w.OnTopTimerActive());
  EXPECT_TRUE(nic.Prefs().ontop);

  trigger(u"T50"_s);
  EXPECT_TRUE(nic.Prefs().trans);
  EXPECT_EQ(nic.Prefs().transvalue, 127u);
  trigger(u"T00"_s);
  EXPECT_FALSE(nic.Prefs().trans);
  EXPECT_EQ(nic.Prefs().transvalue, 255u);
  trigger(u"T100"_s);  // invisible: it must not swallow clicks either
  EXPECT_EQ(nic.Prefs().transvalue, 0u);
  EXPECT_TRUE(w.TransparentForInput());
  EXPECT_FALSE(nic.Prefs().clickthrough);
  g->RestoreAll();  // the tray menu brings it back
  EXPECT_EQ(w.AlphaBlendValue(), 255);
  EXPECT_FALSE(w.TransparentForInput());

  trigger(u"Clickthrough1"_s);
  EXPECT_TRUE(nic.Prefs().clickthrough);
  EXPECT_TRUE(w.AlphaBlend());  // blending on at 255 first
  g->SetClickthroughSuspended(true);
  EXPECT_FALSE(w.Clickthrough());
  EXPECT_FALSE(w.findChild<QAction*>(u"Clickthrough1"_s)->isEnabled());
  EXPECT_TRUE(nic.Prefs().clickthrough);  // only for now
  g->SetClickthroughSuspended(false);
  EXPECT_TRUE(w.Clickthrough());

  w.PGraph()->DrawDataPoint(nic.Prefs().recvgraph, 10, true);
  colors_.answer = 0x123456;
  trigger(u"RecvColorSubmenu1"_s);
  EXPECT_EQ(nic.Prefs().recvgraph, 0x123456u);
  EXPECT_DOUBLE_EQ(w.PGraph()->GetAverageValueByColor(0x123456), 10.0);
  trigger(u"BackColorSubmenu1"_s);
  EXPECT_EQ(nic.Prefs().backcolor, 0x123456u);
  colors_.answer.reset();  // cancelled: nothing changes
  trigger(u"ForeColorSubmenu1"_s);
  EXPECT_EQ(nic.Prefs().gridcolor, 16150899u);

  int disabled = 0;
  QObject::connect(g.get(), &GraphWindows::oneClickDisabled, [&] { ++disabled; });
  trigger(u"OneClickDisable1"_s);
  EXPECT_EQ(disabled, 1);
  EXPECT_FALSE(w.isVisible());
  EXPECT_FALSE(nic.Prefs().ShowGraphform || nic.Prefs().ShowLivedata || nic.Prefs().report ||
               nic.Prefs().ShowIn_Statistics);
  TNic reread(db_.conn, settings_);
  reread.SetTableName(u"0002"_s);
  ASSERT_TRUE(reread.LoadPrefs());
  EXPECT_FALSE(reread.Prefs().ShowLivedata);
}

TEST_F(GraphWindowTest, StateStoredAtCloseComesBackAtTheNextStart) {
  Nic().Prefs().ShowGraphform = true;
  {
    auto g = Create();
    TGraphsform& w = *g->At(0);
    w.move(120, 130);
    w.resize(310, 240);
    w.SetTransparency(200);
    w.EnableOnTop();
    w.PGraph()->SetGridColor(0x010203);
    w.DisableOnTop(true);  // a menu open at the end does not lose the choice
    g->StoreInto(Nic());
    ASSERT_TRUE(Nic().SavePrefs());
    g->CloseAll();
  }
  v_.clear();
  TNic& nic = AddRecord(u"eth0"_s, u"0002"_s);  // the table exists: preferences as stored
  EXPECT_TRUE(nic.Prefs().ShowGraphform);
  EXPECT_EQ(nic.Prefs().window_width, 310);
  EXPECT_TRUE(nic.Prefs().ontop);
  auto g = Create();
  TGraphsform& w = *g->At(0);
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.size(), QSize(310, 240));
  EXPECT_EQ(w.AlphaBlendValue(), 200);
  EXPECT_TRUE(w.OnTopTimerActive());
  EXPECT_EQ(w.PGraph()->GridColor(), 0x010203u);
}

TEST_F(GraphWindowTest, TranslationKeepsTheInterfaceCaption) {
  auto g = Create();
  TGraphsform& w = *g->At(0);
  Nic().SetName(u"renamed"_s);
  g->TranslateAll();
  EXPECT_EQ(w.windowTitle(), u"renamed (00:11:22:33:44:55)"_s);
  EXPECT_EQ(w.findChild<QAction*>(u"OnTop1"_s)->text(), u"On &top"_s);
}

}  // namespace

namespace {

TEST_F(GraphWindowTest, TweaksChooseLinesAndAntiAliasing) {
  EXPECT_EQ(Create()->At(0)->PGraph()->Kind(), TPellixPGraph::GraphKind::Bar);
  ASSERT_TRUE(WriteBytes(
      options_->ProgramDirOptionsFile(),
      "[" + options_->GetTweaksSection().toUtf8() + "]\ngraphkind=1\ngraphantialiasing=1\n"));
  auto g = Create();
  EXPECT_EQ(g->At(0)->PGraph()->Kind(), TPellixPGraph::GraphKind::Line);
  EXPECT_TRUE(g->At(0)->PGraph()->AntiAliasingForLines());
}

// The cases read their averages from the graph models, which the windows
// only draw: fed with the same polls, the models hold the same averages with
// windows as without, each window measures its record's stored width, and
// its scale is its chart's.
TEST_F(GraphWindowTest, CasesReadTheSameAveragesWithAndWithoutWindows) {
  AddRecord(u"wlan0"_s, u"0003"_s).Prefs().UtilizationInsteadBytes = true;
  AddRecord(u"tun0"_s, u"0004"_s).Prefs().maxspeeddown = 0;
  const int widths[] = {120, 300, 90};
  for (std::size_t i = 0; i < v_.size(); ++i) {
    Nic(i).Prefs().ShowGraphform = true;
    Nic(i).Prefs().maxspeedup = 4000;
    Nic(i).Prefs().window_width = widths[i];
    Nic(i).Prefs().window_height = 100;
  }
  Nic(0).Prefs().maxspeeddown = 1000;
  Nic(1).Prefs().maxspeeddown = 8000;
  auto g = Create();
  GraphModels alone;
  const GraphAverageSource withWindows(models_), withoutWindows(alone);
  GraphFeedOptions o;
  o.cutPeaks = true;
  std::uint64_t received = 0, sent = 0;
  // More polls than the narrowest window measures, so old columns leave it.
  for (int poll = 0; poll < 80; ++poll) {
    received += std::uint64_t(poll % 7) * 1500 + std::uint64_t(poll % 3) * 40;
    sent += std::uint64_t(poll % 5) * 900;
    for (std::size_t i = 0; i < v_.size(); ++i) {
      Nic(i).SetNewValue_Received(received * (i + 1));
      Nic(i).SetNewValue_Sent(sent * (i + 1));
    }
    models_.FeedAfterPoll(v_, TrafficMonitor::RefreshMode::AllRecords, true, o);
    alone.FeedAfterPoll(v_, TrafficMonitor::RefreshMode::AllRecords, true, o);
    for (std::size_t i = 0; i < v_.size(); ++i) {
      SCOPED_TRACE(Nic(i).GetName().toStdString() + " after poll " + std::to_string(poll));
      EXPECT_EQ(models_.History(i)->PositionCount(), widths[i] + 2);
      EXPECT_EQ(g->At(i)->PGraph()->Scale(), models_.Scale(i));
      EXPECT_EQ(models_.Scale(i), alone.Scale(i));
      for (const std::uint32_t color :
           {Nic(i).Prefs().recvgraph, Nic(i).Prefs().sendgraph, 0x123456u}) {
        const int nic = static_cast<int>(i);
        EXPECT_EQ(withWindows.GetAverageValueByColor(nic, color),
                  withoutWindows.GetAverageValueByColor(nic, color));
      }
    }
  }
}

// Where windows without a place of their own go: the bottom-right corner of
// the work area first, then beside the others, leftwards along the bottom,
// then a row higher; never over each other while there is room.
TEST(GraphWindowPlacement, NewWindowsGoBottomRightBesideEachOther) {
  struct Case {
    const char* name;
    QRect area;
    QSize frame;
    int count;
    QList<QPoint> expected;  // top-left corners, in order
  } cases[] = {
      {"1366x768, a panel at the bottom",
       {0, 0, 1366, 738},
       {420, 160},
       3,
       {{946, 578}, {526, 578}, {106, 578}}},
      {"a fourth goes a row higher",
       {0, 0, 1366, 738},
       {420, 160},
       4,
       {{946, 578}, {526, 578}, {106, 578}, {946, 418}}},
      {"1920x1080 at scale 2 (logical 960x540)",
       {0, 0, 960, 540},
       {430, 170},
       2,
       {{530, 370}, {100, 370}}},
      {"a work area not at the origin (second screen, top panel)",
       {1920, 28, 1280, 996},
       {300, 150},
       2,
       {{2900, 874}, {2600, 874}}},
      {"larger than the work area: top-left kept inside",
       {0, 0, 300, 200},
       {500, 400},
       1,
       {{0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QList<QRect> placed;
    for (int i = 0; i < c.count; ++i) placed << PlaceBesideOthers(c.area, c.frame, placed);
    QList<QPoint> corners;
    for (const QRect& r : placed) corners << r.topLeft();
    EXPECT_EQ(corners, c.expected);
    for (int i = 0; i < placed.size(); ++i) {
      EXPECT_EQ(placed[i].size(), c.frame);
      if (c.frame.width() <= c.area.width() && c.frame.height() <= c.area.height()) {
        EXPECT_TRUE(c.area.contains(placed[i])) << i;
      }
      for (int j = 0; j < i; ++j) EXPECT_FALSE(placed[i].intersects(placed[j])) << i << " " << j;
    }
  }
}

// A window the user has put elsewhere is gone round; when the screen is
// full, the corner is the answer.
TEST(GraphWindowPlacement, OthersWindowsAndAFullScreen) {
  const QRect area(0, 0, 1000, 700);
  const QSize frame(300, 200);
  // Someone's window in the corner: the new one goes left of it.
  EXPECT_EQ(PlaceBesideOthers(area, frame, {QRect(750, 450, 250, 250)}).topLeft(),
            QPoint(450, 500));
  // A window in the middle of the bottom row: the corner is still free.
  EXPECT_EQ(PlaceBesideOthers(area, frame, {QRect(300, 500, 300, 200)}).topLeft(),
            QPoint(700, 500));
  EXPECT_EQ(PlaceBesideOthers(area, frame, {area}).topLeft(), QPoint(700, 500));
}

TEST_F(GraphWindowTest, NewWindowIsSizedToItsTextsAndPlacedBottomRight) {
  options_->Model().general.utilizationGraphs = true;  // the longer lines
  Nic().Prefs().ShowGraphform = true;
  ASSERT_FALSE(Nic().Prefs().GraphWindowPlaced()) << "a new record has no place";
  AddRecord(u"wlan0"_s, u"0003"_s).Prefs().ShowGraphform = true;
  auto g = Create();
  TGraphsform& first = *g->At(0);
  TGraphsform& second = *g->At(1);
  ASSERT_TRUE(first.isVisible() && second.isVisible());

  // The widest status lines fit, with the bar's margins; no line is cut in height.
  const QFontMetrics metrics = first.RateStatusBar()->fontMetrics();
  GraphFeedOptions o;
  o.units = language_->Units();
  o.base = options_->GetConversionBase();
  for (const QString& line : WidestGraphStatusLines(o))
    EXPECT_GE(first.width(), metrics.horizontalAdvance(line) + 12) << line.toStdString();
  EXPECT_GE(first.RateStatusBar()->height(), metrics.height());
  EXPECT_GE(first.MaxLabel()->height(), first.MaxLabel()->fontMetrics().height());
  EXPECT_GT(first.PGraph()->height(), 3 * metrics.height());

  // Bottom right of the primary screen's work area; the second beside it, or
  // above it where the row has no room.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect a = first.frameGeometry(), b = second.frameGeometry();
  EXPECT_EQ(a.bottomRight(), area.bottomRight());
  if (a.left() - area.left() >= b.width()) {
    EXPECT_EQ(b.bottom(), area.bottom());
    EXPECT_EQ(b.right() + 1, a.left());
  } else {
    EXPECT_EQ(b.right(), area.right());
    EXPECT_EQ(b.bottom() + 1, a.top());
  }
  EXPECT_FALSE(b.intersects(a));

  // Stored, the place is the record's from now on.
  g->StoreInto(Nic());
  EXPECT_TRUE(Nic().Prefs().GraphWindowPlaced());
  EXPECT_EQ(Nic().Prefs().window_left, first.pos().x());
  EXPECT_EQ(Nic().Prefs().window_width, first.width());
}

// A user's stored place is honoured; a window never shown keeps waiting for
// its first place.
TEST_F(GraphWindowTest, StoredPlacesAreKeptAndHiddenWindowsStayUnplaced) {
  Nic().Prefs().ShowGraphform = true;
  Nic().Prefs().window_left = 30;
  Nic().Prefs().window_top = 40;
  Nic().Prefs().window_width = 100;
  Nic().Prefs().window_height = 100;
  TNic& hidden = AddRecord(u"wlan0"_s, u"0003"_s);
  auto g = Create();
  EXPECT_EQ(g->At(0)->pos(), QPoint(30, 40));
  EXPECT_EQ(g->At(0)->size(), QSize(100, 100));
  EXPECT_FALSE(g->At(1)->isVisible());
  g->StoreInto(hidden);
  EXPECT_FALSE(hidden.Prefs().GraphWindowPlaced());

  // Shown later (the interfaces page), it finds its place beside the other.
  g->At(1)->show();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(g->At(1)->frameGeometry().bottomRight(), area.bottomRight());
  g->StoreInto(hidden);
  EXPECT_TRUE(hidden.Prefs().GraphWindowPlaced());
}

// The dial-up window shows only while a connection is up, and the place older
// databases stored for it before it was ever shown (0,0 100x100) is no place:
// it appears beside the other window. Its wish to be shown is kept meanwhile.
TEST_F(GraphWindowTest, DialupWindowFollowsTheConnection) {
  Nic().Prefs().ShowGraphform = true;
  TNic& kept = AddRecord(u"wlan0"_s, u"0003"_s);  // the same place, a user's choice
  TNic& dfu = AddRecord(u"ppp0"_s, u"dfu"_s);
  dfu.SetIsDialup(true);
  for (TNic* nic : {&kept, &dfu}) {
    nic->Prefs().ShowGraphform = true;
    nic->Prefs().window_width = nic->Prefs().window_height = 100;
  }
  auto g = Create();
  TGraphsform& dialup = *g->At(2);
  EXPECT_EQ(g->At(1)->pos(), QPoint(0, 0));
  const auto poll = [&](int status) {
    dfu.SetStatus(status);
    models_.FeedAfterPoll(v_, TrafficMonitor::RefreshMode::AllRecords, true, {});
  };
  struct Step {
    const char* name;
    int status;  // 0 connected, 3 no connection
    bool shown;
  };
  const Step steps[] = {
      {"no connection yet", 3, false}, {"connected", 0, true},       {"still connected", 0, true},
      {"hung up", 3, false},           {"connected again", 0, true},
  };
  EXPECT_FALSE(dialup.isVisible()) << "before the first poll";
  for (const Step& step : steps) {
    poll(step.status);
    EXPECT_EQ(dialup.isVisible(), step.shown) << step.name;
    g->StoreInto(dfu);
    EXPECT_TRUE(dfu.Prefs().ShowGraphform) << step.name;
  }
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(area.contains(dialup.frameGeometry()));
  EXPECT_NE(dialup.pos(), QPoint(0, 0));
  EXPECT_FALSE(dialup.frameGeometry().intersects(g->At(0)->frameGeometry()));
  EXPECT_TRUE(dfu.Prefs().GraphWindowPlaced());
  EXPECT_EQ(dfu.Prefs().window_left, dialup.pos().x());

  // Switched off by the user while waiting, it stays off when a connection comes.
  poll(3);
  dialup.SetShown(false);
  poll(0);
  EXPECT_FALSE(dialup.isVisible());
  g->StoreInto(dfu);
  EXPECT_FALSE(dfu.Prefs().ShowGraphform);
}

// The scale menu: automatic by default, the maximum speed on request, and
// the label a rate.
TEST_F(GraphWindowTest, ScaleMenuChoosesAutomaticOrTheMaximumSpeed) {
  TNic& nic = Nic();
  nic.Prefs().ShowGraphform = true;
  nic.Prefs().maxspeeddown = 1250000000;  // 10 Gbit/s
  auto g = Create();
  TGraphsform& w = *g->At(0);
  QAction* automatic = w.findChild<QAction*>(u"ScaleAutomatic1"_s);
  QAction* maximum = w.findChild<QAction*>(u"ScaleMaxSpeed1"_s);
  ASSERT_TRUE(automatic && maximum);
  EXPECT_TRUE(automatic->isChecked());
  EXPECT_FALSE(maximum->isChecked());
  EXPECT_EQ(w.MaxLabel()->text(), u"1.00 KiB/s"_s);  // idle: the smallest scale, a rate

  nic.SetNewValue_Received(0);
  nic.SetNewValue_Sent(0);
  models_.Feed(0, nic, {});
  nic.SetNewValue_Received(1468006);  // 1.4 MiB in one second
  nic.SetNewValue_Sent(1468006 + 1000);
  models_.Feed(0, nic, {});
  EXPECT_EQ(w.PGraph()->Scale(), 2 * 1024 * 1024);
  EXPECT_EQ(w.MaxLabel()->text(), u"2.00 MiB/s"_s);

  maximum->trigger();
  EXPECT_TRUE(nic.Prefs().scaleByMaxSpeed);
  EXPECT_FALSE(automatic->isChecked());
  EXPECT_EQ(w.PGraph()->Scale(), 1250000000);
  EXPECT_EQ(w.MaxLabel()->text(), u"1.16 GiB/s"_s);

  automatic->trigger();
  EXPECT_FALSE(nic.Prefs().scaleByMaxSpeed);
  EXPECT_EQ(w.PGraph()->Scale(), 2 * 1024 * 1024);
  EXPECT_EQ(models_.Scale(0), 2 * 1024 * 1024) << "the chart follows the window's choice";
}

}  // namespace
