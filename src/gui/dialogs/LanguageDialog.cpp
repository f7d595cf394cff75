/*
 * Runs the language dialog. It asks the chooser for a language file among the shipped ones, loads
 * it into the language object and records its name in the options. After a successful load it lets
 * shipped help follow the new language, runs the caller's hooks and checks the file against the
 * program version. It can then ask for a help file and store it relative to the program directory.
 * QtOpenFileChooser supplies the real dialogs: an offered-file list whose "Other file..." entry
 * opens a Qt file dialog over that list.
 */
#include "gui/dialogs/LanguageDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <exception>

#include "base/MessageService.h"
#include "base/TVerInfo.h"
#include "gui/common/WindowDecoration.h"
#include "language/TLanguage.h"
#include "settings/TOptions.h"

using namespace Qt::StringLiterals;

namespace {

// A hook failing must not keep the dialog from finishing its own steps.
void RunHook(const std::function<void()>& hook) {
  // An empty std::function is skipped; only std::exception is swallowed, so anything else still
  // propagates.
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
  try {
    return language.GetString(section, key);
  } catch (const std::exception&) {
    return fallback;
  }
}

// Returns whether the chosen file loaded. languageChosen is set as soon as the user picked
// anything, even when loading then fails. The new name goes into the options before Load and is
// put back when Load throws.
bool ChooseAndLoadLanguage(TOptions& options, TLanguage& language, MessageService& messages,
                           OpenFileChooser& chooser, QWidget* parent,
                           LanguageDialogResult& result) {
  const QString chosen = chooser.ChooseOffered(
      parent, Text(language, u"TMainform"_s, u"StrChooseLanguage"_s, u"Language"_s),
      ShippedLanguages(language.ProgramDir()),
      QDir(language.ProgramDir()).filePath(options.GetLanguageFileName()),
      Text(language, u"TMainform"_s, u"StrOtherFile"_s, u"Other file..."_s), language.ProgramDir(),
      FileDialogFilter(Text(language, u"Filter"_s, u"OpenDialogFilter3"_s, u"Language files"_s),
                       u"*.lan"_s));
  // Cancel leaves options and language untouched and languageChosen false.
  if (chosen.isEmpty()) return false;
  result.languageChosen = true;

  const QString previousName = options.GetLanguageFileName();
  // Only the bare file name is stored and handed to Load, so a file picked from another directory
  // is known by its name alone.
  const QString name = QFileInfo(chosen).fileName();
  options.SetLanguageFileName(name);
  try {
    return language.Load(name);
  } catch (const std::exception& e) {
    // Nothing was loaded: keep naming the file that is in use.
    options.SetLanguageFileName(previousName);
    // A LanguageError carries its own message; any other std::exception shows what(), decoded as
    // UTF-8.
    const auto* languageError = dynamic_cast<const LanguageError*>(&e);
    messages.Show(languageError ? languageError->message() : QString::fromUtf8(e.what()),
                  language.ErrorTitle(), MessageIcon::Error);
    return false;
  }
}

// The two checks are independent, so both messages can appear. A result of 1 against the file's
// Version gives warning Error41, and a result of 2 against its DownwardVersion gives error
// Error42.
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

// The help the viewer opens: the option, or the language's own folder when the
// option names none.
QString HelpInUse(const TOptions& options, const TLanguage& language) {
  // Blank and .chm options both map to the language's folder. For example, "help.chm" with locale
  // "de" gives "help-de" when shipped, else "help".
  const QString help = options.GetHelpFile().trimmed();
  if (help.isEmpty() || help.endsWith(u".chm"_s, Qt::CaseInsensitive))
    return HelpFolderForLocale(language.ProgramDir(), LanguageLocale(language));
  return help;
}

}  // namespace

QString QtOpenFileChooser::ChooseOpenFile(QWidget* parent, const QString& directory,
                                          const QString& filter) {
  // ExistingFile restricts the answer to one file that already exists.
  QFileDialog dialog(parent, QString(), directory, filter);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  UseCloseButtonOnly(dialog);
  return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
             ? dialog.selectedFiles().constFirst()
             : QString();
}

QString QtOpenFileChooser::ChooseOffered(QWidget* parent, const QString& title,
                                         const QList<OfferedFile>& offered, const QString& current,
                                         const QString& otherFile, const QString& directory,
                                         const QString& filter) {
  // The other-file chooser starts empty and is set afterwards, because its lambda needs the
  // dialog's own address as the file dialog's parent.
  OfferedFileDialog dialog(title, offered, current, otherFile, {}, parent);
  // The file dialog opens over the list, which stays for a cancelled choice.
  QWidget* over = &dialog;
  dialog.SetOtherFileChooser(
      [this, over, directory, filter] { return ChooseOpenFile(over, directory, filter); });
  // A rejected list gives an empty string whatever the file dialog returned.
  return dialog.exec() == QDialog::Accepted ? dialog.ChosenPath() : QString();
}

// For example, ("Help files", "*.htm;*.html") gives "Help files (*.htm *.html)". A blank
// description gives just "(*.htm *.html)", and "Language files (*.lan)" with "*.lan" comes back
// unchanged.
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
  if (result.languageLoaded) {
    // A shipped help folder gives way to the new language's one. (No help
    // chosen at all already means the language's folder.)
    const QString help = options.GetHelpFile().trimmed();
    // Empty and .chm options are skipped here because HelpInUse already resolves them to the
    // language's folder. A shipped "help-en" becomes "help-de" or "help" for German, while a
    // user's own help stays.
    if (!help.isEmpty() && !help.endsWith(u".chm"_s, Qt::CaseInsensitive) &&
        IsShippedHelpOption(language.ProgramDir(), help))
      options.SetHelpFile(HelpFolderForLocale(language.ProgramDir(), LanguageLocale(language)));
    RunHook(hooks.renameDialupRecord);
    RunHook(hooks.translateGraphWindows);
    // Without programVersion the version check is skipped.
    if (hooks.programVersion) CheckVersion(language, messages, *hooks.programVersion);
  }

  // The texts come from the language now in force: the new one if it loaded, otherwise the
  // previous one.
  if (askForHelpFile &&
      messages.Ask(Text(language, u"TMainform"_s, u"Helpfile_load_question->Message"_s,
                        u"Do you also want to choose a help file?"_s),
                   language.QuestionTitle())) {
    const QDir programDir(language.ProgramDir());
    const QString help = chooser.ChooseOffered(
        parent, Text(language, u"TMainform"_s, u"StrChooseHelp"_s, u"Help"_s),
        ShippedHelpFolders(programDir.path()), programDir.filePath(HelpInUse(options, language)),
        Text(language, u"TMainform"_s, u"StrOtherFile"_s, u"Other file..."_s), programDir.path(),
        FileDialogFilter(Text(language, u"Filter"_s, u"OpenDialogFilter4"_s, u"Help files"_s),
                         hooks.helpFilePattern));
    if (!help.isEmpty()) {
      // Within the program directory kept relative to it, like the shipped help.
      const QString relative = programDir.relativeFilePath(help);
      options.SetHelpFile(relative.startsWith(u"../"_s) ? QFileInfo(help).absoluteFilePath()
                                                        : relative);
      // Set only when the chooser returned a path.
      result.helpFileChosen = true;
    }
  }
  return result;
}
