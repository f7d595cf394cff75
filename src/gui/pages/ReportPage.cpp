/*
 * Builds the report settings page in code and keeps its controls in step with the report settings
 * of the options model. Each checkbox, edit and unit box writes its setting into the model as soon
 * as it changes, except while `loading_` is set during filling. `ShowSettings` fills the controls
 * from the model before `Bind` connects them. `SetService` routes the service's status lines and
 * progress into the log and the two bars, and disables the create button while a report runs. The
 * XHTML/XML choice enables or disables the XHTML-only controls and moves the path's extension to
 * match.
 */
#include "gui/pages/ReportPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QStyle>
#include <QUrl>

#include "base/MessageService.h"
#include "gui/common/HelpViewer.h"
#include "gui/common/TranslateForm.h"
#include "language/TLanguage.h"
#include "reports/ReportService.h"
#include "settings/TOptions.h"

using namespace Qt::StringLiterals;

namespace {

// No caption is set here: the label gets only an object name and a buddy, which receives the focus
// when the label's shortcut is used.
QLabel* Label(const QString& name, QWidget* parent, QWidget* buddy) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setBuddy(buddy);
  return label;
}

// The widget is created with a parent, so Qt deletes it with that parent.
template <typename W>
W* Named(const QString& name, QWidget* parent) {
  auto* w = new W(parent);
  w->setObjectName(name);
  return w;
}

}  // namespace

ReportPage::ReportPage(TOptions& options, TLanguage& language, MessageService& messages,
                       QWidget* parent)
    : QWidget(parent), options_(options), language_(language), messages_(messages) {
  setObjectName(u"Reports_Page"_s);
  prefs_ = Named<QGroupBox>(u"ReportPrefs_GroupBox"_s, this);
  daily_ = Named<QCheckBox>(u"Report_Daily_CheckBox"_s, prefs_);
  monthly_ = Named<QCheckBox>(u"Report_Monthly_CheckBox"_s, prefs_);
  ownRange_ = Named<QCheckBox>(u"Report_OwnRange_CheckBox"_s, prefs_);
  yearly_ = Named<QCheckBox>(u"Report_Yearly_CheckBox"_s, prefs_);
  // One unit box per report row (daily, monthly, own range, yearly), named Report_ComboBox1 to
  // Report_ComboBox4 in that order.
  for (int i = 0; i < 4; ++i) {
    units_[i] = Named<QComboBox>(u"Report_ComboBox%1"_s.arg(i + 1), prefs_);
    units_[i]->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  }
  ownFrom_ = Named<QLineEdit>(u"Report_OwnRangeFrom_Edit"_s, prefs_);
  ownTo_ = Named<QLineEdit>(u"Report_OwnRangeTo_Edit"_s, prefs_);
  dayOfAuto_ = Named<QLineEdit>(u"Report_DayOfAutoReport_Edit"_s, prefs_);
  // Digits only; at most two of them.
  for (QLineEdit* edit : {ownFrom_, ownTo_, dayOfAuto_}) {
    // The pattern also accepts an empty text, so each of these fields may be left blank.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(u"\\d{0,2}"_s), edit));
    edit->setMaxLength(2);
    edit->setMaximumWidth(40);
  }
  utilization_ = Named<QCheckBox>(u"Report_Utilization_CheckBox"_s, prefs_);
  css_ = Named<QCheckBox>(u"Report_IncludeBasicCSS_CheckBox"_s, prefs_);
  auto_ = Named<QCheckBox>(u"Report_CreateAutomatically"_s, prefs_);
  path_ = Named<QLineEdit>(u"Report_Path_Edit"_s, prefs_);
  browse_ = Named<QPushButton>(u"Report_BrowseForReportFilepath_BitBtn"_s, prefs_);
  browse_->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  format_ = Named<QGroupBox>(u"CreateReportIn_RadioGroup"_s, prefs_);
  format_->setProperty("radioGroup", true);
  auto* formatLayout = new QHBoxLayout(format_);
  // XHTML is added first and XML second, so group index 0 is XHTML and 1 is XML; the page reads
  // format 1 as XML everywhere else.
  for (const QString& item : {u"XHTML"_s, u"XML"_s}) {
    auto* button = new QRadioButton(item, format_);
    formatLayout->addWidget(button);
  }
  formatLayout->addStretch();

  // Columns: 0 holds the checkboxes, 1 to 3 the own-range edits, 4 the unit labels and 5 the unit
  // boxes; rows 4 to 7 span several of them.
  auto* grid = new QGridLayout(prefs_);
  grid->addWidget(daily_, 0, 0);
  grid->addWidget(Label(u"Report_Unit1_Label"_s, prefs_, units_[0]), 0, 4);
  grid->addWidget(units_[0], 0, 5);
  grid->addWidget(monthly_, 1, 0);
  grid->addWidget(Label(u"Report_Unit2_Label"_s, prefs_, units_[1]), 1, 4);
  grid->addWidget(units_[1], 1, 5);
  grid->addWidget(ownRange_, 2, 0);
  grid->addWidget(Label(u"Report_OwnRangeFrom_Label"_s, prefs_, ownFrom_), 2, 1);
  auto* ownEdits = new QHBoxLayout;
  ownEdits->addWidget(ownFrom_);
  ownEdits->addWidget(Label(u"Report_OwnRangeTo_Label"_s, prefs_, ownTo_));
  ownEdits->addWidget(ownTo_);
  ownEdits->addStretch();
  grid->addLayout(ownEdits, 2, 2, 1, 2);
  grid->addWidget(Label(u"Report_Unit3_Label"_s, prefs_, units_[2]), 2, 4);
  grid->addWidget(units_[2], 2, 5);
  grid->addWidget(yearly_, 3, 0);
  grid->addWidget(Label(u"Report_Unit4_Label"_s, prefs_, units_[3]), 3, 4);
  grid->addWidget(units_[3], 3, 5);
  grid->addWidget(utilization_, 4, 0, 1, 3);
  grid->addWidget(css_, 4, 3, 1, 3);
  grid->addWidget(format_, 5, 0, 1, 6);
  grid->addWidget(Label(u"Report_Path_Label"_s, prefs_, path_), 6, 0);
  grid->addWidget(path_, 6, 1, 1, 4);
  grid->addWidget(browse_, 6, 5);
  grid->addWidget(auto_, 7, 0, 1, 3);
  auto* dayRow = new QHBoxLayout;
  dayRow->addWidget(Label(u"Report_DayOfAutoReport_Label"_s, prefs_, dayOfAuto_));
  dayRow->addWidget(dayOfAuto_);
  dayRow->addStretch();
  grid->addLayout(dayRow, 7, 3, 1, 3);
  // Column 3 takes all extra width, so the unit labels and boxes stay at the right edge.
  grid->setColumnStretch(3, 1);

  create_ = Named<QPushButton>(u"CreateReport_Button"_s, this);
  show_ = Named<QPushButton>(u"ShowReport_Button"_s, this);
  interfaces_ = Named<QProgressBar>(u"Report_GDPB"_s, this);
  rows_ = Named<QProgressBar>(u"Report_ESPG"_s, this);
  for (QProgressBar* bar : {interfaces_, rows_}) {
    bar->setValue(0);
    // "3 / 12" once a report runs; no figures before.
    bar->setFormat(u"%v / %m"_s);
    bar->setTextVisible(false);
  }
  status_ = Named<QPlainTextEdit>(u"Report_Status_RichEdit"_s, this);
  status_->setReadOnly(true);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(create_);
  buttons->addWidget(show_);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(prefs_);
  layout->addLayout(buttons);
  // Each bar says what it counts.
  auto* progress = new QGridLayout;
  progress->addWidget(Label(u"Report_GDPB_Label"_s, this, interfaces_), 0, 0);
  progress->addWidget(interfaces_, 0, 1);
  progress->addWidget(Label(u"Report_ESPG_Label"_s, this, rows_), 1, 0);
  progress->addWidget(rows_, 1, 1);
  progress->setColumnStretch(1, 1);
  layout->addLayout(progress);
  layout->addWidget(status_, 1);

  // The default save dialog returns "" when cancelled or when no file is selected; the default
  // suffix is added when the typed name has none.
  saveDialog_ = [](QWidget* parent, const QString& start, const QString& filter,
                   const QString& suffix) {
    QFileDialog dialog(parent, QString(), start, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
               ? dialog.selectedFiles().front()
               : QString();
  };
  // The controls are filled before any handler is connected, so filling them cannot write back
  // into the model.
  ShowSettings();
  Bind();
}

ReportPage::~ReportPage() = default;

void ReportPage::Bind() {
  Settings::Reports& r = options_.Model().reports;
  // Connects a checkbox to one bool member of the report settings; the model is looked up at each
  // toggle, not captured here.
  const auto check = [this](QCheckBox* box, bool Settings::Reports::*field) {
    connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
      if (!loading_) options_.Model().reports.*field = on;
    });
  };
  check(daily_, &Settings::Reports::dailyReport);
  check(monthly_, &Settings::Reports::monthlyReport);
  check(ownRange_, &Settings::Reports::ownReport);
  check(yearly_, &Settings::Reports::yearlyReport);
  check(utilization_, &Settings::Reports::integrateUtilization);
  check(css_, &Settings::Reports::includeBasicCss);
  check(auto_, &Settings::Reports::autoReport);
  const auto text = [this](QLineEdit* edit, QString Settings::Reports::*field) {
    connect(edit, &QLineEdit::textChanged, this, [this, field](const QString& value) {
      if (!loading_) options_.Model().reports.*field = value;
    });
  };
  text(ownFrom_, &Settings::Reports::ownReportFrom);
  text(ownTo_, &Settings::Reports::ownReportTo);
  text(dayOfAuto_, &Settings::Reports::dayOfAutoReport);
  text(path_, &Settings::Reports::path);
  // The lambda captures `i` so each box writes its own index field; an index of -1 from clearing
  // is never stored, because FillUnitBoxes clears under `loading_`.
  for (int i = 0; i < 4; ++i) {
    connect(units_[i], &QComboBox::currentIndexChanged, this, [this, i](int index) {
      if (loading_) return;
      Settings::Reports& s = options_.Model().reports;
      int* fields[] = {&s.comboBox1Index, &s.comboBox2Index, &s.comboBox3Index, &s.comboBox4Index};
      *fields[i] = index;
    });
  }
  // `clicked` fires only on user action, not on `setChecked`, so filling the group in ShowSettings
  // does not reach this handler.
  for (QRadioButton* button : RadioGroupItems(format_)) {
    connect(button, &QRadioButton::clicked, this, [this] {
      options_.Model().reports.SetReportFormat(RadioGroupIndex(format_));
      CreateReportIn_RadioGroupClick();
    });
  }
  connect(create_, &QPushButton::clicked, this, [this] { CreateReport_ButtonClick(); });
  connect(show_, &QPushButton::clicked, this, [this] { ShowReport_ButtonClick(); });
  connect(browse_, &QPushButton::clicked, this,
          [this] { Report_BrowseForReportFilepath_BitBtnClick(); });
  (void)r;
}

void ReportPage::ShowSettings() {
  // While set, the bound handlers ignore the change signals that the setters below emit.
  loading_ = true;
  const Settings::Reports& r = options_.Model().reports;
  daily_->setChecked(r.dailyReport);
  monthly_->setChecked(r.monthlyReport);
  ownRange_->setChecked(r.ownReport);
  yearly_->setChecked(r.yearlyReport);
  utilization_->setChecked(r.integrateUtilization);
  css_->setChecked(r.includeBasicCss);
  auto_->setChecked(r.autoReport);
  ownFrom_->setText(r.ownReportFrom);
  ownTo_->setText(r.ownReportTo);
  dayOfAuto_->setText(r.dayOfAutoReport);
  path_->setText(r.path);
  SetRadioGroupIndex(format_, r.reportFormat);
  loading_ = false;
  // Runs after `loading_` is reset because FillUnitBoxes sets and clears the flag itself.
  FillUnitBoxes();
  EnableFormatControls();
  ShowDefaultPath();
}

void ReportPage::FillUnitBoxes() {
  const Settings::Reports& r = options_.Model().reports;
  // The saved indices are read before the boxes are cleared, since clearing changes each box's
  // current index.
  const int indices[] = {r.comboBox1Index, r.comboBox2Index, r.comboBox3Index, r.comboBox4Index};
  const QStringList names = options_.GetConversionBase() == 1000 ? language_.Quantities1000()
                                                                 : language_.Quantities1024();
  loading_ = true;
  for (int i = 0; i < 4; ++i) {
    units_[i]->clear();
    units_[i]->addItems(names);
    // An index past the list leaves the box without a selection; for example, a saved index of 5
    // with four names shows nothing.
    units_[i]->setCurrentIndex(indices[i] < units_[i]->count() ? indices[i] : -1);
  }
  loading_ = false;
}

// Only the unit names come from the language here; other captions are set elsewhere.
void ReportPage::Translate() { FillUnitBoxes(); }

void ReportPage::SetService(ReportService* service) {
  // A null service only clears the pointer; no signals are connected then.
  service_ = service;
  if (!service_) return;
  connect(service_, &ReportService::statusLine, status_, [this](const QString& line) {
    status_->appendPlainText(line);
    // The newest line stays in view.
    status_->verticalScrollBar()->setValue(status_->verticalScrollBar()->maximum());
  });
  // Example: with max 5 and pos 5 the bar is full and reads "4 / 4"; with pos 2 it reads "2 / 4".
  // Max 0 gives a range of 1 and "0 / 0".
  connect(service_, &ReportService::interfacesProgress, this, [this](int pos, int max) {
    // The report's last step writes the file: the bar is full once it is
    // written, while the figures count only the interfaces done.
    const int count = std::max(max - 1, 0);
    // A maximum of at least 1 avoids a 0-to-0 range, which QProgressBar draws as a busy indicator.
    interfaces_->setMaximum(std::max(max, 1));
    interfaces_->setValue(pos);
    interfaces_->setFormat(u"%1 / %2"_s.arg(std::min(pos, count)).arg(count));
    interfaces_->setTextVisible(true);
  });
  connect(service_, &ReportService::rowsProgress, this, [this](int pos, int max) {
    rows_->setMaximum(std::max(max, 1));
    rows_->setValue(pos);
    rows_->setTextVisible(true);
  });
  // Create is disabled while a report runs, so a second report cannot be started from the page.
  connect(service_, &ReportService::runningChanged, create_,
          [this](bool running) { create_->setEnabled(!running); });
}

void ReportPage::CreateReport_ButtonClick() {
  if (service_) service_->StartReport();
}

void ReportPage::ShowReport_ButtonClick() {
  // The service's path is used when a service is set; otherwise the typed path is used. A missing
  // file shows an error naming the path.
  const QString path = service_ ? service_->ReportFilePath() : path_->text();
  if (path.isEmpty() || !QFileInfo::exists(path)) {
    messages_.Show(
        language_.GetStringReplaced(u"TMainform"_s, u"StrReportNotFound"_s, u"%path%"_s, path),
        language_.ErrorTitle(), MessageIcon::Error);
    return;
  }
  // Without an opener the report cannot be shown, and the same error path is taken as when opening
  // fails.
  if (!opener_ || !opener_->OpenUrl(QUrl::fromLocalFile(path))) {
    messages_.Show(
        language_.GetStringReplaced(u"TMainform"_s, u"StrReportNotOpened"_s, u"%path%"_s, path),
        language_.ErrorTitle(), MessageIcon::Error);
  }
}

QString ReportPage::Filter(int format) const {
  // The language text names the files ("XML reports (*.xml)"); the dialog
  // gets the patterns in its own form.
  QString text =
      language_.text(u"Filter"_s, format == 1 ? u"OpenDialogFilter5"_s : u"OpenDialogFilter2"_s);
  // Example: "XML reports (*.xml)" becomes "XML reports", and the patterns are appended again
  // below.
  text = text.section(u'(', 0, 0).trimmed();
  return text + (format == 1 ? u" (*.xml)"_s : u" (*.htm *.html *.xhtml)"_s);
}

QString ReportPage::DialogStart() const {
  // The file a report would be written to now: the one set, or the default
  // in the documents folder; the dialog opens in its folder with its name.
  const QString set = path_->text().trimmed();
  if (set.isEmpty()) return ReportService::DefaultReportFile(options_.Model().reports.reportFormat);
  // A relative path is resolved against the program folder; an absolute one is kept. When the
  // folder does not exist, the default file is used instead.
  const QFileInfo file(QDir(programDir_).absoluteFilePath(set));
  if (file.absoluteDir().exists()) return file.absoluteFilePath();
  return ReportService::DefaultReportFile(options_.Model().reports.reportFormat);
}

void ReportPage::ShowDefaultPath() {
  path_->setPlaceholderText(
      ReportService::DefaultReportFile(options_.Model().reports.reportFormat));
}

void ReportPage::Report_BrowseForReportFilepath_BitBtnClick() {
  const int format = options_.Model().reports.reportFormat;
  // The suffix follows the format in the model: "xml" for format 1, "html" otherwise. Cancelling
  // leaves the path field as it was.
  const QString chosen =
      saveDialog_(this, DialogStart(), Filter(format), format == 1 ? u"xml"_s : u"html"_s);
  if (!chosen.isEmpty()) path_->setText(chosen);
}

void ReportPage::CreateReportIn_RadioGroupClick() {
  EnableFormatControls();
  ShowDefaultPath();
  QString path = path_->text();
  // With no path typed, only the placeholder changes: the default file already follows the format.
  if (path.isEmpty()) return;
  const int format = RadioGroupIndex(format_);
  // The extension is the text from the last "." of the file name on.
  const qsizetype slash = path.lastIndexOf(u'/');
  const qsizetype dot = path.lastIndexOf(u'.');
  const QString extension = dot > slash ? path.mid(dot) : QString();
  const QString base = dot > slash ? path.left(dot) : path;
  // Example: "r/report.xml" switched to XHTML becomes "r/report.html"; "r/report.htm" is kept;
  // "out" becomes "out.html".
  if (format == 0) {
    if (extension != u".html"_s && extension != u".htm"_s && extension != u".xhtml"_s)
      path = base + u".html"_s;
  } else if (format == 1) {
    if (extension != u".xml"_s) path = base + u".xml"_s;
  }
  path_->setText(path);
}

void ReportPage::EnableFormatControls() {
  // Every format except XML enables these controls. The period checkboxes, the automatic report,
  // the day and the path stay enabled in all formats.
  const bool xhtml = RadioGroupIndex(format_) != 1;
  for (QWidget* w :
       std::initializer_list<QWidget*>{units_[0], units_[1], units_[2], units_[3], ownRange_,
                                       ownFrom_, ownTo_, utilization_, css_})
    w->setEnabled(xhtml);
}
