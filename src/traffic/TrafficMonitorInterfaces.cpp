// The interface records that change while the program runs: interfaces that
// appear, return after they went away, or are switched on by the user.
#include <QSet>

#include "storage/Connection.h"
#include "storage/DayTable.h"
#include "storage/SQLFunctions.h"
#include "traffic/InterfaceKind.h"
#include "traffic/TrafficMonitor.h"

using namespace Qt::Literals::StringLiterals;

void TrafficMonitor::StartCounting(TNic& nic, const IfRow& row) {
  const auto it = undecided_.find(row.index);
  if (it != undecided_.end() && it->second.seenAtStart) {
    // There before the start: what it counted before then is no traffic of
    // ours, as for every interface at start-up.
    if (nicSettings_.doubleTraffic) {
      nic.SetOldValues(static_cast<long double>(it->second.out),
                       static_cast<long double>(it->second.in));
    }
  } else {
    // Created while the program watched: all it counted is new traffic (a
    // re-created interface's counters start again at 0).
    nic.SetOldValues(0, 0);
  }
  if (it != undecided_.end()) undecided_.erase(it);
  const int status = StatusFromOperStatus(row.operStatus);
  if (status != -2) nic.SetStatus(status);
  if (nic.HasTables() && (nic.Prefs().ShowLivedata || nic.Prefs().ShowGraphform)) {
    nic.SetNewValue_Received(row.inOctets);
    nic.SetNewValue_Sent(row.outOctets);
  }
}

void TrafficMonitor::HandleNewRows() {
  const std::vector<IfRow>& rows = nicEngineImpl_->Rows();
  const std::vector<std::size_t>& unmatched = nicEngineImpl_->UnmatchedRows();

  // The usual tick: every row without a record is one already judged.
  std::vector<std::size_t> candidates;
  for (const std::size_t i : unmatched) {
    if (!ignored_.contains(rows[i].index)) candidates.push_back(i);
  }
  // Forget interfaces that are gone, so that the sets stay as small as the table.
  if (ignored_.size() + undecided_.size() > unmatched.size()) {
    std::unordered_set<std::uint32_t> present;
    for (const std::size_t i : unmatched) present.insert(rows[i].index);
    std::erase_if(ignored_, [&](std::uint32_t index) { return !present.contains(index); });
    std::erase_if(undecided_, [&](const auto& entry) { return !present.contains(entry.first); });
  }
  if (candidates.empty()) return;

  std::unordered_set<std::uint32_t> presentIndices;
  QSet<QString> presentNames;
  for (const IfRow& row : rows) {
    presentIndices.insert(row.index);
    presentNames.insert(QString::fromStdString(row.description));
  }
  // Tables whose interface is in the table now; the others may be claimed.
  QSet<QString> bound;
  for (const auto& nic : v_) {
    if (!nic->GetIsDialup() && nic->HasTables() && presentIndices.contains(nic->GetIfIndex()))
      bound.insert(nic->GetIndex());
  }

  bool changed = false;
  QSet<QString> existing;
  bool existingRead = false;
  for (const std::size_t i : candidates) {
    const IfRow& row = rows[i];
    const QString name = QString::fromStdString(row.description);

    // 1. A record that went away returns: its own record, whatever its index now.
    TNic* returning = nullptr;
    for (const auto& nic : v_) {
      if (!nic->GetIsDialup() && nic->GetName() == name &&
          !presentIndices.contains(nic->GetIfIndex())) {
        returning = nic.get();
        break;
      }
    }
    if (returning != nullptr) {
      // The same table; what the kernel says of the interface now.
      returning->SetType(row.type);
      returning->SetMac(FormatMac(row.mac));
      returning->SetIfIndex(row.index);
      if (returning->HasTables()) {
        BindTable(returning->GetIndex(), row);
        bound.insert(returning->GetIndex());
      }
      StartCounting(*returning, row);
      presentIndices.insert(row.index);
      changed = true;
      continue;
    }

    // 2. An interface that owns a table from an earlier run.
    const int entry = MatchNewRow(map_->Entries(), row, bound, presentNames);
    if (entry >= 0) {
      const QString table = map_->Entries()[static_cast<std::size_t>(entry)].table;
      if (TNic* nic = AppendRecord(row, table, -1, false)) {
        bound.insert(table);
        StartCounting(*nic, row);
        changed = true;
      } else {
        ignored_.insert(row.index);  // reported by PrepareTables' messages
      }
      continue;
    }

    // 3. A new interface is judged once it is up: container tooling enslaves
    //    a veth to its bridge only after creating it.
    if (!IsUp(row)) {
      undecided_.try_emplace(row.index, Undecided{false, row.inOctets, row.outOctets});
      continue;
    }
    if (!CountedByDefault(ClassifyInterface(row))) {
      ignored_.insert(row.index);
      undecided_.erase(row.index);
      continue;
    }
    if (!existingRead) {
      existing = TableSet();
      existingRead = true;
    }
    const QString table =
        FreeTableName(row.index, map_->Entries(), existing, nicSettings_.prefsSuffix);
    existing.insert(table);
    if (TNic* nic = AppendRecord(row, table, 1, false)) {
      bound.insert(table);
      StartCounting(*nic, row);
      changed = true;
    } else {
      ignored_.insert(row.index);
    }
  }
  if (changed) Q_EMIT recordsChanged();
}

void TrafficMonitor::HandleRenamed() {
  const std::vector<IfRow>& rows = nicEngineImpl_->Rows();
  for (const auto& [record, at] : nicEngineImpl_->RenamedRecords()) {
    TNic& nic = *v_[record];
    nic.SetName(QString::fromStdString(rows[at].description));
    if (nic.HasTables()) BindTable(nic.GetIndex(), rows[at]);
  }
  Q_EMIT recordsChanged();
}

QString TrafficMonitor::MakeTablesFor(TNic& nic) {
  IfRow row;
  row.index = nic.GetIfIndex();
  row.description = nic.GetName().toStdString();
  const QStringList mac = nic.GetMac().split(u':');
  for (int k = 0; k < mac.size() && k < 6; ++k)
    row.mac[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(mac[k].toUInt(nullptr, 16));
  const QString table =
      FreeTableName(row.index, map_->Entries(), TableSet(), nicSettings_.prefsSuffix);
  // Shown, as the user just switched it on; the caller writes the user's choices.
  if (EnsurePrefsTable(*c_.db, table + nicSettings_.prefsSuffix, false,
                       static_cast<long double>(RecordLinkSpeed(nic) / 8), nic.GetType(),
                       1) == EnsureResult::Failed ||
      EnsureTrafficTable(*c_.db, table) == EnsureResult::Failed) {
    return QString();
  }
  BindTable(table, row);
  // The query server learns the table name once the caller has set it.
  QMetaObject::invokeMethod(this, &TrafficMonitor::recordsChanged, Qt::QueuedConnection);
  return table;
}

std::uint64_t TrafficMonitor::RecordLinkSpeed(const TNic& nic) const {
  for (std::size_t i = 0; i < v_.size(); ++i) {
    if (v_[i].get() == &nic) return linkSpeed_[i];
  }
  return 0;
}
