#pragma once

#include <QString>
#include <limits>
#include <variant>

#include "settings/Settings.h"

// Every key of the options file, declared once: per model part (each part
// has a section of its own) the key, the field it fills, the range of a number
// and which save writes it; then the keys outside the parts, and the names of
// older versions. Loading and saving run through these tables, in their order;
// a table key's default is the field's value in a fresh model.
namespace Settings {

// Which save writes a key.
enum class WrittenBy {
  Own,     // the save of its section (TOptions::Save, SaveWindow, SaveReports)
  Window,  // TOptions::SaveWindow, though the key is not in the window's section
  Proxy,   // TOptions::SaveProxy only
  None,    // read only
};

template <typename Part>
struct OptionKey {
  using Field = std::variant<bool Part::*, int Part::*, double Part::*, QString Part::*>;
  const char16_t* key;
  Field field;
  // A number outside it is brought into it on load, as its control would.
  Range range = {};
  WrittenBy writtenBy = WrittenBy::Own;
  // Window placement: read only when the stored window state is normal (0).
  bool normalStateOnly = false;
};

// In the order Save writes them.
inline constexpr OptionKey<General> kGeneralKeys[] = {
    {u"converter", &General::converter},
    {u"dfu_engine", &General::dfuEngine},
    {u"nicengineintervall", &General::pollIntervalSeconds, General::kPollIntervalSeconds},
    {u"baseprio", &General::basePrio, General::kBasePrio},
    {u"doubletraffic", &General::firstReadingIsBaseline},
    {u"AutoUpdate", &General::autoUpdate, General::kAutoUpdate},
    {u"nic_engine", &General::nicEngine},
    {u"CacheInterval", &General::snapshotIntervalText},
    {u"Snapdistance", &General::snapValueText},
    {u"TransOnMove", &General::transOnMove},
    {u"UtilizationGraphs", &General::utilizationGraphs},
    {u"UtilizationStats", &General::utilizationStats},
    {u"Cutpeaks", &General::cutPeaks},
    {u"CloseProcedure", &General::closeProcedure, General::kCloseProcedure},
    {u"Livedata_StringGridSizingMode", &General::livedataSizingMode, General::kSizingMode},
    {u"Statistic_StringGridSizingMode", &General::statisticSizingMode, General::kSizingMode},
    {u"ShowBalloonOnMouseOver", &General::showBalloonOnMouseOver},
    {u"Hide_dwtype23", &General::hideType23},
    {u"Hide_dwtype24", &General::hideType24},
    {u"Hide_dwtype131", &General::hideType131},
    {u"BackupB4Update", &General::backupB4Update},
    {u"Backupfolder", &General::backupFolder},
    // Traffic per application.
    {u"AppTraffic", &General::appTraffic},
    // After kOldIniPath, by the window's save.
    {u"languagefilename", &General::languageFileName, {}, WrittenBy::Window},
    {u"Lastupdate", &General::lastUpdate, {}, WrittenBy::Window},  // in the locale's notation
    {u"helpfile", &General::helpFile, {}, WrittenBy::Window},
    {u"ProxyServer", &General::proxyServer, {}, WrittenBy::Proxy},
    {u"ProxyPort", &General::proxyPort, {}, WrittenBy::Proxy},
    {u"ProxyAuthenticate", &General::proxyAuthenticate, {}, WrittenBy::Proxy},
    {u"ProxyPassword", &General::proxyPassword, {}, WrittenBy::Proxy},
};

inline constexpr OptionKey<Window> kWindowKeys[] = {
    {u"Left", &Window::left, {}, WrittenBy::Own, true},
    {u"Top", &Window::top, {}, WrittenBy::Own, true},
    {u"Height", &Window::height, {}, WrittenBy::Own, true},
    {u"Width", &Window::width, {}, WrittenBy::Own, true},
    {u"State", &Window::state},
    {u"Visible", &Window::visible},
    {u"TrayNoticeShown", &Window::trayNoticeShown},
};

inline constexpr OptionKey<Reports> kReportKeys[] = {
    {u"autoreport", &Reports::autoReport},
    {u"dayofautoreport", &Reports::dayOfAutoReport},
    {u"ComboBox1Index", &Reports::comboBox1Index, Reports::kUnit},
    {u"ComboBox2Index", &Reports::comboBox2Index, Reports::kUnit},
    {u"ComboBox3Index", &Reports::comboBox3Index, Reports::kUnit},
    {u"ComboBox4Index", &Reports::comboBox4Index, Reports::kUnit},
    {u"dailyreport", &Reports::dailyReport},
    {u"monthlyreport", &Reports::monthlyReport},
    {u"yearlyreport", &Reports::yearlyReport},
    {u"path", &Reports::path},
    {u"ownreport", &Reports::ownReport},
    {u"ownreport_from", &Reports::ownReportFrom},
    {u"ownreport_to", &Reports::ownReportTo},
    {u"IntegrateUtilization", &Reports::integrateUtilization},
    {u"Reportformat", &Reports::reportFormat, Reports::kReportFormat},
    {u"IncludeBasicCSS", &Reports::includeBasicCss},
};

// After kServerActive, kServerIps and kServerPort.
inline constexpr OptionKey<TcpServer> kTcpServerKeys[] = {
    {u"maxconnections", &TcpServer::maxConnections},
    {u"forbidactivefunctions", &TcpServer::forbidActiveFunctions},
    {u"allowremoteactivefunctions", &TcpServer::allowRemoteActiveFunctions},
};

// A key outside the parts' tables, with its default.
template <typename T>
struct Key {
  const char16_t* key;
  T defaultValue;
  // A number below it reads as the default.
  int min = std::numeric_limits<int>::min();
};

// [General] of the options file beside the program, whichever file is in use:
// whether that file is the one (else the one in the user's config folder).
// Read when the options are made, written by Save after the server's keys.
inline constexpr Key<bool> kOldIniPath{u"oldinipath", true};

// [TCPServer]: the state, then the addresses and the port that make the bindings.
inline constexpr Key<bool> kServerActive{u"active", false};
inline constexpr const char16_t* kServerIps = u"IPs";  // a list; missing: kServerDefaultAddress
// This machine only: a server switched on listens to other networks only
// when the user names their addresses.
inline constexpr const char16_t* kServerDefaultAddress = u"127.0.0.1";
inline constexpr Key<int> kServerPort{u"Port", TcpServer::kDefaultPort};

// [HTTP]: the HTTP listener's state, addresses (a list; missing: Http's
// default address) and port.
inline constexpr const char16_t* kHttpSection = u"HTTP";
inline constexpr Key<bool> kHttpActive{u"active", false};
inline constexpr const char16_t* kHttpIps = u"IPs";
inline constexpr Key<int> kHttpPort{u"Port", Http::kDefaultPort};

// [Tweaks]: settings without a control. Saved with the options: written by Save
// after the general keys.
inline constexpr Key<bool> kScreenshotOnException{u"screenshotonexception", true};
// Read only, from the options file beside the program.
inline constexpr Key<int> kOntopInterval{u"Ontop_Inverval", 100};  // ms
inline constexpr Key<int> kReportThreadPriority{u"TBT_Prio", 0};
inline constexpr Key<int> kStatisticThreadPriority{u"TST_Prio", 0};
inline constexpr Key<int> kUpdateThreadPriority{u"TUT_Prio", 0};
inline constexpr Key<int> kServerIdleSeconds{u"tcpserveridleseconds",
                                             TcpServer::kDefaultIdleSeconds};
inline constexpr Key<int> kGraphKind{u"graphkind", 0};  // 1: lines instead of bars
inline constexpr Key<bool> kGraphAntialiasing{u"graphantialiasing", false};
// The largest update patch accepted, in MiB.
inline constexpr Key<int> kUpdateMaxPatchMB{u"UpdateMaxPatchMB", 256, 1};

// Names of older versions, moved onto the current ones at every start.
struct RenamedKey {
  const char16_t* from;
  const char16_t* to;
};
inline constexpr const char16_t* kDroppedWindowSection = u"Fenster";  // erased, not moved
inline constexpr const char16_t* kOldGeneralSection = u"Allgemein";
inline constexpr RenamedKey kOldGeneralKeys[] = {
    {u"Umrechnung", u"converter"},
    {u"basisprio", u"baseprio"},
    {u"doppeltertraffic", u"doubletraffic"},
    {u"Sprachdateiname", u"languagefilename"},
    {u"Hilfedatei", u"helpfile"},
};
inline constexpr const char16_t* kOldReportsSection = u"Berichte";
inline constexpr RenamedKey kOldReportKeys[] = {
    {u"AutoBericht", u"autoreport"},          {u"DayofAutoBericht", u"dayofautoreport"},
    {u"Tagesbericht", u"dailyreport"},        {u"Monatsbericht", u"monthlyreport"},
    {u"Jahresbericht", u"yearlyreport"},      {u"Pfad", u"path"},
    {u"Eigenerbericht", u"ownreport"},        {u"Eigenerbericht_von", u"ownreport_from"},
    {u"Eigenerbericht_bis", u"ownreport_to"},
};

}  // namespace Settings
