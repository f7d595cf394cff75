/*
 * Runs one report job: reads each interface's day rows through the reader, builds the XHTML or XML
 * document with progress callbacks that re-emit as signals, and writes the file atomically. A stop
 * request is checked between interface reads and again before writing. Any exception from reading,
 * building or writing becomes a status line, and reportWritten is then not emitted.
 */
#include "reports/TReportThread.h"

#include "base/AtomicFile.h"
#include "base/DateTime.h"
#include "base/QuorvelError.h"
#include "reports/XhtmlReport.h"
#include "reports/XmlReport.h"

using namespace Qt::StringLiterals;

TReportThread::TReportThread(ReportInput input, RowReader readRows, QString path,
                             const Clock& clock, QObject* parent)
    : QThread(parent),
      input_(std::move(input)),
      readRows_(std::move(readRows)),
      path_(std::move(path)),
      clock_(clock) {}

void TReportThread::Status(const QString& text) {
  const TDateTime now = DateTimeFromQDateTime(clock_.Now());
  // Each status line starts with the clock's current date and time in the locale's form.
  Q_EMIT statusLine(FormatDateTime(u"ddddd tt"_s, now, input_.locale) + u' ' + text);
}

void TReportThread::Execute() {
  const int format = input_.settings.reportFormat;
  // Only 0 (XHTML) and 1 (XML) are built; any other value returns without a signal.
  if (format != 0 && format != 1) return;
  try {
    for (int i = 0; i < input_.nics.size(); ++i) {
      if (stop_.load()) return;
      input_.nics[i].rows = readRows_(i);
    }
    ReportProgress progress;
    progress.status = [this](const QString& line) { Status(line); };
    progress.interfaces = [this](int pos, int max) { Q_EMIT interfacesProgress(pos, max); };
    progress.rows = [this](int pos, int max) { Q_EMIT rowsProgress(pos, max); };
    const QByteArray document =
        format == 0 ? MakeXHTMLReportUtf8(input_, progress) : MakeXMLReportUtf8(input_, progress);
    // A stop that arrives while building still discards the document and leaves the file
    // untouched.
    if (stop_.load()) return;
    QString error;
    if (!WriteFileAtomically(path_, document, &error)) throw QuorvelError(error);
    Status(input_.texts.fileWrote + u" ("_s + path_ + u')');
    // The writers count interfaces out of size + 1; this last step marks the file as written.
    const int max = int(input_.nics.size()) + 1;
    Q_EMIT interfacesProgress(max, max);
    Q_EMIT reportWritten(path_);
  } catch (const std::exception& e) {
    Status(MessageOf(e));
  }
}
