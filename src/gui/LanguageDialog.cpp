/*
 * Runs the language-selection dialog: the user picks a language file, it is loaded, and the
 * caller's hooks and a version check follow only when loading succeeds. The user can then be asked
 * for a help file as well. The file chooser and message service are passed in as interfaces, so
 * the whole flow runs without real dialogs. Texts come from the current language, and built-in
 * English fallbacks cover the case where no language is loaded yet. Every outcome is reported in
 * the returned LanguageDialogResult.
 */
#include "gui/LanguageDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <exception>

#include "base/MessageService.h"
#include "base/TVerInfo.h"
#include "language/TLanguage.h"
#include "settings/TOptions.h"

using namespace Qt::StringLiterals;

namespace {

// A hook failing must not keep the dialog from finishing its own steps.
void RunHook(const std::function<void()>& hook) {
  // An empty hook is skipped. Only std::exception is caught, so the steps after a hook still run.
  if (!hook) return;
  try {
    hook();
  } catch (const std::exception&) {
  }
}

// Before any language file was loaded (start-up's fallback) there are no texts
// yet; the dialog then uses these.
QString Text(const TLanguage& language, const QString& section, const QString& key,
             const QString& fallback) {
  // GetString signals a missing text by throwing; any std::exception here yields the fallback.
  try {
    return language.GetString(section, key);
  } catch (const std::exception&) {
    return fallback;
  }
}

// Returns whether the chosen file loaded. A cancelled chooser leaves result untouched and returns
// false.
bool ChooseAndLoadLanguage(TOptions& options, TLanguage& language, MessageService& messages,
                           OpenFileChooser& chooser, QWidget* parent,
                           LanguageDialogResult& result) {
  const QString chosen = chooser.ChooseOpenFile(
      parent, language.ProgramDir(),
      FileDialogFilter(Text(language, u"Filter"_s, u"OpenDialogFilter3"_s, u"Language files"_s),
                       u"*.lan"_s));
  if (chosen.isEmpty()) return false;
  // This is set before loading, so it stays true even when the load then fails.
  result.languageChosen = true;

  const QString previousName = options.GetLanguageFileName();
  const QString name = QFileInfo(chosen).fileName();
  // Only the bare file name is stored, not the directory the user browsed to.
  options.SetLanguageFileName(name);
  try {
    return language.Load(name);
  } catch (const std::exception& e) {
    // Nothing was loaded: keep naming the file that is in use.
    options.SetLanguageFileName(previousName);
    // LanguageError carries its own message; any other exception falls back to what(), read as
    // UTF-8.
    const auto* languageError = dynamic_cast<const LanguageError*>(&e);
    messages.Show(languageError ? languageError->message() : QString::fromUtf8(e.what()),
                  language.ErrorTitle(), MessageIcon::Error);
    return false;
  }
}

// The two checks are independent, so both the warning and the error can be shown one after the
// other.
void CheckVersion(const TLanguage& language, MessageService& messages, const TVerInfo& program) {
  const TLanguage_Verinfo file = language.Verinfo();
  if (CompareVersions(program.Version, file.Version) == 1) {
    messages.Show(language.GetString(u"Errors"_s, u"Error41"_s), language.WarningTitle(),
                  MessageIcon::Warning);
  }
  if (CompareVersions(program.Version, file.DownwardVersion) == 2) {
    messages.Show(language.GetString(u"Errors"_s, u"Error42"_s), language.ErrorTitle(),
                  MessageIcon::Error);
  }
}

}  // namespace

QString QtOpenFileChooser::ChooseOpenFile(QWidget* parent, const QString& directory,
                                          const QString& filter) {
  return QFileDialog::getOpenFileName(parent, QString(), directory, filter);
}

// Example: ("Language files", "*.lan;*.txt") gives "Language files (*.lan *.txt)". A blank
// description gives "(*.lan *.txt)" alone, and a description already containing that bracket is
// returned unchanged.
QString FileDialogFilter(const QString& description, const QString& pattern) {
  // Qt separates several patterns by blanks where the language texts may use ";".
  QString qtPattern = pattern;
  qtPattern.replace(u';', u' ');
  const QString bracketed = u"("_s + qtPattern + u")"_s;
  if (description.trimmed().isEmpty()) return bracketed;
  if (description.contains(bracketed)) return description;
  return description + u" "_s + bracketed;
}

LanguageDialogResult RunLanguageDialog(TOptions& options, TLanguage& language,
                                       MessageService& messages, OpenFileChooser& chooser,
                                       const LanguageDialogHooks& hooks, bool askForHelpFile,
                                       QWidget* parent) {
  LanguageDialogResult result;
  result.languageLoaded =
      ChooseAndLoadLanguage(options, language, messages, chooser, parent, result);
  // The hooks run in this order and only after a successful load; a failed or cancelled choice
  // skips them and the version check.
  if (result.languageLoaded) {
    RunHook(hooks.renameDialupRecord);
    RunHook(hooks.translateGraphWindows);
    if (hooks.programVersion) CheckVersion(language, messages, *hooks.programVersion);
  }

  // The help question is asked whatever happened to the language. Text's fallback covers the case
  // where nothing is loaded.
  if (askForHelpFile &&
      messages.Ask(Text(language, u"TMainform"_s, u"Helpfile_load_question->Message"_s,
                        u"Do you also want to choose a help file?"_s),
                   language.QuestionTitle())) {
    const QString help = chooser.ChooseOpenFile(
        parent, language.ProgramDir(),
        FileDialogFilter(Text(language, u"Filter"_s, u"OpenDialogFilter4"_s, u"Help files"_s),
                         hooks.helpFilePattern));
    // A cancelled help chooser leaves the option and helpFileChosen untouched.
    if (!help.isEmpty()) {
      options.SetHelpFile(QFileInfo(help).fileName());
      result.helpFileChosen = true;
    }
  }
  return result;
}
