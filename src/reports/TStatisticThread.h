#pragma once

#include <QThread>

#include "reports/StatisticsQuery.h"

class Connection;
class TNic;

// Computes the statistics of one interface on its own thread: reads the
// stored rows of the range, then today's figures of the record, and builds
// the grid's contents. A table that cannot be read leaves the stored rows
// out and says why in the result; today's figures are still shown.
class TStatisticThread : public QThread {
  Q_OBJECT

 public:
  // `db` and `nic` outlive the thread (the close procedure waits for it).
  TStatisticThread(Connection& db, TNic& nic, StatisticTexts texts, StatisticInput input,
                   QObject* parent = nullptr);

  // Valid once the thread has finished.
  const StatisticResult& Result() const { return result_; }

  // What run() does, on the calling thread.
  void Execute();

 protected:
  void run() override { Execute(); }

 private:
  Connection& db_;
  TNic& nic_;
  StatisticTexts texts_;
  StatisticInput input_;
  StatisticResult result_;
};
