#pragma once

#include <QString>
#include <span>
#include <variant>

#include "settings/Settings.h"

// The options file's keys of the settings model: per model part (each part has
// a section of its own) the key, the field it fills and how it is written.
// Loading and saving run through these tables, in their order; a key's default
// is the field's value in a fresh model. Keys that belong to TOptions itself
// or need more than a plain read (the server's addresses, port and state) are
// handled by TOptions beside the tables.
namespace Settings {

// Which save writes a key.
enum class WrittenBy {
  Own,    // the save of its section (TOptions::Save, SaveWindow, SaveReports)
  Proxy,  // TOptions::SaveProxy only
  None,   // read only
};

template <typename Part>
struct OptionKey {
  const char16_t* key;
  std::variant<bool Part::*, int Part::*, QString Part::*> field;
  // For a number: the setter that applies the control's limits on load.
  void (Part::*set)(int) = nullptr;
  WrittenBy writtenBy = WrittenBy::Own;
  // Window placement: read only when the stored window state is normal (0).
  bool normalStateOnly = false;
};

// In the order Save writes them.
inline constexpr OptionKey<General> kGeneralKeys[] = {
    {u"converter", &General::converter},
    {u"dfu_engine", &General::dfuEngine},
    {u"nicengineintervall", &General::nicEngineIntervall, &General::SetNicEngineIntervall},
    {u"baseprio", &General::basePrio, &General::SetBasePrio},
    {u"doubletraffic", &General::doubleTraffic},
    {u"AutoUpdate", &General::autoUpdate, &General::SetAutoUpdate},
    {u"nic_engine", &General::nicEngine},
    {u"CacheInterval", &General::cacheIntervalText},
    {u"Snapdistance", &General::snapValueText},
    {u"TransOnMove", &General::transOnMove},
    {u"UtilizationGraphs", &General::utilizationGraphs},
    {u"UtilizationStats", &General::utilizationStats},
    {u"Cutpeaks", &General::cutPeaks},
    {u"CloseProcedure", &General::closeProcedure, &General::SetCloseProcedure},
    {u"Livedata_StringGridSizingMode", &General::livedataSizingMode,
     &General::SetLivedataSizingMode},
    {u"Statistic_StringGridSizingMode", &General::statisticSizingMode,
     &General::SetStatisticSizingMode},
    {u"ShowBalloonOnMouseOver", &General::showBalloonOnMouseOver},
    {u"Hide_dwtype23", &General::hideType23},
    {u"Hide_dwtype24", &General::hideType24},
    {u"Hide_dwtype131", &General::hideType131},
    {u"BackupB4Update", &General::backupB4Update},
    {u"Backupfolder", &General::backupFolder},
    // The same key once more: the minutes for the snapshot timer.
    {u"CacheInterval", &General::cacheIntervalMinutes, nullptr, WrittenBy::None},
    {u"ProxyServer", &General::proxyServer, nullptr, WrittenBy::Proxy},
    {u"ProxyPort", &General::proxyPort, nullptr, WrittenBy::Proxy},
    {u"ProxyAuthenticate", &General::proxyAuthenticate, nullptr, WrittenBy::Proxy},
    {u"ProxyPassword", &General::proxyPassword, nullptr, WrittenBy::Proxy},
};

inline constexpr OptionKey<Window> kWindowKeys[] = {
    {u"Left", &Window::left, nullptr, WrittenBy::Own, true},
    {u"Top", &Window::top, nullptr, WrittenBy::Own, true},
    {u"Height", &Window::height, nullptr, WrittenBy::Own, true},
    {u"Width", &Window::width, nullptr, WrittenBy::Own, true},
    {u"State", &Window::state},
    {u"Visible", &Window::visible},
    {u"TrayNoticeShown", &Window::trayNoticeShown},
};

inline constexpr OptionKey<Reports> kReportKeys[] = {
    {u"autoreport", &Reports::autoReport},
    {u"dayofautoreport", &Reports::dayOfAutoReport},
    {u"ComboBox1Index", &Reports::comboBox1Index, &Reports::SetComboBox1Index},
    {u"ComboBox2Index", &Reports::comboBox2Index, &Reports::SetComboBox2Index},
    {u"ComboBox3Index", &Reports::comboBox3Index, &Reports::SetComboBox3Index},
    {u"ComboBox4Index", &Reports::comboBox4Index, &Reports::SetComboBox4Index},
    {u"dailyreport", &Reports::dailyReport},
    {u"monthlyreport", &Reports::monthlyReport},
    {u"yearlyreport", &Reports::yearlyReport},
    {u"path", &Reports::path},
    {u"ownreport", &Reports::ownReport},
    {u"ownreport_from", &Reports::ownReportFrom},
    {u"ownreport_to", &Reports::ownReportTo},
    {u"IntegrateUtilization", &Reports::integrateUtilization},
    {u"Reportformat", &Reports::reportFormat, &Reports::SetReportFormat},
    {u"IncludeBasicCSS", &Reports::includeBasicCss},
};

// After the server's "active", "IPs" and "Port", which TOptions writes itself.
inline constexpr OptionKey<TcpServer> kTcpServerKeys[] = {
    {u"maxconnections", &TcpServer::maxConnections},
    {u"forbidactivefunctions", &TcpServer::forbidActiveFunctions},
};

}  // namespace Settings
