#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class HelpOpener;
class MessageService;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class ReportService;
class TLanguage;
class TOptions;

// The report page: the report settings bound to the options, the buttons
// that create and show a report, the progress of the running one and its
// growing status log. The reports themselves come from the ReportService.
class ReportPage : public QWidget {
  Q_OBJECT

 public:
  ReportPage(TOptions& options, TLanguage& language, MessageService& messages,
             QWidget* parent = nullptr);
  ~ReportPage() override;

  // The service that writes the reports; its status and progress show here.
  void SetService(ReportService* service);
  // Opens a file with the desktop's viewer; false when that fails.
  void SetOpener(HelpOpener* opener) { opener_ = opener; }
  // The save dialog: chosen path or "" when cancelled; `start` is the file
  // it opens with (its folder and name). Tests replace it.
  using SaveDialog = std::function<QString(QWidget* parent, const QString& start,
                                           const QString& filter, const QString& suffix)>;
  void SetSaveDialog(SaveDialog dialog) { saveDialog_ = std::move(dialog); }
  void SetProgramDir(const QString& dir) { programDir_ = dir; }

  // Captions come with the main window; these are the unit lists.
  void Translate();
  // Unit lists of the current base, keeping their selection.
  void FillUnitBoxes();
  // The controls from the options model.
  void ShowSettings();

  void CreateReport_ButtonClick();
  void ShowReport_ButtonClick();
  void Report_BrowseForReportFilepath_BitBtnClick();
  void CreateReportIn_RadioGroupClick();

  QPlainTextEdit* StatusBox() const { return status_; }

 private:
  void Bind();
  void EnableFormatControls();
  QString Filter(int format) const;
  QString DialogStart() const;
  // The default report file as the path field's placeholder: where a report
  // goes while no file is set.
  void ShowDefaultPath();

  TOptions& options_;
  TLanguage& language_;
  MessageService& messages_;
  ReportService* service_ = nullptr;
  HelpOpener* opener_ = nullptr;
  SaveDialog saveDialog_;
  QString programDir_;
  bool loading_ = false;

  QGroupBox* prefs_ = nullptr;
  QCheckBox *daily_ = nullptr, *monthly_ = nullptr, *ownRange_ = nullptr, *yearly_ = nullptr;
  QComboBox* units_[4] = {};
  QLineEdit *ownFrom_ = nullptr, *ownTo_ = nullptr;
  QCheckBox *utilization_ = nullptr, *css_ = nullptr, *auto_ = nullptr;
  QLineEdit *dayOfAuto_ = nullptr, *path_ = nullptr;
  QGroupBox* format_ = nullptr;
  QPushButton *create_ = nullptr, *show_ = nullptr, *browse_ = nullptr;
  QProgressBar *interfaces_ = nullptr, *rows_ = nullptr;
  QPlainTextEdit* status_ = nullptr;
};
