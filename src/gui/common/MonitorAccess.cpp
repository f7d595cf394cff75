#include "gui/common/MonitorAccess.h"

TrafficMonitorAccess::TrafficMonitorAccess(TrafficMonitor& monitor, QObject* parent)
    : MonitorAccess(parent), monitor_(monitor) {
  connect(&monitor_, &TrafficMonitor::polled, this, &MonitorAccess::polled);
  connect(&monitor_, &TrafficMonitor::dialupLabelChanged, this, &MonitorAccess::dialupLabelChanged);
}
