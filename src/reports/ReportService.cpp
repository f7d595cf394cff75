/*
 * Builds a report's input on the calling thread and runs one TReportThread at a time, passing its
 * signals on. StartReport copies the settings, texts and marked interfaces and gives the thread a
 * callback that reads one interface's rows. When the thread ends, Finished, also reached through
 * Wait and Stop, deletes it and emits runningChanged(false). An hourly timer looks for the
 * automatic report day and, once it starts a report, waits two days so the same day does not start
 * another.
 */
#include "reports/ReportService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "base/DateTime.h"
#include "language/TLanguage.h"
#include "reports/TReportThread.h"
#include "reports/ThreadPriority.h"
#include "settings/TOptions.h"
#include "storage/DayTable.h"

using namespace Qt::StringLiterals;

ReportService::ReportService(Sources sources, QObject* parent)
    : QObject(parent), sources_(std::move(sources)) {
  autoReportTimer_.setInterval(kHourMs);
  connect(&autoReportTimer_, &QTimer::timeout, this, &ReportService::AutoReportTimerTimer);
  // Any status line, from the service or the thread, makes the next report start with a "---"
  // separator.
  connect(this, &ReportService::statusLine, this, [this] { statusWritten_ = true; });
}

ReportService::~ReportService() { Stop(); }

QString ReportService::ReportFilePath() const {
  const Settings::Reports& r = sources_.options->Model().reports;
  const QString path = r.path.trimmed();
  // An empty or all-space path gives the default file; a relative path is resolved in programDir
  // and cleaned.
  if (path.isEmpty()) return DefaultReportFile(r.reportFormat);
  return QDir::cleanPath(QDir(sources_.programDir).absoluteFilePath(path));
}

QString ReportService::DefaultReportFile(int format) {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
  return QDir(folder).filePath(format == 1 ? u"quorvel-report.xml"_s : u"quorvel-report.html"_s);
}

void ReportService::Status(const QString& text) {
  const TDateTime now = DateTimeFromQDateTime(sources_.clock->Now());
  Q_EMIT statusLine(FormatDateTime(u"ddddd tt"_s, now) + u' ' + text);
}

bool ReportService::StartReport() {
  // Refused while a report runs, without a separator or status line.
  if (thread_) return false;
  if (statusWritten_) Q_EMIT statusLine(u"---"_s);
  const QString path = ReportFilePath();
  if (path.isEmpty()) {
    Status(TextOrKey(sources_.language, u"TReportThread"_s, u"StrNoPath"_s));
    return false;
  }
  ReportInput input;
  input.settings = sources_.options->Model().reports;
  input.base = sources_.options->GetConversionBase();
  if (sources_.language) {
    input.units = sources_.language->Units();
    input.texts = ReportTexts::Load(sources_.language);
  } else {
    input.texts = ReportTexts::Load(nullptr);
  }
  input.now = sources_.clock->Now();
  // The records taking part; they live until the program ends, and the
  // close procedure stops the report before it frees them.
  std::vector<TNic*> nics;
  // Null entries and interfaces not marked for reports are skipped; `nics` and input.nics are
  // filled together, so position i in the callback matches input.nics[i].
  for (const auto& nic : *sources_.records) {
    if (!nic || !nic->Prefs().report) continue;
    nics.push_back(nic.get());
    input.nics.append(ReportNic{nic->GetName(),
                                nic->GetIndex(),
                                double(nic->Prefs().maxspeeddown),
                                double(nic->Prefs().maxspeedup),
                                {},
                                nic->Prefs().billing.billingday});
  }
  Connection* db = sources_.db;
  const Clock* clock = sources_.clock;
  // Captures copies of the pointers, not `this`, so the callback does not read the service's
  // members.
  auto readRows = [nics, db, clock](int i) {
    TNic* nic = nics[std::size_t(i)];
    QList<DayRow> rows;
    if (nic->HasTables() && !nic->GetIndex().isEmpty())
      rows = DayTable(*db, nic->GetIndex()).Rows();
    // Today as the display shows it: stored and not yet stored, read together.
    const QDate today = clock->Now().date();
    const TNic::DayBytes shown = nic->GetTodayShown();
    // The stored row for today is replaced by the shown totals so today's bytes are not counted
    // twice; with 0 shown bytes there is no row for today.
    rows.removeIf([today](const DayRow& r) { return r.day == today; });
    AddUnsavedToday(rows, today, double(shown.received), double(shown.sent));
    return rows;
  };
  // Parented to the service; Finished clears the pointer and deletes the thread later.
  thread_ = new TReportThread(std::move(input), std::move(readRows), path, *clock, this);
  connect(thread_, &TReportThread::statusLine, this, &ReportService::statusLine);
  connect(thread_, &TReportThread::interfacesProgress, this, &ReportService::interfacesProgress);
  connect(thread_, &TReportThread::rowsProgress, this, &ReportService::rowsProgress);
  connect(thread_, &TReportThread::reportWritten, this, &ReportService::reportWritten);
  connect(thread_, &QThread::finished, this, &ReportService::Finished);
  Q_EMIT runningChanged(true);
  thread_->start(WorkerPriority(sources_.options->GetReportThreadPriority()));
  return true;
}

void ReportService::Finished() {
  if (!thread_) return;
  // Waits until run has returned before the thread object is deleted.
  thread_->wait();
  thread_->deleteLater();
  thread_ = nullptr;
  Q_EMIT runningChanged(false);
}

void ReportService::Wait() {
  if (!thread_) return;
  // The queued signals, including finished, are delivered here; whichever Finished call comes
  // second returns at its null check.
  thread_->wait();
  // Deliver what the thread posted (status lines, the end) before returning.
  QCoreApplication::sendPostedEvents(this);
  Finished();
}

void ReportService::Stop() {
  autoReportTimer_.stop();
  if (!thread_) return;
  thread_->RequestStop();
  Wait();
}

void ReportService::StartAutoReportTimer() {
  autoReportTimer_.setInterval(kHourMs);
  if (sources_.options->Model().reports.autoReport) autoReportTimer_.start();
}

void ReportService::AutoReportTimerTimer() {
  if (autoReportTimer_.interval() == kTwoDaysMs) autoReportTimer_.setInterval(kHourMs);
  // Compared as text: "5" matches the 5th, but "05" or " 5" never match.
  const QString day = QString::number(sources_.clock->Now().date().day());
  if (day == sources_.options->Model().reports.dayOfAutoReport) {
    StartReport();
    // Set even when StartReport refused because a report was running, so the same day does not try
    // again an hour later.
    autoReportTimer_.setInterval(kTwoDaysMs);
  }
}
