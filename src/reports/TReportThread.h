#pragma once

#include <QString>
#include <QThread>
#include <atomic>
#include <functional>

#include "reports/ReportInput.h"

class Connection;
class Clock;

// Writes one report on its own thread: reads the day rows of every interface
// in the input (through `readRows`, which may throw), adds today's figures,
// builds the XHTML or XML document and replaces the report file with it only
// when the document is complete. Progress and status lines are signals, so
// receivers on the user-interface thread get them queued.
class TReportThread : public QThread {
  Q_OBJECT

 public:
  // Day rows of one interface of the input, today's included. Throws on a
  // table that cannot be read.
  using RowReader = std::function<QList<DayRow>(int index)>;

  TReportThread(ReportInput input, RowReader readRows, QString path, const Clock& clock,
                QObject* parent = nullptr);

  // Asks the thread to end before it writes; the file is then left as it was.
  void RequestStop() { stop_.store(true); }

  // What run() does, on the calling thread.
  void Execute();

 Q_SIGNALS:
  void statusLine(const QString& line);
  void interfacesProgress(int position, int maximum);
  void rowsProgress(int position, int maximum);
  void reportWritten(const QString& path);

 protected:
  void run() override { Execute(); }

 private:
  void Status(const QString& text);

  ReportInput input_;
  RowReader readRows_;
  QString path_;
  const Clock& clock_;
  std::atomic<bool> stop_{false};
};
