/*
 * Manages the program's autostart as a desktop entry file named after the product, in the
 * autostart folder below the user's configuration directory. An entry below /etc/xdg for all users
 * is only checked, never written. Create writes the entry through a save file and Remove deletes
 * it. The two check box functions turn what is on disk into the check box state and show a
 * translated error when writing or removing fails.
 */
#include "os/linux/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "base/MessageService.h"
#include "language/TLanguage_Base.h"

using namespace Qt::StringLiterals;

namespace {

// Escapes of a desktop entry string value.
QString EscapeValue(const QString& text) {
  // Escapes backslash, newline, tab and carriage return as desktop entry string values require;
  // other characters pass unchanged.
  QString out;
  for (const QChar c : text) {
    switch (c.unicode()) {
      case u'\\':
        out += u"\\\\"_s;
        break;
      case u'\n':
        out += u"\\n"_s;
        break;
      case u'\t':
        out += u"\\t"_s;
        break;
      case u'\r':
        out += u"\\r"_s;
        break;
      default:
        out += c;
    }
  }
  return out;
}

// One argument of an Exec line: quoted, with the characters the quoting
// reserves escaped, and "%" doubled since it starts a field code.
QString ExecArgument(const QString& argument) {
  // Example: /opt/my app/run%1 becomes "/opt/my app/run%%1" in quotes. A backslash becomes two
  // here and four in the file, since EntryText escapes the result again.
  QString quoted = u"\""_s;
  for (const QChar c : argument) {
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
    if (c == u'%') quoted += u'%';
    quoted += c;
  }
  quoted += u'"';
  return quoted;
}

// A user entry with Hidden=true in its [Desktop Entry] group counts as absent. The first Hidden
// key there decides, and an unreadable file counts as not hidden.
bool IsHiddenEntry(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  bool inMainGroup = false;
  while (!f.atEnd()) {
    const QString line = QString::fromUtf8(f.readLine()).trimmed();
    if (line.startsWith(u'[')) {
      inMainGroup = line == u"[Desktop Entry]"_s;
    } else if (inMainGroup && line.section(u'=', 0, 0).trimmed() == u"Hidden"_s) {
      return line.section(u'=', 1).trimmed() == u"true"_s;
    }
  }
  return false;
}

}  // namespace

AutostartFolders AutostartFolders::System() {
  AutostartFolders folders;
  // Qt may return an empty location; the user entry path is then empty, so Create fails while
  // Remove reports success.
  folders.userConfigDir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  folders.allUsersConfigDir = u"/etc/xdg"_s;
  return folders;
}

Autostart::Autostart(QString productName, QString programPath, AutostartFolders folders)
    : productName_(std::move(productName)),
      programPath_(std::move(programPath)),
      folders_(std::move(folders)) {}

QString Autostart::EntryFileName() const {
  QString name = productName_;
  // A product name is no path.
  name.replace(u'/', u'-');
  return name + u".desktop"_s;
}

QString Autostart::UserEntryPath() const {
  if (folders_.userConfigDir.isEmpty()) return {};
  return QDir(folders_.userConfigDir).filePath(u"autostart/"_s + EntryFileName());
}

QString Autostart::AllUsersEntryPath() const {
  if (folders_.allUsersConfigDir.isEmpty()) return {};
  return QDir(folders_.allUsersConfigDir).filePath(u"autostart/"_s + EntryFileName());
}

bool Autostart::ExistsForUser() const {
  const QString path = UserEntryPath();
  return !path.isEmpty() && QFileInfo(path).isFile() && !IsHiddenEntry(path);
}

bool Autostart::ExistsForAllUsers() const {
  const QString path = AllUsersEntryPath();
  // Unlike the user entry, the all-users entry is not checked for Hidden.
  return !path.isEmpty() && QFileInfo(path).isFile();
}

QByteArray Autostart::EntryText() const {
  // Path is set to the program's own directory, so the program starts with it as its working
  // directory.
  const QString directory = QFileInfo(programPath_).absolutePath();
  const QString text =
      u"[Desktop Entry]\n"_s
      u"Type=Application\n"_s
      u"Name="_s +
      EscapeValue(productName_) + u"\nExec="_s + EscapeValue(ExecArgument(programPath_)) +
      u"\nPath="_s + EscapeValue(directory) +
      u"\nTerminal=false\n"_s
      u"X-GNOME-Autostart-enabled=true\n"_s;
  return text.toUtf8();
}

bool Autostart::Create() const {
  const QString path = UserEntryPath();
  if (path.isEmpty() || productName_.isEmpty() || programPath_.isEmpty()) return false;
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  // Written aside and renamed, so a failure leaves no half entry behind.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const QByteArray text = EntryText();
  // A short write is cancelled, so any previous entry stays as it was.
  if (file.write(text) != text.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

bool Autostart::Remove() const {
  const QString path = UserEntryPath();
  if (path.isEmpty()) return true;
  const QFileInfo info(path);
  // Nothing there counts as removed; a symbolic link is removed even when it points nowhere.
  if (!info.exists() && !info.isSymLink()) return true;
  return QFile::remove(path);
}

StartupCheckBoxState StartupCheckBoxStateOf(const Autostart& autostart) {
  // The first value is false while an all-users entry exists; the second tells whether the user's
  // own entry is present and not hidden.
  return {!autostart.ExistsForAllUsers(), autostart.ExistsForUser()};
}

StartupCheckBoxState StartupCheckBoxClicked(const Autostart& autostart, bool checked,
                                            MessageService& messages,
                                            const TLanguage_Base& language) {
  const auto show = [&](const QString& key) {
    messages.Show(language.GetString(u"Errors"_s, key), language.ErrorTitle(), MessageIcon::Error);
  };
  if (checked) {
    if (!autostart.Create()) show(u"Error34"_s);
  } else if (!autostart.Remove()) {
    show(u"Error35"_s);
  }
  // The state is read back from disk, so after a failed write or removal the check box shows what
  // is really there.
  return StartupCheckBoxStateOf(autostart);
}
