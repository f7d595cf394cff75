#pragma once

#include <QString>
#include <vector>

#include "base/MessageService.h"
#include "base/TextSource.h"
#include "traffic/InterfaceTable.h"
#include "traffic/TNic.h"

// The dial-up poller. On Linux the dial-up connection is the first PPP interface
// of the interface table; it is connected when that interface is up and running.
// All dial-up connections share the one dial-up record.
class TDunEngine {
 public:
  // IANA interface type of a PPP link.
  static constexpr std::int32_t kPppType = 23;

  // `texts` may be null: the label and messages then show the keys.
  TDunEngine(InterfaceTable& table, const TextSource* texts, MessageService& messages)
      : table_(table), texts_(texts), messages_(messages) {}

  // One tick: feeds the dial-up record and returns the text of the state label.
  // An error inside the tick is shown in a message box (once while it persists);
  // the tick then ends and the label keeps its previous text (an empty result).
  QString DoDUNEngine(TNic& record);
  // The same tick over rows another poller read of every link (the interface
  // poll's), instead of reading the table; null when that read failed.
  QString DoDUNEngine(TNic& record, const std::vector<IfRow>* rows);

 private:
  // The state labels' texts, looked up again only when other texts were loaded.
  struct Labels {
    bool valid = false;
    std::uint64_t revision = 0;
    QString noConnection, active, inactive;
  };

  // `rows` null: none could be read. With `readTable` they are read here first.
  QString Run(TNic& record, const std::vector<IfRow>* rows, bool readTable);
  QString Tick(TNic& record, const std::vector<IfRow>* rows);
  const Labels& CurrentLabels();

  InterfaceTable& table_;
  const TextSource* texts_;
  MessageService& messages_;
  std::vector<IfRow> rows_;
  QString lastError_;
  Labels labels_;
};
