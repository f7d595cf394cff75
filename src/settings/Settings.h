#pragma once

#include <QString>
#include <QStringList>
#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "base/DateTime.h"

// The values the options pages and the main window show and edit. Loading
// fills them, saving reads them back; widgets bind to these fields. Setters
// that a control would clamp are given as functions that clamp the same way.
namespace Settings {

// The values a number may take and what becomes of one outside them: the
// nearest bound (a track bar, a radio group), or -1 (a drop-down list that
// selects nothing). Loading, the setters and the program apply the same range.
struct Range {
  enum class Outside { Nearest, NoItem };
  int min = std::numeric_limits<int>::min();
  int max = std::numeric_limits<int>::max();
  Outside outside = Outside::Nearest;

  constexpr int Apply(int value) const {
    if (outside == Outside::NoItem) return value >= min && value <= max ? value : -1;
    return std::clamp(value, min, max);
  }
};

// A track bar keeps its position within its range.
constexpr Range TrackBar(int min, int max) { return {min, max}; }
// A radio group's item index stays within -1 (nothing chosen) .. count - 1.
constexpr Range RadioGroup(int count) { return {-1, count - 1}; }
// A drop-down list selects nothing (-1) for an index outside its items.
constexpr Range DropDown(int count) { return {0, count - 1, Range::Outside::NoItem}; }

inline int ComboIndex(int value, int count) { return DropDown(count).Apply(value); }

// The snapshot interval as typed and stored ("CacheInterval"): whole minutes,
// 0 or nothing switching the snapshots off. The one reading of that text.
struct SnapshotInterval {
  // Longer intervals would overflow the timer's int of milliseconds.
  static constexpr int kMaxMinutes = std::numeric_limits<int>::max() / 60000;

  // A whole number of minutes, 0 included: what the page accepts for saving.
  bool wellFormed = false;
  // The snapshot timer's interval; 0 (no snapshots) for "", "0", a negative
  // number, text that is no number and anything above kMaxMinutes.
  int timerMs = 0;

  static SnapshotInterval Parse(const QString& text);
};

// General options page.
struct General {
  static constexpr Range kPollIntervalSeconds = TrackBar(1, 30);  // NicEngineIntervall_TrackBar
  static constexpr Range kBasePrio = TrackBar(1, 6);              // Basisprio_TrackBar
  static constexpr int kAutoUpdateItems = 4;                      // Update_RadioGroup
  static constexpr int kCloseProcedureItems = 2;                  // CloseProcedure_RadioGroup
  static constexpr int kSizingModeItems = 3;  // the two *_StringGridSizingMode_RadioGroup
  static constexpr Range kAutoUpdate = RadioGroup(kAutoUpdateItems);
  static constexpr Range kCloseProcedure = RadioGroup(kCloseProcedureItems);
  static constexpr Range kSizingMode = RadioGroup(kSizingModeItems);

  bool converter = false;       // Convert_CheckBox
  bool dfuEngine = true;        // dfu_CheckBox
  int pollIntervalSeconds = 1;  // NicEngineIntervall_TrackBar position
  int basePrio =
      4;  // Basisprio_TrackBar position; normal: a background logger takes no more than its share
  // Bewareoftrafficdouble_CheckBox: what an interface counted before the
  // program started is no traffic of ours; its first reading is a baseline.
  bool firstReadingIsBaseline = true;
  int autoUpdate = 0;   // Update_RadioGroup item index
  QString proxyServer;  // update connection proxy
  int proxyPort = 0;
  QString proxyAuthenticate;  // proxy user name
  QString proxyPassword;      // as stored, i.e. scrambled
  bool nicEngine = true;      // nic_CheckBox
  // CacheIntervalEdit, kept as typed. Snapshots are on unless switched off
  // ("0" or empty): without them a power cut loses everything since the start.
  QString snapshotIntervalText = QStringLiteral("5");
  QString snapValueText = QStringLiteral("15");  // SnapValueEdit
  bool transOnMove = true;                       // Trans_OnMove_CheckBox
  bool utilizationGraphs = true;                 // ShowUtilizationInGraphforms_CheckBox
  bool utilizationStats = true;                  // ShowUtilizationInStatistics_CheckBox
  bool cutPeaks = false;                         // CutPeaks_CheckBox
  int closeProcedure = 0;                        // CloseProcedure_RadioGroup item index
  int livedataSizingMode = 2;                    // Livedata_StringGridSizingMode_RadioGroup
  int statisticSizingMode = 2;                   // Statistic_StringGridSizingMode_RadioGroup
  // SaveIniInProgramdir_CheckBox: the options file is the one beside the
  // program, not the one in the user's config folder.
  bool saveIniInProgramDir = true;
  // Kept and written back unchanged, without a control: Linux trays tell a
  // program nothing of the mouse over its icon, and the icon's tool tip
  // already shows today's traffic there.
  bool showBalloonOnMouseOver = false;
  bool hideType23 = true;       // Hide_dwType23_CheckBox
  bool hideType24 = true;       // Hide_dwType24_CheckBox
  bool hideType131 = true;      // Hide_dwType131_CheckBox
  bool backupB4Update = false;  // BackupB4Update_CheckBox
  // Counts traffic per application from the sockets' counters (AppTraffic_CheckBox).
  bool appTraffic = true;
  QString backupFolder = QStringLiteral("_backup");  // BackupB4Update_Edit
  QString languageFileName = QStringLiteral("deutsch.lan");
  QString helpFile = QStringLiteral("Hilfe.chm");
  TDateTime lastUpdate = 0;     // when updates were last looked for
  QStringList maxSpeedEntries;  // items of MaxSpeed_ComboBox (preset labels)

  void SetPollIntervalSeconds(int v) { pollIntervalSeconds = kPollIntervalSeconds.Apply(v); }
  void SetBasePrio(int v) { basePrio = kBasePrio.Apply(v); }
  void SetAutoUpdate(int v) { autoUpdate = kAutoUpdate.Apply(v); }
  void SetCloseProcedure(int v) { closeProcedure = kCloseProcedure.Apply(v); }
  void SetLivedataSizingMode(int v) { livedataSizingMode = kSizingMode.Apply(v); }
  void SetStatisticSizingMode(int v) { statisticSizingMode = kSizingMode.Apply(v); }

  int PollIntervalMs() const { return pollIntervalSeconds * 1000; }
  // 0 (no snapshots) unless the text is a number of minutes a timer holds.
  int SnapshotIntervalMs() const { return SnapshotInterval::Parse(snapshotIntervalText).timerMs; }
};

// The polling timer's interval for a number of seconds, within the track bar's range.
inline int PollIntervalMs(int seconds) {
  return General::kPollIntervalSeconds.Apply(seconds) * 1000;
}

// The main window's placement.
struct Window {
  int state = 0;  // 0 normal, 1 minimised, 2 maximised
  int top = 0;
  int left = 0;
  int width = 250;
  int height = 100;
  bool visible = true;
  // The window has gone to the tray once and the user was told so.
  bool trayNoticeShown = false;
};

// Report page.
struct Reports {
  static constexpr int kUnitItems = 9;          // Report_ComboBox1..4: B^0 .. B^8
  static constexpr int kReportFormatItems = 2;  // CreateReportIn_RadioGroup: XHTML, XML
  static constexpr Range kUnit = DropDown(kUnitItems);
  static constexpr Range kReportFormat = RadioGroup(kReportFormatItems);

  bool autoReport = false;                        // Report_CreateAutomatically
  QString dayOfAutoReport = QStringLiteral("1");  // Report_DayOfAutoReport_Edit
  int comboBox1Index = 1;                         // Report_ComboBox1 (daily unit)
  int comboBox2Index = 2;                         // Report_ComboBox2 (monthly unit)
  int comboBox3Index = 2;                         // Report_ComboBox3 (own-range unit)
  int comboBox4Index = 3;                         // Report_ComboBox4 (yearly unit)
  bool dailyReport = true;                        // Report_Daily_CheckBox
  bool monthlyReport = true;                      // Report_Monthly_CheckBox
  bool yearlyReport = true;                       // Report_Yearly_CheckBox
  QString path;                                   // Report_Path_Edit
  bool ownReport = false;                         // Report_OwnRange_CheckBox
  QString ownReportFrom = QStringLiteral("27");   // Report_OwnRangeFrom_Edit
  QString ownReportTo = QStringLiteral("26");     // Report_OwnRangeTo_Edit
  bool integrateUtilization = true;               // Report_Utilization_CheckBox
  int reportFormat = 0;                           // CreateReportIn_RadioGroup
  bool includeBasicCss = true;                    // Report_IncludeBasicCSS_CheckBox

  void SetComboBox1Index(int v) { comboBox1Index = kUnit.Apply(v); }
  void SetComboBox2Index(int v) { comboBox2Index = kUnit.Apply(v); }
  void SetComboBox3Index(int v) { comboBox3Index = kUnit.Apply(v); }
  void SetComboBox4Index(int v) { comboBox4Index = kUnit.Apply(v); }
  void SetReportFormat(int v) { reportFormat = kReportFormat.Apply(v); }
};

// The query server's configuration and state.
struct TcpServer {
  static constexpr int kDefaultPort = 2209;
  static constexpr int kDefaultIdleSeconds = 600;

  struct Binding {
    QString ip;
    int port = kDefaultPort;
    bool operator==(const Binding&) const = default;
  };

  std::vector<Binding> bindings;
  int maxConnections = 5;
  bool forbidActiveFunctions = false;  // ForbidActiveFunctions_CheckBox
  // Whether "DoUpdate" and "DoReport" are taken from other hosts than this
  // one (AllowRemoteActiveFunctions_CheckBox); from loopback they always are,
  // unless forbidden.
  bool allowRemoteActiveFunctions = false;
  bool active = false;  // whether the server listens
  // A connection that completes no request for this long is closed (tweaks
  // section, "tcpserveridleseconds"; read only).
  int idleSeconds = kDefaultIdleSeconds;

  // Port stored with the bindings: the first binding's, or the default without one.
  int Port() const { return bindings.empty() ? kDefaultPort : bindings.front().port; }
  QStringList Ips() const {
    QStringList ips;
    for (const Binding& b : bindings) ips.append(b.ip);
    return ips;
  }
};

// The HTTP listener (metrics, JSON, the web page): its addresses, port and state.
struct Http {
  static constexpr int kDefaultPort = 9479;
  static constexpr const char16_t* kDefaultAddress = u"127.0.0.1";

  QStringList ips = {QString::fromUtf16(kDefaultAddress)};
  int port = kDefaultPort;
  bool active = false;  // whether the listener listens

  bool operator==(const Http&) const = default;

  // "ADDR:PORT" ("127.0.0.1:9479", "[::1]:9479") as settings that listen
  // there; nullopt with the reason in *error for anything else.
  static std::optional<Http> FromAddressAndPort(const QString& text, QString* error);
};

struct Model {
  General general;
  Window window;
  Reports reports;
  TcpServer tcpServer;
  Http http;
};

}  // namespace Settings
