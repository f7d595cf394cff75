/*
 * Forwards the wrapped TrafficMonitor's poll and dial-up label signals as MonitorAccess's own, so
 * listeners only need to connect to the interface.
 */
#include "gui/common/MonitorAccess.h"

TrafficMonitorAccess::TrafficMonitorAccess(TrafficMonitor& monitor, const Clock* clock,
                                           QObject* parent)
    : MonitorAccess(parent), monitor_(monitor), clock_(clock) {
  connect(&monitor_, &TrafficMonitor::polled, this, &MonitorAccess::polled);
  connect(&monitor_, &TrafficMonitor::dialupLabelChanged, this, &MonitorAccess::dialupLabelChanged);
}
