#pragma once

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

#include "base/DateTime.h"
#include "base/ProgramLocation.h"
#include "settings/OptionKeys.h"
#include "settings/Settings.h"

class IniWriteBatch;

// What the options need from the rest of the program; every hook is optional.
struct TOptionsHooks {
  // Switches the query server on or off with the model's bindings; on failure
  // returns false and fills *error with the reason.
  std::function<bool(const Settings::TcpServer& server, bool active, QString* error)> switchServer;
  // Switches the HTTP listener on or off with the model's addresses and port;
  // on failure returns false and fills *error with the reason.
  std::function<bool(const Settings::Http& http, bool active, QString* error)> switchHttp;
  // Shows an error message box (text, caption).
  std::function<void(const QString& text, const QString& caption)> showError;
  // Passes a new snap distance on to every graph window.
  std::function<void(int distance)> snapDistanceChanged;
};

// The single store of the program's settings: the variables file (read only)
// and the options file, in the program directory or the user's config folder.
class TOptions {
 public:
  static inline const QString kVariablesSection = QStringLiteral("Variablen");
  static inline const QString kVariablesFileName = QStringLiteral("variables.conf");

  explicit TOptions(ProgramLocation location, bool loadNow = false, TOptionsHooks hooks = {},
                    QLocale locale = QLocale());
  TOptions(const TOptions&) = delete;
  TOptions& operator=(const TOptions&) = delete;

  // False when the options file could not be brought up to date; *error (if
  // given) then says why. What was read before the failure stays in effect.
  bool Load(QString* error = nullptr);
  // Each save rewrites the options file once, with all its keys or (false) none.
  bool Save();
  bool SaveWindow();
  bool SaveReports();
  bool SaveProxy();
  // Writes the key of one general field at once; the others wait for the next
  // save. Throws IniError.
  void SaveGeneralKey(const Settings::OptionKey<Settings::General>::Field& field);

  // The active options file, resolved with the current UseProgramDirectory.
  QString OptionsFilePath() const;
  QString OptionsFilePath(bool useProgramDirectory) const;
  // The options file beside the executable.
  QString ProgramDirOptionsFile() const;
  // The options file is only read (the system service's): every save leaves
  // it as it is and reports success, since not writing is what is wanted.
  bool OptionsReadOnly() const { return location_.optionsReadOnly; }
  // For a read-only options file that exists but cannot be read, or holds no
  // section at all: why the defaults are used instead. Empty otherwise.
  QString UnreadableOptionsFile() const;
  const ProgramLocation& Location() const { return location_; }

  Settings::Model& Model() { return model_; }
  const Settings::Model& Model() const { return model_; }
  const TOptionsHooks& Hooks() const { return hooks_; }
  void SetHooks(TOptionsHooks hooks) { hooks_ = std::move(hooks); }

  const QString& GetGeneralSection() const { return generalSection_; }
  const QString& GetWindowSection() const { return windowSection_; }
  const QString& GetReportsSection() const { return reportsSection_; }
  const QString& GetTweaksSection() const { return tweaksSection_; }
  const QString& GetTCPServerSection() const { return tcpServerSection_; }
  const QString& GetCaseSection() const { return caseSection_; }
  const QString& GetPreferencesTableName() const { return preferencesTableName_; }
  const QString& GetVariablesSection() const { return variablesSection_; }
  const QString& GetVariablesFile() const { return variablesFile_; }
  const QString& GetCacheFileName() const { return cacheFileName_; }
  const QString& GetErrorFileName() const { return errorFileName_; }
  const QString& GetDatabaseFile() const { return databaseFile_; }
  const QStringList& GetMaxSpeedValues() const { return maxSpeedValues_; }
  bool GetScreenshotOnException() const { return screenshotOnException_; }

  bool GetUseProgramDirectory() const { return model_.general.saveIniInProgramDir; }
  // Redirects every later access of the options file at once.
  void SetUseProgramDirectory(bool value);

  const QString& GetHelpFile() const { return model_.general.helpFile; }
  bool SetHelpFile(const QString& value);
  const QString& GetLanguageFileName() const { return model_.general.languageFileName; }
  bool SetLanguageFileName(const QString& value);
  // The language file name as the options file holds it, read without loading.
  QString StoredLanguageFileName() const;
  TDateTime GetLastUpdate() const { return model_.general.lastUpdate; }
  void SetLastUpdate(TDateTime value) { model_.general.lastUpdate = value; }
  int GetConversionBase() const { return conversionBase_; }
  void SetConversionBase(int value) { conversionBase_ = value; }
  int GetSnapDistance() const { return snapDistance_; }
  // Negative distances are ignored; others also go to every graph window.
  void SetSnapDistance(int value);
  int GetOnTopInsertAfter() const { return onTopInsertAfter_; }
  void SetOnTopInsertAfter(int value) { onTopInsertAfter_ = value; }
  QObject* GetOnTopLeader() const { return onTopLeader_.data(); }
  void SetOnTopLeader(QObject* window) { onTopLeader_ = window; }

  // What the snap distance edit does with its text: a number 0..25 becomes the
  // snap distance, anything else leaves it as it is.
  void ApplySnapValueText(const QString& text);

  // Switches the query server through the hook with the model's settings, as
  // loading does; a failure is shown (showError) and leaves it off. False
  // without a hook or on failure.
  bool ApplyTcpServer(bool active);

  // The same for the HTTP listener.
  bool ApplyHttp(bool active);

  // Tweaks without a control, read from the program-directory file at each call.
  int Tweak(const Settings::Key<int>& key) const;
  bool Tweak(const Settings::Key<bool>& key) const;
  int GetOntopInterval() const { return Tweak(Settings::kOntopInterval); }
  int GetReportThreadPriority() const { return Tweak(Settings::kReportThreadPriority); }
  int GetStatisticThreadPriority() const { return Tweak(Settings::kStatisticThreadPriority); }
  int GetUpdateThreadPriority() const { return Tweak(Settings::kUpdateThreadPriority); }

 private:
  void Migrate();
  void LoadTcpServer();
  void LoadHttp();
  // Add the keys that SaveWindow and SaveReports write to a batch.
  void AddWindowKeys(IniWriteBatch& batch) const;
  void AddReportKeys(IniWriteBatch& batch) const;

  ProgramLocation location_;
  TOptionsHooks hooks_;
  QLocale locale_;
  Settings::Model model_;

  QString generalSection_, windowSection_, reportsSection_, tweaksSection_, tcpServerSection_,
      caseSection_;
  QString preferencesTableName_;
  QString variablesSection_;
  QString variablesFile_;
  QString cacheFileName_;
  QString errorFileName_ = QStringLiteral("error.txt");
  QString databaseFile_;
  QStringList maxSpeedValues_;
  bool screenshotOnException_ = Settings::kScreenshotOnException.defaultValue;
  int conversionBase_ = 1024;
  int snapDistance_ = 15;
  int onTopInsertAfter_ = -1;
  QPointer<QObject> onTopLeader_;
};
