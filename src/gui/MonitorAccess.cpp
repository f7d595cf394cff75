/*
 * Forwards TrafficMonitor's Polled and DialupLabelChanged signals through the MonitorAccess
 * signals, so pages depend only on that interface.
 */
#include "gui/MonitorAccess.h"

TrafficMonitorAccess::TrafficMonitorAccess(TrafficMonitor& monitor, QObject* parent)
    : MonitorAccess(parent), monitor_(monitor) {
  connect(&monitor_, &TrafficMonitor::Polled, this, &MonitorAccess::polled);
  connect(&monitor_, &TrafficMonitor::DialupLabelChanged, this, &MonitorAccess::dialupLabelChanged);
}
