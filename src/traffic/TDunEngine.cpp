#include "traffic/TDunEngine.h"

#include <exception>

const TDunEngine::Labels& TDunEngine::CurrentLabels() {
  const std::uint64_t revision = texts_ != nullptr ? texts_->Revision() : 0;
  if (!labels_.valid || labels_.revision != revision) {
    const QString strings = QStringLiteral("Strings");
    labels_.noConnection = TextOrKey(texts_, strings, QStringLiteral("dfu_noconnection"));
    labels_.active = TextOrKey(texts_, strings, QStringLiteral("dfu_active"));
    labels_.inactive = TextOrKey(texts_, strings, QStringLiteral("dfu_inactive"));
    labels_.revision = revision;
    labels_.valid = true;
  }
  return labels_;
}

QString TDunEngine::Tick(TNic& record, const std::vector<IfRow>* rows) {
  if (rows == nullptr) {
    // The connections cannot be enumerated. The last readings stay: the link
    // may still be up, and its counter must not be counted again from 0.
    record.SetVanished();
    record.SetStatus(2);
    return CurrentLabels().noConnection;
  }
  for (const IfRow& row : *rows) {
    if (row.type != kPppType) continue;
    // Only the first connection counts; one still dialling is not connected.
    if (row.operStatus != kOperOperational) break;
    record.SetNewValue_Received(row.inOctets);
    record.SetNewValue_Sent(row.outOctets);
    record.SetStatus(0);
    return CurrentLabels().active + QString::fromStdString(row.description) + u'@' +
           QString::number(row.speed);
  }
  // No connection: rates 0. A new connection's counters start below the last
  // readings and are counted from 0; the same link back counts what is new.
  record.SetVanished();
  record.SetStatus(3);
  return CurrentLabels().inactive;
}

QString TDunEngine::DoDUNEngine(TNic& record) { return Run(record, nullptr, true); }

QString TDunEngine::DoDUNEngine(TNic& record, const std::vector<IfRow>* rows) {
  return Run(record, rows, false);
}

QString TDunEngine::Run(TNic& record, const std::vector<IfRow>* rows, bool readTable) {
  try {
    if (readTable) rows = table_.Read(rows_) ? &rows_ : nullptr;
    QString label = Tick(record, rows);
    lastError_.clear();
    return label;
  } catch (const std::exception& e) {
    const QString text = QStringLiteral("Error in Engine->DoDUNEngine (209) - Errormessage: ") +
                         QString::fromLocal8Bit(e.what());
    // The timer keeps running; a persisting error is shown once, not once a second.
    if (text != lastError_) {
      lastError_ = text;
      messages_.Show(text, TextOrKey(texts_, QStringLiteral("Strings"), QStringLiteral("Error")),
                     MessageIcon::Error);
    }
    return QString();
  }
}
