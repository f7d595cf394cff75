/*
 * A tool window showing one record's traffic chart, with a rate line, a total line, a scale label
 * over the chart, and a context menu. The menu covers on-top, transparency, scale, colours,
 * click-through and one-click disable. The owner attaches a record with SetNicRecord and a shared
 * chart with ShowChart, then ConfigureFromRecord copies the record's preferences onto the window,
 * and StoreToRecord writes them back. Most menu changes are also written straight into the
 * record's Prefs. Two owner callbacks handle placement: one places a window without a stored
 * position on its first show, the other lists other windows' frames for snapping once a move
 * rests. On-top state is coordinated across windows through the options' on-top leader and
 * insert-after value.
 */
#include "gui/graphwindow/TGraphsform.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWindow>
#include <exception>

#include "base/IniFile.h"
#include "base/MessageService.h"
#include "gui/common/FormTranslation.h"
#include "gui/common/TranslateForm.h"
#include "gui/dialogs/ColorChooser.h"
#include "gui/graphwindow/GraphWindowPlacement.h"
#include "gui/graphwindow/TMyPopupMenu.h"
#include "gui/graphwindow/TPellixPGraph.h"
#include "language/TLanguage.h"
#include "settings/TOptions.h"
#include "traffic/FormatQuantity.h"
#include "traffic/TNic.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kMoveAlpha = 150;  // alpha while a window is being moved

// Qt's availableGeometry for each screen, so snapping targets the usable area rather than the full
// screen.
QList<QRect> WorkAreas() {
  QList<QRect> areas;
  for (const QScreen* screen : QGuiApplication::screens()) areas << screen->availableGeometry();
  return areas;
}

}  // namespace

TGraphsform::TGraphsform(TOptions& options, TLanguage& language, MessageService& messages,
                         ColorChooser& colors, QWidget* parent)
    : QWidget(parent, Qt::Tool),
      options_(options),
      language_(language),
      messages_(messages),
      colors_(colors) {
  setObjectName(u"TGraphsform"_s);
  // Closing a graph window must never end the application, even when it was the last visible
  // window.
  setAttribute(Qt::WA_QuitOnClose, false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  pgraph_ = new TPellixPGraph(this);
  pgraph_->setObjectName(u"PGraph"_s);
  // A minimum of 1x1 lets the window shrink freely, and the stretch factor gives the chart all the
  // height the two bars leave.
  pgraph_->setMinimumSize(1, 1);
  pgraph_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  layout->addWidget(pgraph_, 1);
  rateBar_ = new QStatusBar(this);
  rateBar_->setObjectName(u"Rate_StatusBar"_s);
  rateBar_->setSizeGripEnabled(false);
  layout->addWidget(rateBar_);
  totalBar_ = new QStatusBar(this);
  totalBar_->setObjectName(u"Total_StatusBar"_s);
  layout->addWidget(totalBar_);

  // The label is a child of the chart, drawn over its top-left corner rather than placed in the
  // layout.
  maxLabel_ = new QLabel(pgraph_);
  maxLabel_->setObjectName(u"MaxLabel"_s);
  maxLabel_->setProperty("languageComponent", false);  // shows the scale, not a text
  maxLabel_->setAutoFillBackground(true);
  maxLabel_->move(0, 0);
  // This needs both bars and the label to exist, so it runs after all three are built.
  FitBarsToFont();

  connect(pgraph_, &TPellixPGraph::scaleChanged, this, [this] { UpdateMaxLabel(); });
  connect(pgraph_, &TPellixPGraph::backgroundColorChanged, this, [this] {
    // Colours are packed with red in the low byte and blue in bits 16 to 23. For example,
    // 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF for the window background.
    const std::uint32_t c = pgraph_->BackColor();
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int(c >> 16)));
    setPalette(p);
  });
  // The filter lets presses on the chart and the status bars start a drag, as handled in
  // eventFilter.
  pgraph_->installEventFilter(this);
  rateBar_->installEventFilter(this);
  totalBar_->installEventFilter(this);

  // The drawing style has no control; two tweaks choose lines instead of bars.
  if (options_.Tweak(Settings::kGraphKind) == 1) pgraph_->SetKind(TPellixPGraph::GraphKind::Line);
  pgraph_->SetFAntiAliasing(options_.Tweak(Settings::kGraphAntialiasing));

  // max() keeps the interval at least 1 ms whatever the options hold.
  onTopTimer_.setInterval(std::max(1, options_.GetOntopInterval()));
  connect(&onTopTimer_, &QTimer::timeout, this, &TGraphsform::OnTopTimerTimer);
  moveEndTimer_.setSingleShot(true);
  // Each moveEvent restarts this single-shot timer, so a move counts as finished 300 ms after the
  // last move event.
  moveEndTimer_.setInterval(300);
  connect(&moveEndTimer_, &QTimer::timeout, this, &TGraphsform::MoveEnded);

  BuildMenu();
  // The window is sized to fit the widest status text before ConfigureFromRecord possibly replaces
  // that size.
  resize(TextFitSize());
  ShowNoHints(*this);
  TranslateGraphWindow(*this, language_);
}

TGraphsform::~TGraphsform() {
  // Each shared pointer is cleared only if it still points at this window, so another window's
  // leadership or watch is left untouched.
  if (options_.GetOnTopLeader() == this) options_.SetOnTopLeader(nullptr);
  if (chart_ && chart_->watcher == this) chart_->watcher = nullptr;
}

void TGraphsform::ShowChart(GraphChart& chart) {
  // The window detaches from its previous chart first, but only when that chart is still watched
  // by this window.
  if (chart_ && chart_->watcher == this) chart_->watcher = nullptr;
  chart_ = &chart;
  chart.watcher = this;
  pgraph_->ShowHistory(chart.history);
  pgraph_->SetScale(chart.scale);
}

void TGraphsform::BuildMenu() {
  menu_ = new TMyPopupMenu(this);
  menu_->setObjectName(u"GraphsformPopupMenu"_s);
  const auto item = [this](QWidget* menu, const QString& name, const QString& text) {
    auto* a = new QAction(text, menu);
    a->setObjectName(name);
    menu->addAction(a);
    return a;
  };
  onTop1_ = item(menu_, u"OnTop1"_s, u"On top"_s);
  onTop1_->setCheckable(true);
  connect(onTop1_, &QAction::triggered, this, [this](bool on) {
    if (on)
      EnableOnTop();
    else
      DisableOnTop(false);
  });

  auto* transparency = new QMenu(menu_);
  transparency->setObjectName(u"Transparency1"_s);
  transparency->setTitle(u"Transparency"_s);
  menu_->addMenu(transparency);
  transparencyGroup_ = new QActionGroup(this);
  // There is one action per entry of kTransparencyAlpha, named and labelled by i*10 with two
  // digits; for example, i 3 gives "T30" and "30%". Each action sets the alpha stored at its own
  // index.
  for (std::size_t i = 0; i < kTransparencyAlpha.size(); ++i) {
    QAction* a = item(transparency, u"T%1"_s.arg(i * 10, 2, 10, QLatin1Char('0')),
                      QString::number(i * 10) + u'%');
    a->setProperty("languageComponent", false);  // the percentages are no language texts
    a->setCheckable(true);
    // The exclusive group allows at most one percentage to be checked, and ApplyOpacity decides
    // which one.
    transparencyGroup_->addAction(a);
    const int alpha = kTransparencyAlpha[i];
    connect(a, &QAction::triggered, this, [this, alpha] { SetTransparency(alpha); });
  }

  auto* scale = new QMenu(menu_);
  scale->setObjectName(u"Scale1"_s);
  scale->setTitle(u"Scale"_s);
  menu_->addMenu(scale);
  auto* scaleGroup = new QActionGroup(this);
  scaleAutomatic1_ = item(scale, u"ScaleAutomatic1"_s, u"Automatic"_s);
  scaleMaxSpeed1_ = item(scale, u"ScaleMaxSpeed1"_s, u"Maximum speed"_s);
  for (QAction* a : {scaleAutomatic1_, scaleMaxSpeed1_}) {
    a->setCheckable(true);
    scaleGroup->addAction(a);
  }
  // Automatic is checked by default until ShowScaleChoice reads the record.
  scaleAutomatic1_->setChecked(true);
  connect(scaleAutomatic1_, &QAction::triggered, this, [this] { SetScaleByMaxSpeed(false); });
  connect(scaleMaxSpeed1_, &QAction::triggered, this, [this] { SetScaleByMaxSpeed(true); });

  auto* colors = new QMenu(menu_);
  colors->setObjectName(u"Colors1"_s);
  colors->setTitle(u"Colours"_s);
  menu_->addMenu(colors);
  connect(item(colors, u"ForeColorSubmenu1"_s, u"Grid"_s), &QAction::triggered, this,
          [this] { ChooseChartColor(true); });
  connect(item(colors, u"BackColorSubmenu1"_s, u"Background"_s), &QAction::triggered, this,
          [this] { ChooseChartColor(false); });
  connect(item(colors, u"SentColorSubmenu1"_s, u"Upload"_s), &QAction::triggered, this,
          [this] { ChooseCurveColor(true); });
  connect(item(colors, u"RecvColorSubmenu1"_s, u"Download"_s), &QAction::triggered, this,
          [this] { ChooseCurveColor(false); });

  clickthrough1_ = item(menu_, u"Clickthrough1"_s, u"Click-through"_s);
  connect(clickthrough1_, &QAction::triggered, this, [this] { EnableClickthrough(true); });
  connect(item(menu_, u"OneClickDisable1"_s, u"Disable"_s), &QAction::triggered, this,
          [this] { OneClickDisable(); });
  // This balances contextMenuEvent: it lifts the hold on raising and resumes on-top if that is
  // still chosen.
  connect(menu_, &TMyPopupMenu::OnClose, this, &TGraphsform::PopupClosed);
}

void TGraphsform::ApplyCaption() {
  if (!nic_) return;
  // Dial-up records show only their name, while others append the MAC address in parentheses.
  setWindowTitle(nic_->GetIsDialup() ? nic_->GetName()
                                     : nic_->GetName() + u" ("_s + nic_->GetMac() + u")"_s);
}

void TGraphsform::ConfigureFromRecord() {
  if (!nic_) return;
  ApplyCaption();
  // The chart's shared scale takes precedence over one computed from the record, so the window
  // matches a chart that has already been fed.
  pgraph_->SetScale(chart_ ? chart_->scale
                           : InitialGraphScale(*nic_, options_.GetConversionBase()));
  ShowScaleChoice();
  UpdateMaxLabel();
  // Older databases stored the dial-up window at 0,0 100x100 before it was
  // ever shown: that is no place of the user's.
  const NicDisplayPrefs& p = nic_->Prefs();
  const bool oldDialupDefault = nic_->GetIsDialup() && p.window_left == 0 && p.window_top == 0 &&
                                p.window_width == 100 && p.window_height == 100;
  // A window without a place of its own is placed by showEvent on its first show.
  awaitsPlace_ = !p.GraphWindowPlaced() || oldDialupDefault;
  if (awaitsPlace_) {
    // No place of its own yet: sized to its texts, placed when it is shown.
    resize(TextFitSize());
  } else {
    // The stored rectangle is fitted onto the current screens: its size is clamped, and it is
    // pulled onto the nearest screen when it is off every screen.
    const QRect placed =
        PlaceOnScreens(QRect(nic_->Prefs().window_left, nic_->Prefs().window_top,
                             nic_->Prefs().window_width, nic_->Prefs().window_height),
                       WorkAreas());
    move(placed.topLeft());
    resize(placed.size());
  }
  alphaBlend_ = nic_->Prefs().trans;
  // The stored value is capped at 255 before being narrowed to int.
  alphaValue_ = int(std::min<std::uint32_t>(nic_->Prefs().transvalue, 255));
  ApplyOpacity();
  pgraph_->SetGridColor(nic_->Prefs().gridcolor);
  pgraph_->SetBackColor(nic_->Prefs().backcolor);
  if (nic_->Prefs().clickthrough) EnableClickthrough(true);
  SetBorderless(nic_->Prefs().BorderlessMode);
  // This runs after transparency and click-through are set, because both decide whether input
  // passes through.
  ApplyInputTransparency();
  // The choice is kept for a hidden window too, so it stays on top once shown.
  onTop1_->setChecked(nic_->Prefs().ontop);
  // Showing comes last, once geometry, flags and awaitsPlace_ are final, because the show event
  // reads them.
  if (nic_->Prefs().ShowGraphform) SetShown(true);
}

bool TGraphsform::ConnectionDown() const {
  // Only dial-up records can be down, and any status other than 0 counts as down.
  return nic_ && nic_->GetIsDialup() && nic_->GetStatus() != 0;
}

void TGraphsform::SetShown(bool shown) {
  // A show requested while the connection is down hides the window and remembers the request in
  // waitsForConnection_. Fed shows it once the connection comes up.
  waitsForConnection_ = shown && ConnectionDown();
  if (!shown || waitsForConnection_) {
    hide();
    return;
  }
  show();
  // The on-top flag and timer are applied only when the window becomes visible.
  if (OnTopChecked()) EnableOnTop();
}

void TGraphsform::StoreToRecord() {
  if (!nic_) return;
  // A window waiting for its connection counts as shown, so it comes back next time.
  nic_->Prefs().ShowGraphform = isVisible() || waitsForConnection_;
  if (!awaitsPlace_) {  // a window never shown keeps waiting for a place
    nic_->Prefs().window_left = pos().x();
    nic_->Prefs().window_top = pos().y();
    nic_->Prefs().window_width = width();
    nic_->Prefs().window_height = height();
  }
  nic_->Prefs().trans = alphaBlend_;
  nic_->Prefs().transvalue = std::uint32_t(alphaValue_);
  // The choice, not the timer: a menu open at the end stops the timer for a while.
  nic_->Prefs().ontop = OnTopChecked();
  nic_->Prefs().gridcolor = pgraph_->GridColor();
  nic_->Prefs().backcolor = pgraph_->BackColor();
}

GraphFeedOptions TGraphsform::FeedOptions() const {
  GraphFeedOptions o;
  o.utilizationGraphs = options_.Model().general.utilizationGraphs;
  o.cutPeaks = options_.Model().general.cutPeaks;
  o.base = options_.GetConversionBase();
  o.units = language_.Units();
  return o;
}

void TGraphsform::ScaleSet(int scale) {
  // Equal scales are skipped, so an unchanged value does not reach SetScale.
  if (scale != pgraph_->Scale()) pgraph_->SetScale(scale);
}

void TGraphsform::ColumnAdded(int scale) { pgraph_->ShowNewColumn(scale); }

void TGraphsform::Fed() {
  if (!nic_) return;
  GraphFeed feed;
  ComputeGraphStatusLines(*nic_, FeedOptions(), feed);
  rateBar_->showMessage(feed.rateLine);
  totalBar_->showMessage(feed.totalLine);
  // The dial-up window follows the connection: shown while one is up.
  if (waitsForConnection_ ? !ConnectionDown() : isVisible() && ConnectionDown()) SetShown(true);
}

// Returns false only when formatting throws, after showing an error message. Without a record, the
// label keeps its text and true is returned.
bool TGraphsform::UpdateMaxLabel() {
  try {
    if (nic_) {
      if (nic_->Prefs().UtilizationInsteadBytes) {
        maxLabel_->setText(QString::number(pgraph_->Scale()) + u'%');
      } else {
        // The formatter keeps a value of exactly one base in the lower unit
        // ("1024 B/s"); a scale of whole units reads better as "1.00 KiB/s".
        const int base = options_.GetConversionBase();
        const long double scale = pgraph_->Scale();
        // With base 1024, a scale of 1024 is passed as 1024.5, so the formatter switches to the
        // higher unit. Scales below one base pass through unchanged.
        maxLabel_->setText(FormatDisplayRate(scale >= base ? scale + 0.5L : scale, base,
                                             language_.Units(), false));
      }
      maxLabel_->adjustSize();
    }
    return true;
  } catch (const std::exception&) {
    messages_.Show(
        u"Error in Graphsform_Unit->TGraphsform::UpdateMaxLabel (384)  - General error in this function!"_s,
        language_.ErrorTitle(), MessageIcon::Error);
    return false;
  }
}

void TGraphsform::FitBarsToFont() {
  // A status line is one line of text with the bar's own margins; fixed pixel
  // heights cut the text at larger fonts.
  const int line = fontMetrics().height();
  // The bars get 6 pixels beyond the text line for their own margins, and the label gets 2.
  rateBar_->setFixedHeight(line + 6);
  totalBar_->setFixedHeight(line + 6);
  maxLabel_->setMaximumHeight(line + 2);
}

QSize TGraphsform::TextFitSize() const {
  const QFontMetrics metrics = rateBar_->fontMetrics();
  int widest = 0;
  for (const QString& line : WidestGraphStatusLines(FeedOptions()))
    widest = std::max(widest, metrics.horizontalAdvance(line));
  // The status bar's margins on both sides; a chart of a few lines' height.
  const int width = std::max(widest + 24, 12 * metrics.averageCharWidth());
  const int chart = 5 * metrics.height();
  return {width, chart + rateBar_->height() + totalBar_->height()};
}

void TGraphsform::ShowScaleChoice() {
  const bool byMaxSpeed = nic_ && nic_->Prefs().scaleByMaxSpeed;
  scaleMaxSpeed1_->setChecked(byMaxSpeed);
  scaleAutomatic1_->setChecked(!byMaxSpeed);
}

void TGraphsform::SetScaleByMaxSpeed(bool byMaxSpeed) {
  if (!nic_) return;
  nic_->Prefs().scaleByMaxSpeed = byMaxSpeed;
  ShowScaleChoice();
  const int base = options_.GetConversionBase();
  // Without a chart, the record's initial scale is used. With one, the chart's shared scale is
  // recomputed from the largest value in its history by two successive calls and stored back in
  // the chart.
  int scale = InitialGraphScale(*nic_, base);
  if (chart_) {
    chart_->scale = GraphScaleFor(*nic_, chart_->scale, chart_->history.LargestValue(), base);
    chart_->scale =
        GraphScaleAfterPoint(*nic_, chart_->scale, chart_->history.LargestValue(), base);
    scale = chart_->scale;
  }
  pgraph_->SetScale(scale);
  UpdateMaxLabel();
}

void TGraphsform::SetFlag(Qt::WindowType flag, bool on) {
  // An unchanged flag returns early, because setWindowFlag hides the window and showing it again
  // fires showEvent, which resets placed_.
  if (windowFlags().testFlag(flag) == on) return;
  const bool visible = isVisible();
  setWindowFlag(flag, on);  // hides a shown window
  if (visible) show();
}

bool TGraphsform::OnTopChecked() const { return onTop1_->isChecked(); }

void TGraphsform::EnableOnTop() {
  // The first window switched on top becomes the shared leader. Its timer then raises it
  // periodically.
  if (!options_.GetOnTopLeader()) options_.SetOnTopLeader(this);
  onTopTimer_.start();
  onTop1_->setChecked(true);
  if (nic_) nic_->Prefs().ontop = true;
  SetFlag(Qt::WindowStaysOnTopHint, true);
}

void TGraphsform::DisableOnTop(bool temporary) {
  onTopTimer_.stop();
  // A temporary disable only stops the timer, keeping the menu check, the record and the window
  // flag. PopupClosed or TrayMenuClosed can then resume on-top from the check.
  if (!temporary) {
    onTop1_->setChecked(false);
    if (nic_) nic_->Prefs().ontop = false;
    if (options_.GetOnTopLeader() == this) options_.SetOnTopLeader(nullptr);
    SetFlag(Qt::WindowStaysOnTopHint, false);
  }
}

void TGraphsform::OnTopTimerTimer() {
  if (!isVisible()) return;
  // The window manager keeps the hint; the leader only comes forward again
  // while nothing else wants the top: no menu, no dialog, no main window.
  const bool mainHidden = mainHidden_ ? mainHidden_() : true;
  if (mainHidden && options_.GetOnTopLeader() == this && options_.GetOnTopInsertAfter() == -1 &&
      !QApplication::activeModalWidget() && !QApplication::activePopupWidget())
    raise();
  // A visible window whose timer ticks takes over as leader when the leader was cleared, for
  // example by another window's destruction.
  if (!options_.GetOnTopLeader()) options_.SetOnTopLeader(this);
}

void TGraphsform::contextMenuEvent(QContextMenuEvent* event) {
  // The timer stays stopped while the menu is open, and PopupClosed restarts it if on top is still
  // checked.
  DisableOnTop(true);
  options_.SetOnTopInsertAfter(0);  // a menu is open: nothing raises itself above it
  menu_->popup(event->globalPos());
}

void TGraphsform::PopupClosed() {
  options_.SetOnTopInsertAfter(-1);
  if (onTop1_->isChecked()) EnableOnTop();
}

void TGraphsform::SetTransparency(int alpha) {
  // An alpha of 255 means opaque, so blending is switched off. An alpha of 0 keeps blending on,
  // which makes the window invisible and, through TransparentForInput, lets clicks pass through.
  alpha = std::clamp(alpha, 0, 255);
  alphaBlend_ = alpha != 255;
  alphaValue_ = alpha;
  if (nic_) {
    nic_->Prefs().trans = alphaBlend_;
    nic_->Prefs().transvalue = std::uint32_t(alpha);
  }
  ApplyOpacity();
  ApplyInputTransparency();
}

void TGraphsform::SetAlphaBlend(bool on) {
  // Unlike SetTransparency, this and SetAlphaBlendValue leave the record untouched.
  alphaBlend_ = on;
  ApplyOpacity();
  ApplyInputTransparency();
}

void TGraphsform::SetAlphaBlendValue(int alpha) {
  alphaValue_ = std::clamp(alpha, 0, 255);
  ApplyOpacity();
  ApplyInputTransparency();
}

void TGraphsform::ApplyOpacity() {
  // The moving alpha overrides the chosen one only while a move is under way. The checked item
  // always reflects the chosen value, so an unblended window checks whichever entry holds 255.
  int alpha = alphaBlend_ ? alphaValue_ : 255;
  if (moveTransparencyActive_) alpha = kMoveAlpha;
  setWindowOpacity(alpha / 255.0);
  for (QAction* a : transparencyGroup_->actions()) {
    const int index = int(transparencyGroup_->actions().indexOf(a));
    a->setChecked(kTransparencyAlpha[std::size_t(index)] == (alphaBlend_ ? alphaValue_ : 255));
  }
}

bool TGraphsform::TransparentForInput() const {
  // A window nobody can see must not catch the clicks meant for what lies below.
  return clickthrough_ || (alphaBlend_ && alphaValue_ == 0);
}

void TGraphsform::ApplyInputTransparency() {
  SetFlag(Qt::WindowTransparentForInput, TransparentForInput());
}

void TGraphsform::EnableClickthrough(bool store) {
  // Click-through turns blending on at 255, so the window stays opaque while alphaBlend_ is set.
  if (!alphaBlend_) {
    alphaBlend_ = true;
    alphaValue_ = 255;
    ApplyOpacity();
  }
  clickthrough_ = true;
  if (store && nic_) nic_->Prefs().clickthrough = true;
  ApplyInputTransparency();
  if (onTopTimer_.isActive()) lower();  // the next tick brings it up again
}

void TGraphsform::DisableClickthrough() {
  // The record's click-through choice is left as is, so SetClickthroughSuspended(false) can
  // restore it.
  clickthrough_ = false;
  ApplyInputTransparency();
  update();
}

void TGraphsform::SetClickthroughItemEnabled(bool enabled) { clickthrough1_->setEnabled(enabled); }

bool TGraphsform::SetBorderless(bool borderless) {
  try {
    // borderless_ is set before the flag and decides whether presses start a drag. Returns false
    // only if changing the flag throws.
    borderless_ = borderless;
    SetFlag(Qt::FramelessWindowHint, borderless);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TGraphsform::OneClickDisable() {
  if (nic_) {
    // The four display preferences are cleared and saved at once, and an error message appears if
    // saving fails. The signal is emitted before close, so receivers still get a live window.
    nic_->Prefs().ShowLivedata = false;
    nic_->Prefs().ShowGraphform = false;
    nic_->Prefs().report = false;
    nic_->Prefs().ShowIn_Statistics = false;
    if (!nic_->SavePrefs())
      messages_.Show(language_.text(u"Errors"_s, u"Error14"_s), language_.ErrorTitle(),
                     MessageIcon::Error);
  }
  Q_EMIT oneClickDisabled(this);
  // This is cleared before closing, so StoreToRecord will not count the closed window as shown.
  waitsForConnection_ = false;
  close();
}

void TGraphsform::ChooseChartColor(bool grid) {
  const std::uint32_t current = grid ? pgraph_->GridColor() : pgraph_->BackColor();
  const std::optional<std::uint32_t> chosen = colors_.Choose(current, this);
  // A cancelled chooser returns an empty optional and changes nothing. The record takes the colour
  // as the chart reports it back.
  if (!chosen) return;
  if (grid) {
    pgraph_->SetGridColor(*chosen);
    if (nic_) nic_->Prefs().gridcolor = pgraph_->GridColor();
  } else {
    pgraph_->SetBackColor(*chosen);
    if (nic_) nic_->Prefs().backcolor = pgraph_->BackColor();
  }
}

void TGraphsform::ChooseCurveColor(bool sent) {
  if (!nic_) return;
  std::uint32_t& color = sent ? nic_->Prefs().sendgraph : nic_->Prefs().recvgraph;
  const std::optional<std::uint32_t> chosen = colors_.Choose(color, this);
  if (!chosen) return;
  // ReColor reads the old colour before color, a reference into the record, is overwritten. Only
  // the low 24 bits are stored.
  pgraph_->ReColor(color, *chosen);
  color = *chosen & 0xFFFFFF;
}

bool TGraphsform::StartDrag() {
  // Only frameless windows are dragged by the program; framed ones move by their title bar. If the
  // system move cannot start, MoveEnded undoes the moving transparency at once. Returns true
  // whenever the press was taken.
  if (!borderless_ || !windowHandle()) return false;
  if (!alphaBlend_ && options_.Model().general.transOnMove) {
    moveTransparencyActive_ = true;
    ApplyOpacity();
  }
  if (!windowHandle()->startSystemMove()) MoveEnded();
  return true;
}

void TGraphsform::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && StartDrag()) return;
  QWidget::mousePressEvent(event);
}

bool TGraphsform::eventFilter(QObject* watched, QEvent* event) {
  // Presses on the chart and the status lines drag a frameless window too.
  if (event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
      (watched == pgraph_ || watched == rateBar_ || watched == totalBar_) && StartDrag())
    return true;
  return QWidget::eventFilter(watched, event);
}

void TGraphsform::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The first show of a window without a stored place runs the placer, then again after 300 and
  // 1500 ms. autoPlaced_ cancels those reruns once the user has moved the window.
  if (awaitsPlace_) {
    awaitsPlace_ = false;
    if (placer_) {
      autoPlaced_ = true;
      RunPlacer();
      // Once the window manager has framed it (later on a slow start), the
      // frame's real size decides, unless the user has moved it meanwhile.
      for (const int ms : {300, 1500})
        QTimer::singleShot(ms, this, [this] {
          if (autoPlaced_ && isVisible()) RunPlacer();
        });
    }
  }
  // Moves while the window appears are the window manager's placing, not the user's.
  placed_ = false;
  // placed_ turns true 500 ms after each show. Moves before then neither clear autoPlaced_ nor
  // start move handling.
  QTimer::singleShot(500, this, [this] { placed_ = true; });
}

void TGraphsform::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // Moves are ignored while hidden, during the first 500 ms after showing, and when made by the
  // program under snapping_.
  if (!isVisible() || !placed_ || snapping_) return;
  autoPlaced_ = false;  // the user's move: the place is theirs now
  if (!alphaBlend_ && !moveTransparencyActive_ && options_.Model().general.transOnMove) {
    moveTransparencyActive_ = true;
    ApplyOpacity();
  }
  // Restarting on every move means MoveEnded runs once, 300 ms after the last move.
  moveEndTimer_.start();
}

void TGraphsform::RunPlacer() {
  // The placer's own move must not clear autoPlaced_ or start move handling in moveEvent.
  snapping_ = true;  // the program's move, not the user's
  placer_(*this);
  snapping_ = false;
}

void TGraphsform::MoveEnded() {
  if (moveTransparencyActive_) {
    moveTransparencyActive_ = false;
    ApplyOpacity();
  }
  // Snapping once the window rests, so it never fights the window manager's move.
  const QPoint snapped =
      SnapToEdges(frameGeometry(), WorkAreas(), others_ ? others_() : QList<QRect>{},
                  options_.GetSnapDistance());
  if (snapped != frameGeometry().topLeft()) {
    // snapping_ marks this move as the program's, so moveEvent neither restarts the timer nor
    // clears autoPlaced_.
    snapping_ = true;
    move(snapped);
    snapping_ = false;
  }
}

// The form translation runs first, then the caption and scale label are re-applied, since code
// builds them rather than the translation. Returns false when anything throws or the label update
// fails.
bool TranslateGraphWindow(TGraphsform& window, const TLanguage& language) {
  try {
    TranslateFormIfLoaded(window, language);
    window.ApplyCaption();
    return window.UpdateMaxLabel();
  } catch (const std::exception&) {
    return false;
  }
}
