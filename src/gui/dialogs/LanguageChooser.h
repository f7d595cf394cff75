#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <functional>

class QListWidget;
class TLanguage_Base;

// A file or folder the program ships, offered by a readable name.
struct OfferedFile {
  QString name;
  QString path;
};

// The language files of the program directory, named by their "Language"
// entry of [Verinfo] (the file name when they have none), sorted by name.
QList<OfferedFile> ShippedLanguages(const QString& programDir);
// The help folders of the program directory ("help", "help-<locale>"), named
// by the title of their index page.
QList<OfferedFile> ShippedHelpFolders(const QString& programDir);
// The shipped help folder of a language: "help-<locale>" when there is one,
// else the default "help".
QString HelpFolderForLocale(const QString& programDir, const QString& locale);
// Whether a help file option names no help of the user's own choosing: empty,
// a compiled Windows help file, or one of the shipped folders.
bool IsShippedHelpOption(const QString& programDir, const QString& option);

// The "Locale" entry of the loaded language file's [Verinfo] ("de"); empty
// when it has none or nothing is loaded.
QString LanguageLocale(const TLanguage_Base& language);
// Loads Qt's own translations of that locale (buttons of standard dialogs and
// the like), replacing those of an earlier language; none for an empty locale.
void UseQtTranslations(const QString& locale);

// A small list of the offered items; "Other file..." opens the file dialog the
// caller gives for anything else.
class OfferedFileDialog final : public QDialog {
  Q_OBJECT

 public:
  OfferedFileDialog(const QString& title, const QList<OfferedFile>& offered, const QString& current,
                    const QString& otherFileText, std::function<QString()> chooseOtherFile,
                    QWidget* parent = nullptr);
  // The chosen item's path, or the other file chosen; empty when cancelled.
  QString ChosenPath() const { return chosen_; }
  QListWidget* List() const { return list_; }
  void SetOtherFileChooser(std::function<QString()> choose) { chooseOther_ = std::move(choose); }

 private:
  void AcceptSelected();

  QListWidget* list_ = nullptr;
  QString chosen_;
  std::function<QString()> chooseOther_;
};
