/*
 * Loads and saves the options model against ini files; the section names are read from the
 * installation's variables file on construction. ReadKeys and WriteKeys walk the key tables and
 * dispatch on each field's type (bool, int, double, else string), so one table serves both
 * directions. A filter picks a subset of keys, such as those a given save writes. Load migrates
 * older files first, then reads the variables, general, window, server, HTTP, tweak and report
 * values; server and HTTP are switched through hooks whose failures are shown and do not end
 * loading. Each save gathers its keys in one IniWriteBatch and commits it, and every save does
 * nothing while the options are read-only.
 */
#include "settings/TOptions.h"

#include <QFile>
#include <exception>
#include <type_traits>
#include <variant>

#include "base/IniFile.h"
#include "base/QuorvelError.h"
#include "settings/DefaultLanguage.h"
#include "settings/OptionKeys.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QString Name(const char16_t* key) { return QString::fromUtf16(key); }

// Filter that accepts every key, for reading or writing a whole table.
constexpr auto kAnyKey = [](const auto&) { return true; };

// Reads the keys that `wanted` picks into their fields; a missing key gives the
// field's value in a fresh model, a number is brought into the key's range.
template <typename Part, std::size_t N, typename Filter>
void ReadKeys(Part& part, const Settings::OptionKey<Part> (&keys)[N], const QString& section,
              const QString& file, const QLocale& locale, Filter wanted) {
  // A default-constructed part, built once per Part type, supplies each missing key's value, so
  // the field initialisers in Settings.h double as the file defaults.
  static const Part defaults{};
  for (const Settings::OptionKey<Part>& k : keys) {
    if (!wanted(k)) continue;
    const QString key = Name(k.key);
    std::visit(
        [&](auto member) {
          using T = std::remove_cvref_t<decltype(part.*member)>;
          if constexpr (std::is_same_v<T, bool>) {
            part.*member = IniReadBool(section, key, defaults.*member, file);
          } else if constexpr (std::is_same_v<T, int>) {
            // Ints pass through the key's Range: with TrackBar(1, 30) a stored 45 becomes 30, and
            // with DropDown(9) a stored 12 becomes -1.
            part.*member = k.range.Apply(IniReadInteger(section, key, defaults.*member, file));
          } else if constexpr (std::is_same_v<T, double>) {
            part.*member = IniReadFloat(section, key, defaults.*member, file, locale);
          } else {
            // Every other field type is read through IniReadString.
            part.*member = IniReadString(section, key, defaults.*member, file);
          }
        },
        k.field);
  }
}

// Adds the keys that `wanted` picks to the batch, in table order.
template <typename Part, std::size_t N, typename Filter>
void WriteKeys(const Part& part, const Settings::OptionKey<Part> (&keys)[N], const QString& section,
               const QLocale& locale, IniWriteBatch& batch, Filter wanted) {
  // Nothing reaches a file here; the batch holds the values until its Commit.
  for (const Settings::OptionKey<Part>& k : keys) {
    if (!wanted(k)) continue;
    const QString key = Name(k.key);
    std::visit(
        [&](auto member) {
          using T = std::remove_cvref_t<decltype(part.*member)>;
          if constexpr (std::is_same_v<T, bool>) {
            batch.WriteBool(section, key, part.*member);
          } else if constexpr (std::is_same_v<T, int>) {
            // Ints are written as they stand; the range is applied only on reading.
            batch.WriteInteger(section, key, part.*member);
          } else if constexpr (std::is_same_v<T, double>) {
            batch.WriteFloat(section, key, part.*member, locale);
          } else {
            batch.WriteString(section, key, part.*member);
          }
        },
        k.field);
  }
}

// Picks the keys whose table entry names `by` as their writer; this is how the general table is
// split between Save (Own), AddWindowKeys (Window) and SaveProxy (Proxy).
constexpr auto SavedBy(Settings::WrittenBy by) {
  return [by](const auto& key) { return key.writtenBy == by; };
}

// Runs one save; false when it threw.
template <typename Body>
bool Saved(Body body) {
  // Only std::exception is caught, and the outcome is reduced to a bool without the message.
  try {
    body();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// The section names are read first, because the very next step reads from generalSection_ and Load
// uses all of them. A key missing from the variables file gives an empty name.
TOptions::TOptions(ProgramLocation location, bool loadNow, TOptionsHooks hooks, QLocale locale)
    : location_(std::move(location)), hooks_(std::move(hooks)), locale_(std::move(locale)) {
  variablesSection_ = kVariablesSection;
  variablesFile_ = location_.InShareDir(kVariablesFileName);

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

  // Which file is in use is itself stored in the file beside the program, so it is read from there
  // before OptionsFilePath can be resolved.
  SetUseProgramDirectory(IniReadBool(generalSection_, Name(Settings::kOldIniPath.key),
                                     Settings::kOldIniPath.defaultValue, ProgramDirOptionsFile()));
  // A fallback only; Load replaces it with the Database variable.
  databaseFile_ = location_.InDataDir(QStringLiteral("Datenbank.mdb"));

  if (loadNow) Load();
}

QString TOptions::OptionsFilePath(bool useProgramDirectory) const {
  return ::OptionsFilePath(useProgramDirectory, location_);
}

QString TOptions::OptionsFilePath() const { return OptionsFilePath(GetUseProgramDirectory()); }

QString TOptions::ProgramDirOptionsFile() const { return location_.ProgramDirOptionsFile(); }

// Gives a message only while the options are read-only and the file exists, yet cannot be opened
// or holds text without any section line; otherwise the result is empty.
QString TOptions::UnreadableOptionsFile() const {
  if (!OptionsReadOnly()) return {};
  const QString path = OptionsFilePath();
  QFile file(path);
  if (!file.exists()) return {};
  const QString defaults =
      u"; the program runs with the default options and leaves the file as it is."_s;
  if (!file.open(QIODevice::ReadOnly)) {
    return u"The options file "_s + path + u" cannot be read ("_s + file.errorString() + u')' +
           defaults;
  }
  // Blank lines and comments alone are an empty file; text, but no section,
  // or binary bytes are not options.
  bool section = false;
  bool text = false;
  while (!file.atEnd()) {
    const QByteArray line = file.readLine();
    // A NUL byte ends the scan and forces the no-section result, so a binary file always gets the
    // message.
    if (line.contains('\0')) {
      text = true;
      section = false;
      break;
    }
    QString name;
    QByteArray value;
    const QByteArray body = line.trimmed();
    // ClassifyIniLine gets the untrimmed line; body serves only to skip blank and comment lines.
    if (ClassifyIniLine(line, &name, &value) == IniLineKind::Section)
      section = true;
    else if (!body.isEmpty() && !body.startsWith(';') && !body.startsWith('#'))
      text = true;
  }
  // For example, a file of only blank and ';' lines leaves text false and gives nothing, and one
  // "[General]" line anywhere gives nothing whatever else follows.
  if (section || !text) return {};
  return u"The options file "_s + path + u" holds no [section] of options"_s + defaults;
}

void TOptions::SetUseProgramDirectory(bool value) { model_.general.saveIniInProgramDir = value; }

bool TOptions::SetHelpFile(const QString& value) {
  model_.general.helpFile = value;
  return true;
}

bool TOptions::SetLanguageFileName(const QString& value) {
  model_.general.languageFileName = value;
  return true;
}

// Reads the language key alone from the current options file into a scratch General, so the model
// is untouched; a missing key gives General's default.
QString TOptions::StoredLanguageFileName() const {
  Settings::General general;
  // Declared as the table's Field type so that it compares directly with key.field.
  const Settings::OptionKey<Settings::General>::Field field = &Settings::General::languageFileName;
  ReadKeys(general, Settings::kGeneralKeys, generalSection_, OptionsFilePath(), locale_,
           [&](const auto& key) { return key.field == field; });
  return general.languageFileName;
}

// Negative values are ignored; the hook fires on every accepted value, including an unchanged one.
void TOptions::SetSnapDistance(int value) {
  if (value < 0) return;
  snapDistance_ = value;
  if (hooks_.snapDistanceChanged) hooks_.snapDistanceChanged(value);
}

// Only 0..25, written in base 10, is taken; "30", "-1" or "abc" leave the distance as it was.
void TOptions::ApplySnapValueText(const QString& text) {
  bool ok = false;
  const int n = text.toInt(&ok, 10);
  if (ok && n >= 0 && n <= 25) SetSnapDistance(n);
}

// Tweaks always come from the file beside the program. A value below key.min falls back to the
// default rather than being clamped: with min 10, a stored 5 gives the default.
int TOptions::Tweak(const Settings::Key<int>& key) const {
  const int value =
      IniReadInteger(tweaksSection_, Name(key.key), key.defaultValue, ProgramDirOptionsFile());
  return value < key.min ? key.defaultValue : value;
}

bool TOptions::Tweak(const Settings::Key<bool>& key) const {
  return IniReadBool(tweaksSection_, Name(key.key), key.defaultValue, ProgramDirOptionsFile());
}

// Files of older versions used German section and key names; they are moved
// onto the current names on every start (a no-op on a current file).
void TOptions::Migrate() {
  // Order matters: keys are renamed inside the old section before that section takes the current
  // name.
  if (OptionsReadOnly()) return;
  const QString file = ProgramDirOptionsFile();
  IniEraseSection(Name(Settings::kDroppedWindowSection), file);
  const auto move = [&](const char16_t* oldSection, const auto& keys, const QString& section) {
    for (const Settings::RenamedKey& k : keys) {
      IniRenameKey(Name(oldSection), QString(), Name(k.from), Name(k.to), file);
    }
    IniRenameSection(Name(oldSection), section, file);
  };
  move(Settings::kOldGeneralSection, Settings::kOldGeneralKeys, generalSection_);
  move(Settings::kOldReportsSection, Settings::kOldReportKeys, reportsSection_);
}

// A std::exception from any step stops the rest of loading. Fields already read keep their new
// values, and the message goes to *error when given.
bool TOptions::Load(QString* error) {
  try {
    Migrate();

    // Resolved once, after Migrate, and used for the general, window, tweak and report reads.
    const QString file = OptionsFilePath();

    const QString& v = variablesSection_;
    errorFileName_ =
        IniReadString(v, QStringLiteral("Errorfile"), QStringLiteral("error.txt"), variablesFile_);
    databaseFile_ = location_.InDataDir(IniReadString(
        v, QStringLiteral("Database"), QStringLiteral("Datenbank.mdb"), variablesFile_));
    // No fallback: a missing key gives an empty cache file name.
    cacheFileName_ = IniReadString(v, QStringLiteral("CacheDateiname"), QString(), variablesFile_);
    IniReadStrings(v, QStringLiteral("MaxSpeedEntries"), model_.general.maxSpeedEntries,
                   variablesFile_);
    IniReadStrings(v, QStringLiteral("MaxSpeedValues"), maxSpeedValues_, variablesFile_);

    Settings::General& gen = model_.general;
    // The snapshot interval stays as stored: an empty value or one that is no
    // number switches snapshots off, not back to the default.
    ReadKeys(gen, Settings::kGeneralKeys, generalSection_, file, locale_, kAnyKey);
    // A first start (no language stored yet) speaks the session's language.
    if (!IniValueExists(generalSection_, QStringLiteral("languagefilename"), file))
      gen.languageFileName = DefaultLanguageFile(locale_);
    // 1000 with the converter option on, otherwise 1024.
    conversionBase_ = gen.converter ? 1000 : 1024;
    ApplySnapValueText(gen.snapValueText);

    // A minimised or maximised window keeps the placement it has.
    Settings::Window& win = model_.window;
    // This pass must come first, because the win.state checked next is the value it leaves.
    ReadKeys(win, Settings::kWindowKeys, windowSection_, file, locale_,
             [](const auto& key) { return !key.normalStateOnly; });
    if (win.state == 0) {
      ReadKeys(win, Settings::kWindowKeys, windowSection_, file, locale_,
               [](const auto& key) { return key.normalStateOnly; });
    }

    LoadTcpServer();
    LoadHttp();

    screenshotOnException_ = IniReadBool(tweaksSection_, Name(Settings::kScreenshotOnException.key),
                                         Settings::kScreenshotOnException.defaultValue, file);

    ReadKeys(model_.reports, Settings::kReportKeys, reportsSection_, file, locale_, kAnyKey);
    return true;
  } catch (const std::exception& e) {
    if (error != nullptr) *error = MessageOf(e);
    return false;
  }
}

// Every listed address gets the same stored port: two addresses and port 2209 give two bindings on
// 2209. Without a readable list, the one default address is bound.
void TOptions::LoadTcpServer() {
  Settings::TcpServer& server = model_.tcpServer;
  const QString& s = tcpServerSection_;
  QStringList ips;
  if (!IniReadStrings(s, Name(Settings::kServerIps), ips, OptionsFilePath())) {
    ips = {Name(Settings::kServerDefaultAddress)};
  }
  server.bindings.clear();
  const int port = IniReadInteger(s, Name(Settings::kServerPort.key),
                                  Settings::kServerPort.defaultValue, OptionsFilePath());
  for (const QString& ip : ips) server.bindings.push_back({ip, port});
  // Runs after the bindings are built, so the table keys fill only the server's other fields.
  ReadKeys(server, Settings::kTcpServerKeys, s, OptionsFilePath(), locale_, kAnyKey);
  // Taken through Tweak, so from the file beside the program, with a value below the minimum
  // falling back to the default.
  server.idleSeconds = Tweak(Settings::kServerIdleSeconds);

  const bool active = IniReadBool(s, Name(Settings::kServerActive.key),
                                  Settings::kServerActive.defaultValue, OptionsFilePath());
  // Without a switch hook the stored flag is taken as it is; with one, active ends up as whatever
  // the hook achieved.
  if (!hooks_.switchServer) {
    server.active = active;
    return;
  }
  ApplyTcpServer(active);
}

// Without a hook this returns false and leaves active alone. Otherwise active becomes the
// requested state when the hook succeeds, and false on any failure, even of a switch-off.
bool TOptions::ApplyTcpServer(bool active) {
  Settings::TcpServer& server = model_.tcpServer;
  if (!hooks_.switchServer) return false;
  // A server that cannot listen is reported but does not stop loading.
  QString error;
  bool switched = false;
  try {
    switched = hooks_.switchServer(server, active, &error);
  } catch (const std::exception& e) {
    // A throwing hook is treated like one that returned false, with the exception's text as the
    // error.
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

// The section name comes from the key table, not from the variables file as the server's does.
void TOptions::LoadHttp() {
  Settings::Http& http = model_.http;
  const QString s = Name(Settings::kHttpSection);
  const QString file = OptionsFilePath();
  QStringList ips;
  if (!IniReadStrings(s, Name(Settings::kHttpIps), ips, file))
    ips = {Name(Settings::Http::kDefaultAddress)};
  http.ips = ips;
  http.port =
      IniReadInteger(s, Name(Settings::kHttpPort.key), Settings::kHttpPort.defaultValue, file);
  const bool active =
      IniReadBool(s, Name(Settings::kHttpActive.key), Settings::kHttpActive.defaultValue, file);
  if (!hooks_.switchHttp) {
    http.active = active;
    return;
  }
  ApplyHttp(active);
}

// Same contract as ApplyTcpServer, for the HTTP listener.
bool TOptions::ApplyHttp(bool active) {
  Settings::Http& http = model_.http;
  if (!hooks_.switchHttp) return false;
  QString error;
  bool switched = false;
  try {
    switched = hooks_.switchHttp(http, active, &error);
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  if (switched) {
    http.active = active;
    return true;
  }
  http.active = false;
  if (hooks_.showError) {
    hooks_.showError(
        QStringLiteral(
            "Error in TOptions_Class->TOptions::Load (318) - Cannot activate HTTP server, "
            "Errormessage: ") +
            error,
        QStringLiteral("Title"));
  }
  return false;
}

// Writes the general keys owned by this save, the screenshot tweak, the server and HTTP state, and
// the window and report keys, all in one commit to the current options file.
bool TOptions::Save() {
  if (OptionsReadOnly()) return true;
  return Saved([this] {
    const QString file = OptionsFilePath();
    IniWriteBatch batch;
    WriteKeys(model_.general, Settings::kGeneralKeys, generalSection_, locale_, batch,
              SavedBy(Settings::WrittenBy::Own));

    batch.WriteBool(tweaksSection_, Name(Settings::kScreenshotOnException.key),
                    screenshotOnException_);

    const Settings::TcpServer& server = model_.tcpServer;
    const QString& s = tcpServerSection_;
    // Stored as an address list plus a single port (the first binding's), which is the form
    // LoadTcpServer rebuilds the bindings from.
    batch.WriteBool(s, Name(Settings::kServerActive.key), server.active);
    batch.WriteStrings(s, Name(Settings::kServerIps), server.Ips());
    batch.WriteInteger(s, Name(Settings::kServerPort.key), server.Port());
    WriteKeys(server, Settings::kTcpServerKeys, s, locale_, batch,
              SavedBy(Settings::WrittenBy::Own));

    const Settings::Http& http = model_.http;
    const QString httpSection = Name(Settings::kHttpSection);
    batch.WriteBool(httpSection, Name(Settings::kHttpActive.key), http.active);
    batch.WriteStrings(httpSection, Name(Settings::kHttpIps), http.ips);
    batch.WriteInteger(httpSection, Name(Settings::kHttpPort.key), http.port);

    // Which file is in use is kept in the one beside the program.
    const QString programDirFile = ProgramDirOptionsFile();
    IniWriteBatch programDirBatch;
    (programDirFile == file ? batch : programDirBatch)
        .WriteBool(generalSection_, Name(Settings::kOldIniPath.key), GetUseProgramDirectory());

    AddWindowKeys(batch);
    AddReportKeys(batch);
    // If this commit throws, the second batch is never committed and Save returns false.
    batch.Commit(file);
    if (programDirFile != file) programDirBatch.Commit(programDirFile);
  });
}

// Window keys plus the general keys marked as written with the window, so Save and SaveWindow
// write the same set.
void TOptions::AddWindowKeys(IniWriteBatch& batch) const {
  WriteKeys(model_.window, Settings::kWindowKeys, windowSection_, locale_, batch,
            SavedBy(Settings::WrittenBy::Own));
  WriteKeys(model_.general, Settings::kGeneralKeys, generalSection_, locale_, batch,
            SavedBy(Settings::WrittenBy::Window));
}

void TOptions::AddReportKeys(IniWriteBatch& batch) const {
  WriteKeys(model_.reports, Settings::kReportKeys, reportsSection_, locale_, batch,
            SavedBy(Settings::WrittenBy::Own));
}

// Also writes the report keys, in the same commit.
bool TOptions::SaveWindow() {
  if (OptionsReadOnly()) return true;
  return Saved([this] {
    IniWriteBatch batch;
    AddWindowKeys(batch);
    AddReportKeys(batch);
    batch.Commit(OptionsFilePath());
  });
}

bool TOptions::SaveReports() {
  if (OptionsReadOnly()) return true;
  return Saved([this] {
    IniWriteBatch batch;
    AddReportKeys(batch);
    batch.Commit(OptionsFilePath());
  });
}

// Writes only the general keys marked Proxy.
bool TOptions::SaveProxy() {
  if (OptionsReadOnly()) return true;
  return Saved([this] {
    IniWriteBatch batch;
    WriteKeys(model_.general, Settings::kGeneralKeys, generalSection_, locale_, batch,
              SavedBy(Settings::WrittenBy::Proxy));
    batch.Commit(OptionsFilePath());
  });
}

// Writes the single general key whose table field is `field`, whichever save it is marked for.
// Unlike the other saves, an exception from Commit is not caught here.
void TOptions::SaveGeneralKey(const Settings::OptionKey<Settings::General>::Field& field) {
  if (OptionsReadOnly()) return;
  IniWriteBatch batch;
  WriteKeys(model_.general, Settings::kGeneralKeys, generalSection_, locale_, batch,
            [&](const auto& key) { return key.field == field; });
  batch.Commit(OptionsFilePath());
}
