#include "settings/TOptions.h"

#include <exception>
#include <type_traits>
#include <variant>

#include "base/IniFile.h"
#include "base/QuorvelError.h"
#include "settings/OptionKeys.h"

namespace {

// Key names as they stand in the files.
const QString kOldIniPath = QStringLiteral("oldinipath");

constexpr auto kAnyKey = [](const auto&) { return true; };

// Reads the keys that `wanted` picks into their fields; a missing key gives the
// field's value in a fresh model, a number goes through the key's setter.
template <typename Part, std::size_t N, typename Filter>
void ReadKeys(Part& part, const Settings::OptionKey<Part> (&keys)[N], const QString& section,
              const QString& file, Filter wanted) {
  static const Part defaults{};
  for (const Settings::OptionKey<Part>& k : keys) {
    if (!wanted(k)) continue;
    const QString key = QString::fromUtf16(k.key);
    std::visit(
        [&](auto member) {
          using T = std::remove_cvref_t<decltype(part.*member)>;
          if constexpr (std::is_same_v<T, bool>) {
            part.*member = IniReadBool(section, key, defaults.*member, file);
          } else if constexpr (std::is_same_v<T, int>) {
            const int value = IniReadInteger(section, key, defaults.*member, file);
            if (k.set != nullptr) {
              (part.*k.set)(value);
            } else {
              part.*member = value;
            }
          } else {
            part.*member = IniReadString(section, key, defaults.*member, file);
          }
        },
        k.field);
  }
}

// Writes the keys of one save, in table order. Throws IniError.
template <typename Part, std::size_t N>
void WriteKeys(const Part& part, const Settings::OptionKey<Part> (&keys)[N],
               Settings::WrittenBy writtenBy, const QString& section, const QString& file) {
  for (const Settings::OptionKey<Part>& k : keys) {
    if (k.writtenBy != writtenBy) continue;
    const QString key = QString::fromUtf16(k.key);
    std::visit(
        [&](auto member) {
          using T = std::remove_cvref_t<decltype(part.*member)>;
          if constexpr (std::is_same_v<T, bool>) {
            IniWriteBool(section, key, part.*member, file);
          } else if constexpr (std::is_same_v<T, int>) {
            IniWriteInteger(section, key, part.*member, file);
          } else {
            IniWriteString(section, key, part.*member, file);
          }
        },
        k.field);
  }
}

}  // namespace

TOptions::TOptions(ProgramLocation location, bool loadNow, TOptionsHooks hooks, QLocale locale)
    : location_(std::move(location)), hooks_(std::move(hooks)), locale_(std::move(locale)) {
  variablesSection_ = kVariablesSection;
  variablesFile_ = location_.InProgramDir(kVariablesFileName);

  const auto var = [this](const QString& key) {
    return IniReadString(variablesSection_, key, QString(), variablesFile_);
  };
  generalSection_ = var(QStringLiteral("Ini_General"));
  windowSection_ = var(QStringLiteral("Ini_Window"));
  reportsSection_ = var(QStringLiteral("Ini_Reports"));
  tweaksSection_ = var(QStringLiteral("Ini_Tweaks"));
  tcpServerSection_ = var(QStringLiteral("Ini_TCPServer"));
  caseSection_ = var(QStringLiteral("Ini_CertainCases"));
  preferencesTableName_ = var(QStringLiteral("tablenamepreferences"));

  SetUseProgramDirectory(IniReadBool(generalSection_, kOldIniPath, true, ProgramDirOptionsFile()));
  databaseFile_ = location_.InProgramDir(QStringLiteral("Datenbank.mdb"));

  if (loadNow) Load();
}

QString TOptions::OptionsFilePath(bool useProgramDirectory) const {
  return ::OptionsFilePath(useProgramDirectory, location_);
}

QString TOptions::OptionsFilePath() const { return OptionsFilePath(useProgramDirectory_); }

QString TOptions::ProgramDirOptionsFile() const { return location_.ProgramDirOptionsFile(); }

void TOptions::SetUseProgramDirectory(bool value) {
  useProgramDirectory_ = value;
  model_.general.saveIniInProgramDir = value;
}

bool TOptions::SetHelpFile(const QString& value) {
  helpFile_ = value;
  return true;
}

bool TOptions::SetLanguageFileName(const QString& value) {
  languageFileName_ = value;
  return true;
}

void TOptions::SetSnapDistance(int value) {
  if (value < 0) return;
  snapDistance_ = value;
  if (hooks_.snapDistanceChanged) hooks_.snapDistanceChanged(value);
}

void TOptions::ApplySnapValueText(const QString& text) {
  bool ok = false;
  const int n = text.toInt(&ok, 10);
  if (ok && n >= 0 && n <= 25) SetSnapDistance(n);
}

int TOptions::GetOntopInterval() const {
  return IniReadInteger(tweaksSection_, QStringLiteral("Ontop_Inverval"), 100,
                        ProgramDirOptionsFile());
}

int TOptions::GetReportThreadPriority() const {
  return IniReadInteger(tweaksSection_, QStringLiteral("TBT_Prio"), 0, ProgramDirOptionsFile());
}

int TOptions::GetStatisticThreadPriority() const {
  return IniReadInteger(tweaksSection_, QStringLiteral("TST_Prio"), 0, ProgramDirOptionsFile());
}

int TOptions::GetUpdateThreadPriority() const {
  return IniReadInteger(tweaksSection_, QStringLiteral("TUT_Prio"), 0, ProgramDirOptionsFile());
}

// Files of older versions used German section and key names; they are moved
// onto the current names on every start (a no-op on a current file).
void TOptions::Migrate() {
  const QString file = ProgramDirOptionsFile();
  IniEraseSection(QStringLiteral("Fenster"), file);

  const QString oldGeneral = QStringLiteral("Allgemein");
  const std::pair<const char16_t*, const char16_t*> generalKeys[] = {
      {u"Umrechnung", u"converter"},
      {u"basisprio", u"baseprio"},
      {u"doppeltertraffic", u"doubletraffic"},
      {u"Sprachdateiname", u"languagefilename"},
      {u"Hilfedatei", u"helpfile"},
  };
  for (const auto& [from, to] : generalKeys) {
    IniRenameKey(oldGeneral, QString(), QString::fromUtf16(from), QString::fromUtf16(to), file);
  }
  IniRenameSection(oldGeneral, generalSection_, file);

  const QString oldReports = QStringLiteral("Berichte");
  const std::pair<const char16_t*, const char16_t*> reportKeys[] = {
      {u"AutoBericht", u"autoreport"},          {u"DayofAutoBericht", u"dayofautoreport"},
      {u"Tagesbericht", u"dailyreport"},        {u"Monatsbericht", u"monthlyreport"},
      {u"Jahresbericht", u"yearlyreport"},      {u"Pfad", u"path"},
      {u"Eigenerbericht", u"ownreport"},        {u"Eigenerbericht_von", u"ownreport_from"},
      {u"Eigenerbericht_bis", u"ownreport_to"},
  };
  for (const auto& [from, to] : reportKeys) {
    IniRenameKey(oldReports, QString(), QString::fromUtf16(from), QString::fromUtf16(to), file);
  }
  IniRenameSection(oldReports, reportsSection_, file);
}

bool TOptions::Load(QString* error) {
  try {
    Migrate();

    const QString file = OptionsFilePath();
    const QString& g = generalSection_;
    helpFile_ = IniReadString(g, QStringLiteral("helpfile"), QStringLiteral("Hilfe.chm"), file);
    lastUpdate_ = IniReadFloat(g, QStringLiteral("Lastupdate"), 0, file, locale_);
    languageFileName_ =
        IniReadString(g, QStringLiteral("languagefilename"), QStringLiteral("deutsch.lan"), file);

    const QString& v = variablesSection_;
    errorFileName_ =
        IniReadString(v, QStringLiteral("Errorfile"), QStringLiteral("error.txt"), variablesFile_);
    databaseFile_ = location_.InProgramDir(IniReadString(
        v, QStringLiteral("Database"), QStringLiteral("Datenbank.mdb"), variablesFile_));
    cacheFileName_ = IniReadString(v, QStringLiteral("CacheDateiname"), QString(), variablesFile_);
    IniReadStrings(v, QStringLiteral("MaxSpeedEntries"), model_.general.maxSpeedEntries,
                   variablesFile_);
    IniReadStrings(v, QStringLiteral("MaxSpeedValues"), maxSpeedValues_, variablesFile_);

    Settings::General& gen = model_.general;
    ReadKeys(gen, Settings::kGeneralKeys, g, file, kAnyKey);
    // The timer's minutes follow the text as stored: an empty value or one
    // that is no number switches snapshots off, not back to the default.
    bool minutesOk = false;
    const int minutes = gen.cacheIntervalText.trimmed().toInt(&minutesOk);
    gen.cacheIntervalMinutes = minutesOk && minutes > 0 ? minutes : 0;
    conversionBase_ = gen.converter ? 1000 : 1024;
    bewareOfTrafficDouble_ = gen.doubleTraffic;
    ApplySnapValueText(gen.snapValueText);
    gen.saveIniInProgramDir = useProgramDirectory_;

    // A minimised or maximised window keeps the placement it has.
    Settings::Window& win = model_.window;
    ReadKeys(win, Settings::kWindowKeys, windowSection_, file,
             [](const auto& key) { return !key.normalStateOnly; });
    if (win.state == 0) {
      ReadKeys(win, Settings::kWindowKeys, windowSection_, file,
               [](const auto& key) { return key.normalStateOnly; });
    }

    LoadTcpServer();

    screenshotOnException_ =
        IniReadBool(tweaksSection_, QStringLiteral("screenshotonexception"), true, file);

    ReadKeys(model_.reports, Settings::kReportKeys, reportsSection_, file, kAnyKey);
    return true;
  } catch (const std::exception& e) {
    if (error != nullptr) *error = MessageOf(e);
    return false;
  }
}

void TOptions::LoadTcpServer() {
  Settings::TcpServer& server = model_.tcpServer;
  const QString& s = tcpServerSection_;
  QStringList ips;
  if (!IniReadStrings(s, QStringLiteral("IPs"), ips, OptionsFilePath())) {
    ips = {QStringLiteral("0.0.0.0")};
  }
  server.bindings.clear();
  const int port = IniReadInteger(s, QStringLiteral("Port"), Settings::TcpServer::kDefaultPort,
                                  OptionsFilePath());
  for (const QString& ip : ips) server.bindings.push_back({ip, port});
  ReadKeys(server, Settings::kTcpServerKeys, s, OptionsFilePath(), kAnyKey);
  // A read-only tweak, like the others from the program-directory file.
  server.idleSeconds = IniReadInteger(tweaksSection_, QStringLiteral("tcpserveridleseconds"),
                                      server.idleSeconds, ProgramDirOptionsFile());

  const bool active = IniReadBool(s, QStringLiteral("active"), false, OptionsFilePath());
  if (!hooks_.switchServer) {
    server.active = active;
    return;
  }
  ApplyTcpServer(active);
}

bool TOptions::ApplyTcpServer(bool active) {
  Settings::TcpServer& server = model_.tcpServer;
  if (!hooks_.switchServer) return false;
  // A server that cannot listen is reported but does not stop loading.
  QString error;
  bool switched = false;
  try {
    switched = hooks_.switchServer(server, active, &error);
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  if (switched) {
    server.active = active;
    return true;
  }
  server.active = false;
  if (hooks_.showError) {
    hooks_.showError(
        QStringLiteral("Error in TOptions_Class->TOptions::Load (318) - Cannot activate TCPServer, "
                       "Errormessage: ") +
            error,
        QStringLiteral("Title"));
  }
  return false;
}

bool TOptions::Save() {
  try {
    const QString file = OptionsFilePath();
    WriteKeys(model_.general, Settings::kGeneralKeys, Settings::WrittenBy::Own, generalSection_,
              file);

    IniWriteBool(tweaksSection_, QStringLiteral("screenshotonexception"), screenshotOnException_,
                 file);

    const Settings::TcpServer& server = model_.tcpServer;
    const QString& s = tcpServerSection_;
    IniWriteBool(s, QStringLiteral("active"), server.active, file);
    IniWriteStrings(s, QStringLiteral("IPs"), server.Ips(), file);
    IniWriteInteger(s, QStringLiteral("Port"), server.Port(), file);
    WriteKeys(server, Settings::kTcpServerKeys, Settings::WrittenBy::Own, s, file);

    IniWriteBool(generalSection_, kOldIniPath, useProgramDirectory_, ProgramDirOptionsFile());

    bool ok = SaveWindow();
    ok = SaveReports() && ok;
    return ok;
  } catch (const std::exception&) {
    return false;
  }
}

bool TOptions::SaveWindow() {
  try {
    const QString file = OptionsFilePath();
    WriteKeys(model_.window, Settings::kWindowKeys, Settings::WrittenBy::Own, windowSection_, file);

    const QString& g = generalSection_;
    IniWriteString(g, QStringLiteral("languagefilename"), languageFileName_, file);
    IniWriteFloat(g, QStringLiteral("Lastupdate"), lastUpdate_, file, locale_);
    IniWriteString(g, QStringLiteral("helpfile"), helpFile_, file);
  } catch (const std::exception&) {
    return false;
  }
  return SaveReports();
}

bool TOptions::SaveReports() {
  try {
    WriteKeys(model_.reports, Settings::kReportKeys, Settings::WrittenBy::Own, reportsSection_,
              OptionsFilePath());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TOptions::SaveProxy() {
  try {
    WriteKeys(model_.general, Settings::kGeneralKeys, Settings::WrittenBy::Proxy, generalSection_,
              OptionsFilePath());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
