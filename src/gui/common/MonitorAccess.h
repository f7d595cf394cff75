#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>

#include "traffic/CacheFile.h"
#include "traffic/TrafficMonitor.h"

// What the main window needs from the counting side: the records, the poll
// notifications and the saving at the end. The window depends on this rather
// than on TrafficMonitor itself so that its tests can feed it records directly.
class MonitorAccess : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual const NicVector& Records() const = 0;
  virtual QString DbVersion() const = 0;
  virtual void StopTimers() = 0;
  virtual void SaveAtClose(const std::function<bool(TNic&)>& savePrefs) = 0;
  // The program's time, for what the window reckons with it (billing periods).
  virtual QDateTime Now() const { return QDateTime::currentDateTime(); }
  // Traffic per application (none when it is not counted).
  virtual bool AppTrafficOn() const { return false; }
  virtual bool AppsByUserOnly() const { return false; }
  virtual AppPeriodTotals AppTotals(TDateTime first, TDateTime last) const {
    (void)first;
    (void)last;
    return {};
  }

 Q_SIGNALS:
  void polled(TrafficMonitor::RefreshMode mode);
  void dialupLabelChanged(const QString& text);
};

// The running program's monitor behind that interface.
class TrafficMonitorAccess final : public MonitorAccess {
  Q_OBJECT

 public:
  // `clock` (null: the system's) outlives the access.
  explicit TrafficMonitorAccess(TrafficMonitor& monitor, const Clock* clock = nullptr,
                                QObject* parent = nullptr);

  const NicVector& Records() const override { return monitor_.Records(); }
  QString DbVersion() const override { return monitor_.DbVersion(); }
  void StopTimers() override { monitor_.StopTimers(); }
  void SaveAtClose(const std::function<bool(TNic&)>& savePrefs) override {
    monitor_.SaveAtClose(savePrefs);
  }
  QDateTime Now() const override { return clock_ ? clock_->Now() : QDateTime::currentDateTime(); }
  bool AppTrafficOn() const override { return monitor_.AppTrafficOn(); }
  bool AppsByUserOnly() const override { return monitor_.AppsByUserOnly(); }
  AppPeriodTotals AppTotals(TDateTime first, TDateTime last) const override {
    return monitor_.AppTotals(first, last);
  }

 private:
  TrafficMonitor& monitor_;
  const Clock* clock_;
};
