#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "gui/dialogs/LanguageChooser.h"

class MessageService;
class QWidget;
class TLanguage;
class TOptions;
class TVerInfo;

// Asks the user for a file to open. The program shows a file dialog; tests
// script the answers.
class OpenFileChooser {
 public:
  virtual ~OpenFileChooser() = default;
  // Full path of the chosen file; empty when the user cancelled. `filter` is in
  // Qt's form, e.g. "Language files (*.lan)".
  virtual QString ChooseOpenFile(QWidget* parent, const QString& directory,
                                 const QString& filter) = 0;
  // Offers the given items by name; `otherFile` lets the user choose any file
  // instead (in `directory`, with `filter`). Path of the choice; empty when
  // cancelled. Without a list to show, the file dialog alone asks.
  virtual QString ChooseOffered(QWidget* parent, const QString& title,
                                const QList<OfferedFile>& offered, const QString& current,
                                const QString& otherFile, const QString& directory,
                                const QString& filter) {
    (void)title;
    (void)offered;
    (void)current;
    (void)otherFile;
    return ChooseOpenFile(parent, directory, filter);
  }
};

class QtOpenFileChooser final : public OpenFileChooser {
 public:
  QString ChooseOpenFile(QWidget* parent, const QString& directory, const QString& filter) override;
  QString ChooseOffered(QWidget* parent, const QString& title, const QList<OfferedFile>& offered,
                        const QString& current, const QString& otherFile, const QString& directory,
                        const QString& filter) override;
};

// A file dialog filter from a language text and the pattern the program adds,
// e.g. ("Language files", "*.lan") -> "Language files (*.lan)". A text that
// already names the pattern in brackets is taken as it is.
QString FileDialogFilter(const QString& description, const QString& pattern);

// What the language dialog does to the rest of the program after a new file
// was loaded; each hook is optional.
struct LanguageDialogHooks {
  const TVerInfo* programVersion = nullptr;  // no version check without it
  // Gives the dial-up record and its graph window the new "Strings"/"dfu" name.
  std::function<void()> renameDialupRecord;
  // Translates every graph window into the new language.
  std::function<void()> translateGraphWindows;
  // Pattern of the help pages the file dialog offers after the language.
  QString helpFilePattern = QStringLiteral("*.htm;*.html");
};

struct LanguageDialogResult {
  bool languageChosen = false;
  bool languageLoaded = false;  // the chosen file was loaded through every step
  bool helpFileChosen = false;
};

// The language dialog: offers the shipped languages by name (any other
// language file through the file dialog), loads the chosen one and warns when
// it does not fit the program's version ("Errors"/"Error41",
// "Errors"/"Error42"). Help of the program's own (none chosen, or a shipped
// folder) follows the new language. With askForHelpFile it then offers the
// shipped help folders (any page through the file dialog), whatever happened
// before.
// A file that cannot be loaded (one outside the program directory, say) is
// reported with the loader's message; the previous language and its file name
// stay in force.
LanguageDialogResult RunLanguageDialog(TOptions& options, TLanguage& language,
                                       MessageService& messages, OpenFileChooser& chooser,
                                       const LanguageDialogHooks& hooks, bool askForHelpFile,
                                       QWidget* parent = nullptr);
