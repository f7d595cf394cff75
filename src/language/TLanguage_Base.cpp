/*
 * Keeps the loaded language file as an immutable shared snapshot. SetFN reads, checks and parses a
 * file completely, then swaps the pointer under the mutex and bumps the revision. Readers copy the
 * pointer under the same mutex and look up texts without holding it, so a concurrent load only
 * affects later calls. While nothing is loaded, each text read either throws or falls back to the
 * key itself, depending on the method.
 */
#include "language/TLanguage_Base.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "base/DelimitedList.h"

using namespace Qt::StringLiterals;

namespace {

// Language files are a few dozen kilobytes; anything far larger is not one and
// would only be read into memory for nothing.
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

QString Title(const LanguageFile& file, const QString& key) {
  // The caption comes from section "Strings", or is the key itself when absent: a file without
  // "Error" there still gives the caption "Error".
  return QString::fromUtf8(file.Value(u"Strings"_s, key).value_or(key.toUtf8()));
}

}  // namespace

TLanguage_Base::TLanguage_Base(QString programDir, QString notFoundText)
    : programDir_(std::move(programDir)), notFoundText_(std::move(notFoundText)) {}

void TLanguage_Base::SetFN(const QString& name) {
  // Relative names resolve against the program directory; QDir::filePath leaves an absolute name
  // unchanged.
  const QString fileName = QDir(programDir_).filePath(name);
  const QFileInfo info(fileName);
  if (!info.exists()) {
    throw LanguageError(u"Error in TLanguage_Base->TLanguage_Base::SetFN (121) - File ("_s +
                        fileName + u") not found!"_s);
  }
  QFile f(fileName);
  QString problem;
  // Checked in order, stopping at the first problem, so a directory or a file above 16 MiB is
  // never opened.
  if (!info.isFile()) {
    problem = u"not a file"_s;
  } else if (info.size() > kMaxFileSize) {
    problem = u"larger than %1 bytes"_s.arg(kMaxFileSize);
  } else if (!f.open(QIODevice::ReadOnly)) {
    problem = f.errorString();
  }
  QByteArray data;
  if (problem.isEmpty()) {
    data = f.readAll();
    // A read error after a successful open is reported as well, instead of parsing partial data.
    if (f.error() != QFileDevice::NoError) problem = f.errorString();
  }
  if (!problem.isEmpty()) {
    throw LanguageError(u"Error in TLanguage_Base->TLanguage_Base::SetFN (125) - File ("_s +
                        fileName + u") cannot be read: "_s + problem);
  }

  auto loaded = std::make_shared<Loaded>();
  loaded->fileName = fileName;
  loaded->file = LanguageFile::Parse(data);
  // An empty or binary file would load and leave every text "not found":
  // refused like a missing one, so the caller falls back to another file.
  if (data.contains('\0') || loaded->file.Sections().isEmpty()) {
    throw LanguageError(u"Error in TLanguage_Base->TLanguage_Base::SetFN (125) - File ("_s +
                        fileName + u") is no language file: "_s +
                        (data.contains('\0') ? u"it holds binary data"_s : u"it holds no texts"_s));
  }
  loaded->errorTitle = Title(loaded->file, u"Error"_s);
  loaded->warningTitle = Title(loaded->file, u"Warning"_s);
  loaded->questionTitle = Title(loaded->file, u"Question"_s);
  loaded->informationTitle = Title(loaded->file, u"Information"_s);

  // Everything is built before the lock; only the swap and the counter bump happen under it. The
  // old file lives on as long as a reader still holds it.
  std::lock_guard lock(mutex_);
  current_ = std::move(loaded);
  // Raised only after the new file is in place and while the lock is held. A reader that sees the
  // new number and then calls Current gets this file or a later one.
  revision_.fetch_add(1, std::memory_order_release);
}

std::shared_ptr<const TLanguage_Base::Loaded> TLanguage_Base::Current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

// The caller's `keep` owns the snapshot, so the returned reference stays valid even if another
// thread loads a new file meanwhile. `line` only numbers the error message.
const TLanguage_Base::Loaded& TLanguage_Base::CurrentOrThrow(std::shared_ptr<const Loaded>& keep,
                                                             int line) const {
  keep = Current();
  if (!keep) {
    throw LanguageError(u"Error in TLanguage_Base->TLanguage_Base::ReadFromLangfile ("_s +
                        QString::number(line) + u") - Langfile = NULL!"_s);
  }
  return *keep;
}

QString TLanguage_Base::ReadFromLangfile(const QString& section, const QString& key,
                                         const QString& defaultValue) const {
  std::shared_ptr<const Loaded> keep;
  const auto value = CurrentOrThrow(keep, 183).file.Value(section, key);
  return value ? QString::fromUtf8(*value) : defaultValue;
}

bool TLanguage_Base::ReadFromLangfile(const QString& section, const QString& key,
                                      QStringList& target) const {
  std::shared_ptr<const Loaded> keep;
  const auto value = CurrentOrThrow(keep, 192).file.Value(section, key);
  // target is overwritten in both cases; a missing key leaves the one item "Error!", not the old
  // contents.
  if (!value) {
    target = QStringList{u"Error!"_s};
    return false;
  }
  target = StringsFromDelimitedText(*value);
  return true;
}

QString TLanguage_Base::GetString(const QString& section, const QString& key) const {
  return ReadFromLangfile(section, key, notFoundText_);
}

QString TLanguage_Base::NotFound(const QString& section, const QString& key) const {
  // Names the text that is missing, so a user can report it and a translator find it.
  return notFoundText_ + u" ["_s + section + u'/' + key + u']';
}

// Unlike GetString, this never throws. With TLanguage's not-found text, a missing key gives
// "Languagestring not found! [Errors/Error34]", and before any load it gives just "Error34".
QString TLanguage_Base::text(const QString& section, const QString& key) const {
  const auto current = Current();
  if (!current) return key;
  const auto value = current->file.Value(section, key);
  return value ? QString::fromUtf8(*value) : NotFound(section, key);
}

QString TLanguage_Base::GetStringReplaced(const QString& section, const QString& key,
                                          const QString& placeholder,
                                          const QString& replacement) const {
  // Example: text "Copy %S" with placeholder "%s" and replacement "x" becomes "Copy x".
  QString text = GetString(section, key);
  // An empty placeholder would match between every two characters.
  if (!placeholder.isEmpty()) text.replace(placeholder, replacement, Qt::CaseInsensitive);
  return text;
}

QString TLanguage_Base::GetFileName() const {
  const auto current = Current();
  return current ? current->fileName : QString();
}

QString TLanguage_Base::ErrorTitle() const {
  const auto current = Current();
  // Before the first load, a fresh Loaded's default member values give the key name itself.
  return current ? current->errorTitle : Loaded().errorTitle;
}

QString TLanguage_Base::WarningTitle() const {
  const auto current = Current();
  return current ? current->warningTitle : Loaded().warningTitle;
}

QString TLanguage_Base::QuestionTitle() const {
  const auto current = Current();
  return current ? current->questionTitle : Loaded().questionTitle;
}

QString TLanguage_Base::InformationTitle() const {
  const auto current = Current();
  return current ? current->informationTitle : Loaded().informationTitle;
}
