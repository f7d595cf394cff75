#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "traffic/TNic.h"

class Clock;
class Connection;
class TLanguage;
class TOptions;
class TReportThread;

// Starts reports (from the report page, the automatic timer and the query
// server), at most one at a time, each on a TReportThread; runs the monthly
// automatic report; and stops a running report at close. Needs no widget:
// the report page only listens to its signals.
class ReportService : public QObject {
  Q_OBJECT

 public:
  static constexpr int kHourMs = 3600000;
  static constexpr int kTwoDaysMs = 172800000;

  struct Sources {
    Connection* db = nullptr;
    TOptions* options = nullptr;
    const TLanguage* language = nullptr;
    const NicVector* records = nullptr;
    const Clock* clock = nullptr;
    QString programDir;  // relative report paths start here
  };

  explicit ReportService(Sources sources, QObject* parent = nullptr);
  ~ReportService() override;

  // Starts a report with the report settings of this moment; false (and
  // nothing started) while one runs. A report that cannot be written says
  // why in a status line.
  bool StartReport();
  bool Running() const { return thread_ != nullptr; }
  // Asks a running report to end and waits for it; a report that is writing
  // its file finishes the write.
  void Stop();
  // Waits until no report runs (tests, close).
  void Wait();

  // The file a report is written to: the report path, relative ones in the
  // program directory; without a path the default report file.
  QString ReportFilePath() const;
  // Where a report goes when no path is set: "quorvel-report.html" (".xml"
  // for the XML format) in the user's documents folder, or in the home
  // folder when there is no documents folder.
  static QString DefaultReportFile(int format);

  // The monthly report: enabled when the automatic report is switched on.
  void StartAutoReportTimer();
  QTimer& AutoReportTimer() { return autoReportTimer_; }
  // One tick: back to hourly after a report; on the chosen day a report,
  // then the next check 48 hours later.
  void AutoReportTimerTimer();

 Q_SIGNALS:
  // A status line (with its time stamp); "---" separates reports.
  void statusLine(const QString& line);
  void interfacesProgress(int position, int maximum);
  void rowsProgress(int position, int maximum);
  void runningChanged(bool running);
  void reportWritten(const QString& path);

 private:
  void Status(const QString& text);
  void Finished();

  Sources sources_;
  QTimer autoReportTimer_;
  TReportThread* thread_ = nullptr;
  bool statusWritten_ = false;
};
