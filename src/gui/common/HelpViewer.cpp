/*
 * Finds help pages on disk and opens them, or web addresses, with the desktop's handlers.
 * `HelpPagePath` turns the help file option and a topic into an existing absolute file path, or
 * into an empty string. `DesktopHelpOpener` asks for the option again on every `ShowHelp` and
 * opens the resulting path as a file URL.
 */
#include "gui/common/HelpViewer.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// Separators and dot names are refused, so a topic cannot point outside the help folder;
// "../x.htm" is rejected, for example.
bool IsPlainFileName(const QString& name) {
  return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && name != u"."_s &&
         name != u".."_s;
}

// Gives an empty string for a missing path or for a directory.
QString ExistingFile(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() ? info.absoluteFilePath() : QString();
}

}  // namespace

QString HelpPagePath(const QString& programDir, const QString& helpFileOption,
                     const QString& topic) {
  // An invalid topic gives an empty path, so `ShowHelp` returns false without opening anything.
  if (!topic.isEmpty() && !IsPlainFileName(topic)) return {};
  const QDir dir(programDir);
  const QString shipped = dir.filePath(kDefaultHelpFolder);
  const QString page = topic.isEmpty() ? kHelpIndexPage : topic;

  const QString option = helpFileOption.trimmed();
  // A ".chm" option, in any letter case, is skipped just like an empty one.
  if (!option.isEmpty() && !option.endsWith(u".chm"_s, Qt::CaseInsensitive)) {
    const QFileInfo chosen(dir.filePath(option));
    QString found;
    if (chosen.isDir()) {
      found = ExistingFile(QDir(chosen.absoluteFilePath()).filePath(page));
    } else if (chosen.suffix().startsWith(u"htm"_s, Qt::CaseInsensitive)) {
      // An empty topic opens the named page itself; any other topic is looked up in that page's
      // folder.
      found = topic.isEmpty() ? ExistingFile(chosen.absoluteFilePath())
                              : ExistingFile(chosen.absoluteDir().filePath(page));
    }
    if (!found.isEmpty()) return found;
  }
  return ExistingFile(QDir(shipped).filePath(page));
}

DesktopHelpOpener::DesktopHelpOpener(QString programDir, std::function<QString()> helpFileOption)
    : programDir_(std::move(programDir)), helpFileOption_(std::move(helpFileOption)) {}

bool DesktopHelpOpener::ShowHelp(const QString& topic) {
  // A missing option function counts as an empty option.
  const QString path =
      HelpPagePath(programDir_, helpFileOption_ ? helpFileOption_() : QString(), topic);
  if (path.isEmpty()) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool DesktopHelpOpener::OpenUrl(const QUrl& url) {
  return url.isValid() && QDesktopServices::openUrl(url);
}
