/*
 * Reads and rewrites INI files as a list of lines, so a write changes only the lines it touches
 * and keeps comments, unknown lines, line terminators and a byte order mark. Each public read
 * parses the file afresh, and a missing or unreadable file reads as empty. Writes read the file
 * through ReadForUpdate, which throws IniError when an existing file cannot be read, change the
 * in-memory IniDocument and replace the file through QSaveFile. Section and key names compare
 * case-insensitively, and key lines before the first section are never found. IniWriteBatch queues
 * values and writes them all in one read-modify-write at Commit.
 */
#include "base/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <optional>

#include "base/DelimitedList.h"
#include "base/FloatFormat.h"
#include "base/ProgramLocation.h"

// Example: "a = b = c" splits at the first '=' into key "a" and value "b = c".
IniLineKind ClassifyIniLine(const QByteArray& line, QString* name, QByteArray* value) {
  const QByteArray body = line.trimmed();
  if (body.startsWith('[')) {
    // A '[' line without a ']' falls through and can still be a key line if it holds '='. Text
    // after the ']' is ignored, and "[]" is a section with an empty name.
    const qsizetype close = body.indexOf(']');
    if (close > 0) {
      *name = QString::fromUtf8(body.mid(1, close - 1).trimmed());
      return IniLineKind::Section;
    }
  }
  // Blank lines and lines starting with ';' or '#' are Other.
  if (body.isEmpty() || body.startsWith(';') || body.startsWith('#')) return IniLineKind::Other;
  const qsizetype eq = body.indexOf('=');
  if (eq < 0) return IniLineKind::Other;
  *name = QString::fromUtf8(body.left(eq).trimmed());
  *value = body.mid(eq + 1).trimmed();
  return IniLineKind::Key;
}

namespace {

bool SameName(const QString& a, const QString& b) {
  return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// One line of the file. Its kind, name and value are cached so lookups need no reparsing.
struct Line {
  enum Kind { Other, Section, Key };
  QByteArray text;  // without the line terminator
  QByteArray eol;   // "\n", "\r\n", or empty for a last line without one
  Kind kind = Other;
  QString name;          // section name or key
  QByteArray value;      // trimmed value of a key line
  qsizetype owner = -1;  // header line of the section a key belongs to
};

// The file as lines, so that a rewrite changes only the lines it must.
class IniDocument {
 public:
  // Lines are split at '\n', and a '\r' before it belongs to the terminator. The document's
  // terminator for new lines is taken from the first terminated line.
  static IniDocument Parse(const QByteArray& data) {
    IniDocument doc;
    qsizetype start = 0;
    // A UTF-8 byte order mark stays in the first line's text but is not parsed.
    const qsizetype bom = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    bool eolChosen = false;
    while (start < data.size()) {
      // Example: "a=1\r\nb=2" gives "a=1" with "\r\n", then "b=2" with an empty terminator.
      qsizetype end = data.indexOf('\n', start);
      Line line;
      if (end < 0) {
        line.text = data.mid(start);
        start = data.size();
      } else {
        line.text = data.mid(start, end - start);
        line.eol = "\n";
        if (line.text.endsWith('\r')) {
          line.text.chop(1);
          line.eol = "\r\n";
        }
        if (!eolChosen) {
          doc.eol_ = line.eol;
          eolChosen = true;
        }
        start = end + 1;
      }
      // Classify looks at lines_ for the current header, so it must run before the line is
      // appended. The BOM bytes are skipped only on the first line.
      doc.Classify(line, doc.lines_.isEmpty() ? bom : 0);
      doc.lines_.append(line);
    }
    return doc;
  }

  // Each line keeps its own terminator, so an unchanged document serializes to the same bytes.
  QByteArray Serialize() const {
    QByteArray out;
    for (const Line& line : lines_) out += line.text + line.eol;
    return out;
  }

  // With duplicate keys, the first occurrence in file order wins.
  std::optional<QByteArray> Value(const QString& section, const QString& key) const {
    const qsizetype at = FindKey(section, key);
    if (at < 0) return std::nullopt;
    return lines_[at].value;
  }

  bool HasSection(const QString& section) const {
    for (const Line& line : lines_) {
      if (line.kind == Line::Section && SameName(line.name, section)) return true;
    }
    return false;
  }

  // Keys come in file order and are gathered from every occurrence of the section. A name repeated
  // in another case is listed once, with the spelling of its first occurrence.
  QStringList Keys(const QString& section) const {
    QStringList keys;
    for (const Line& line : lines_) {
      if (line.kind != Line::Key || !InSection(line, section)) continue;
      const bool seen = std::any_of(keys.cbegin(), keys.cend(),
                                    [&](const QString& k) { return SameName(k, line.name); });
      if (!seen) keys.append(line.name);
    }
    return keys;
  }

  // Updates the first occurrence of the key, or adds it at the end of the
  // section's first occurrence, or adds the section at the end of the file.
  void Set(const QString& section, const QString& key, const QByteArray& value) {
    // An existing line is rewritten as stored name, '=', value. Any spacing around '=' and any
    // comment on that line are lost.
    const qsizetype at = FindKey(section, key);
    if (at >= 0) {
      Line& line = lines_[at];
      line.text = line.name.toUtf8() + '=' + value;
      line.value = value;
      return;
    }
    qsizetype header = -1;
    for (qsizetype i = 0; i < lines_.size() && header < 0; ++i) {
      if (lines_[i].kind == Line::Section && SameName(lines_[i].name, section)) header = i;
    }
    if (header >= 0) {
      // The new key goes after the section's last key line. Example: "[s]", "a=1", ";c", "[t]"
      // inserts at index 2, before ";c".
      qsizetype insertAt = header + 1;
      for (qsizetype i = header + 1; i < lines_.size() && lines_[i].kind != Line::Section; ++i) {
        if (lines_[i].kind == Line::Key) insertAt = i + 1;
      }
      lines_.insert(insertAt, MakeKeyLine(key, value, header));
      // If the new line is the last one, the line before it may lack a terminator and is given
      // one.
      if (insertAt == lines_.size() - 1) EndPreviousLine(insertAt);
      // Inserting shifts every later line, so owner positions are recomputed.
      Reindex();
      return;
    }
    if (!lines_.isEmpty()) {
      EndPreviousLine(lines_.size());
      // A blank line separates the new section from the text before it, unless the last line is
      // already blank.
      if (!lines_.back().text.trimmed().isEmpty()) lines_.append(MakeLine(QByteArray()));
    }
    Line headerLine = MakeLine('[' + section.toUtf8() + ']');
    headerLine.kind = Line::Section;
    headerLine.name = section;
    lines_.append(headerLine);
    // The owner is the index of the header just appended.
    lines_.append(MakeKeyLine(key, value, lines_.size() - 1));
  }

  // Removes every occurrence of the section with all its lines.
  bool EraseSection(const QString& section) {
    // The inside flag is reset at every header, so lines before the first section are never
    // removed.
    bool removed = false;
    bool inside = false;
    QList<Line> kept;
    for (const Line& line : lines_) {
      if (line.kind == Line::Section) inside = SameName(line.name, section);
      if (inside) {
        removed = true;
      } else {
        kept.append(line);
      }
    }
    // Nothing changes when the section is absent, and the return value tells callers whether a
    // write is needed.
    if (removed) Replace(kept);
    return removed;
  }

  // Removes the key from every occurrence of the section, not only the first.
  bool DeleteKey(const QString& section, const QString& key) {
    QList<Line> kept;
    bool removed = false;
    for (const Line& line : lines_) {
      if (line.kind == Line::Key && SameName(line.name, key) && InSection(line, section)) {
        removed = true;
      } else {
        kept.append(line);
      }
    }
    if (removed) Replace(kept);
    return removed;
  }

 private:
  // The skip hides the BOM from parsing only; the line's text keeps it.
  void Classify(Line& line, qsizetype skip) const {
    QString name;
    QByteArray value;
    const IniLineKind kind = ClassifyIniLine(line.text.mid(skip), &name, &value);
    if (kind == IniLineKind::Section) {
      line.kind = Line::Section;
      line.name = name;
      return;
    }
    // Scanning backwards finds the most recent header among the lines already parsed.
    const qsizetype currentHeader = CurrentHeader();
    if (kind != IniLineKind::Key || currentHeader < 0)
      return;  // key lines before any section are ignored
    line.kind = Line::Key;
    line.name = name;
    line.value = value;
    line.owner = currentHeader;
  }

  qsizetype CurrentHeader() const {
    for (qsizetype i = lines_.size() - 1; i >= 0; --i) {
      if (lines_[i].kind == Line::Section) return i;
    }
    return -1;
  }

  // Lines before any section have owner -1 and belong to no section.
  bool InSection(const Line& line, const QString& section) const {
    return line.owner >= 0 && SameName(lines_[line.owner].name, section);
  }

  qsizetype FindKey(const QString& section, const QString& key) const {
    for (qsizetype i = 0; i < lines_.size(); ++i) {
      const Line& line = lines_[i];
      if (line.kind == Line::Key && SameName(line.name, key) && InSection(line, section)) return i;
    }
    return -1;
  }

  Line MakeLine(const QByteArray& text) const {
    Line line;
    line.text = text;
    line.eol = eol_;
    return line;
  }

  // The new line ends with the document's terminator.
  Line MakeKeyLine(const QString& key, const QByteArray& value, qsizetype owner) const {
    Line line = MakeLine(key.toUtf8() + '=' + value);
    line.kind = Line::Key;
    line.name = key;
    line.value = value;
    line.owner = owner;
    return line;
  }

  // A last line without terminator gets one before anything is added after it.
  void EndPreviousLine(qsizetype before) {
    // Example: a file ending in "a=1" without a newline becomes "a=1\n" before a line is added
    // after it.
    if (before > 0 && lines_[before - 1].eol.isEmpty()) lines_[before - 1].eol = eol_;
  }

  void Replace(const QList<Line>& kept) {
    lines_ = kept;
    Reindex();
  }

  // Owners are line positions, so they are recomputed whenever lines move.
  void Reindex() {
    // Key lines before the first header end up with owner -1.
    qsizetype header = -1;
    for (qsizetype i = 0; i < lines_.size(); ++i) {
      if (lines_[i].kind == Line::Section) header = i;
      if (lines_[i].kind == Line::Key) lines_[i].owner = header;
    }
  }

  QList<Line> lines_;
  // Used for new files and for files without any terminated line.
  QByteArray eol_ = "\n";
};

QString Resolve(const QString& file) {
  // An empty file name selects the options file in the program directory.
  return file.isEmpty() ? ProgramLocation::FromApplication().ProgramDirOptionsFile() : file;
}

// For reading: a missing or unreadable file is an empty one.
IniDocument ReadDocument(const QString& path) {
  QFile f(path);
  // An empty document, so every lookup misses.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return IniDocument::Parse(f.readAll());
}

// For rewriting: a file that exists but cannot be read must not be replaced
// by one holding only the new key.
IniDocument ReadForUpdate(const QString& path) {
  const QFileInfo info(path);
  // A missing file starts as an empty document, so the first write creates it.
  if (!info.exists()) return {};
  QFile f(path);
  // A path that is a directory or a file that cannot be opened throws instead of being replaced.
  if (!info.isFile() || !f.open(QIODevice::ReadOnly)) {
    throw IniError(QStringLiteral("Cannot read the file \"%1\" before writing it: %2")
                       .arg(path, info.isFile() ? f.errorString() : QStringLiteral("not a file")));
  }
  const QByteArray data = f.readAll();
  // A read error that occurs after a successful open is caught here.
  if (f.error() != QFileDevice::NoError) {
    throw IniError(QStringLiteral("Cannot read the file \"%1\": %2").arg(path, f.errorString()));
  }
  return IniDocument::Parse(data);
}

void WriteDocument(const QString& path, const IniDocument& doc) {
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failure
  // leaves the old file in place.
  QSaveFile f(path);
  // Unbuffered: a buffered QSaveFile loses a short write (full disk, size
  // limit) at commit and would replace the file with a truncated one.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    throw IniError(QStringLiteral("Cannot write the file \"%1\": %2").arg(path, f.errorString()));
  }
  const QByteArray data = doc.Serialize();
  // A short write or a failed commit throws, and the old file stays.
  if (f.write(data) != data.size() || !f.commit()) {
    throw IniError(QStringLiteral("Cannot write the file \"%1\": %2").arg(path, f.errorString()));
  }
}

bool HasLineBreak(const QByteArray& text) { return text.contains('\n') || text.contains('\r'); }

// Names and values that would change the file's structure are refused.
void CheckWritable(const QString& section, const QString& key, const QByteArray& value) {
  const QByteArray s = section.toUtf8();
  const QByteArray k = key.toUtf8();
  // A ']' would end the header early when the file is read again.
  if (HasLineBreak(s) || s.contains(']')) {
    throw IniError(QStringLiteral("Invalid section name \"%1\"").arg(section));
  }
  const QByteArray kt = k.trimmed();
  // An '=' would split the key. A leading ';', '#' or '[' would read back as a comment or a
  // header.
  if (HasLineBreak(k) || k.contains('=') || kt.startsWith(';') || kt.startsWith('#') ||
      kt.startsWith('[')) {
    throw IniError(QStringLiteral("Invalid key name \"%1\"").arg(key));
  }
  // A line break would carry the rest of the value onto a line of its own.
  if (HasLineBreak(value)) {
    throw IniError(QStringLiteral("The value of key \"%1\" holds a line break").arg(key));
  }
}

// The value as stored, byte for byte (string lists are not UTF-8).
bool IniReadRaw(const QString& section, const QString& key, QByteArray& value,
                const QString& file) {
  // The file is read and parsed on every call.
  const auto found = ReadDocument(Resolve(file)).Value(section, key);
  if (!found) return false;
  value = *found;
  return true;
}

void IniWriteRaw(const QString& section, const QString& key, const QByteArray& value,
                 const QString& file) {
  // Names and value are checked before the file is read, so a refused write touches nothing.
  CheckWritable(section, key, value);
  const QString path = Resolve(file);
  IniDocument doc = ReadForUpdate(path);
  doc.Set(section, key, value);
  WriteDocument(path, doc);
}

}  // namespace

QString IniReadString(const QString& section, const QString& key, const QString& defaultValue,
                      const QString& file) {
  QByteArray raw;
  // Only a missing key gives the default; a present key with an empty value gives an empty string.
  return IniReadRaw(section, key, raw, file) ? QString::fromUtf8(raw) : defaultValue;
}

void IniWriteString(const QString& section, const QString& key, const QString& value,
                    const QString& file) {
  IniWriteRaw(section, key, value.toUtf8(), file);
}

int IniReadInteger(const QString& section, const QString& key, int defaultValue,
                   const QString& file) {
  QByteArray raw;
  if (!IniReadRaw(section, key, raw, file)) return defaultValue;
  bool ok = false;
  // Text such as "12abc" or a number beyond int range fails and gives the default.
  const int value = raw.trimmed().toInt(&ok, 10);
  return ok ? value : defaultValue;
}

void IniWriteInteger(const QString& section, const QString& key, int value, const QString& file) {
  IniWriteRaw(section, key, QByteArray::number(value), file);
}

bool IniReadBool(const QString& section, const QString& key, bool defaultValue,
                 const QString& file) {
  // Any nonzero integer reads as true. A non-integer such as "yes" gives the default.
  return IniReadInteger(section, key, defaultValue ? 1 : 0, file) != 0;
}

void IniWriteBool(const QString& section, const QString& key, bool value, const QString& file) {
  IniWriteRaw(section, key, value ? "1" : "0", file);
}

double IniReadFloat(const QString& section, const QString& key, double defaultValue,
                    const QString& file, const QLocale& locale) {
  QByteArray raw;
  if (!IniReadRaw(section, key, raw, file)) return defaultValue;
  double value = 0;
  // The value is parsed with the given locale's separator. A value written under a locale with
  // another separator fails and gives the default.
  return TryStrToFloat(QString::fromUtf8(raw), value, locale) ? value : defaultValue;
}

void IniWriteFloat(const QString& section, const QString& key, double value, const QString& file,
                   const QLocale& locale) {
  // Written in the general form, with up to 15 significant digits and the locale's separator.
  IniWriteString(section, key, FloatToStrGeneral(value, locale), file);
}

bool IniReadStrings(const QString& section, const QString& key, QList<QByteArray>& target,
                    const QString& file) {
  QByteArray raw;
  if (!IniReadRaw(section, key, raw, file)) {
    // A missing key leaves a single "Error!" item and returns false. A present but empty value
    // gives an empty list.
    target = {QByteArrayLiteral("Error!")};
    return false;
  }
  target = FromDelimitedText(raw);
  return true;
}

bool IniReadStrings(const QString& section, const QString& key, QStringList& target,
                    const QString& file) {
  QList<QByteArray> items;
  const bool found = IniReadStrings(section, key, items, file);
  // The text overload receives the same "Error!" item when the key is missing.
  target.clear();
  for (const QByteArray& item : items) target.append(QString::fromUtf8(item));
  return found;
}

void IniWriteStrings(const QString& section, const QString& key, const QList<QByteArray>& items,
                     const QString& file) {
  IniWriteRaw(section, key, ToDelimitedText(items), file);
}

void IniWriteStrings(const QString& section, const QString& key, const QStringList& items,
                     const QString& file) {
  IniWriteRaw(section, key, ToDelimitedText(items), file);
}

void IniWriteBatch::WriteString(const QString& section, const QString& key, const QString& value) {
  // Only queued; the file is touched only at Commit.
  values_.append({section, key, value.toUtf8()});
}

void IniWriteBatch::WriteInteger(const QString& section, const QString& key, int value) {
  values_.append({section, key, QByteArray::number(value)});
}

void IniWriteBatch::WriteBool(const QString& section, const QString& key, bool value) {
  values_.append({section, key, value ? QByteArrayLiteral("1") : QByteArrayLiteral("0")});
}

void IniWriteBatch::WriteFloat(const QString& section, const QString& key, double value,
                               const QLocale& locale) {
  WriteString(section, key, FloatToStrGeneral(value, locale));
}

void IniWriteBatch::WriteStrings(const QString& section, const QString& key,
                                 const QStringList& items) {
  values_.append({section, key, ToDelimitedText(items)});
}

void IniWriteBatch::Commit(const QString& file) {
  // Every value is checked before the file is read, so one invalid name throws before anything is
  // written.
  for (const Value& v : values_) CheckWritable(v.section, v.key, v.raw);
  const QString path = Resolve(file);
  IniDocument doc = ReadForUpdate(path);
  // Values are applied in queue order, so a later value for the same key replaces an earlier one.
  for (const Value& v : values_) doc.Set(v.section, v.key, v.raw);
  WriteDocument(path, doc);
  // The queue is cleared only after a successful write. If any step throws, the queue stays and
  // Commit can be run again.
  values_.clear();
}

bool IniEraseSection(const QString& section, const QString& file) {
  // Errors become false. An absent section or a missing file gives true.
  try {
    const QString path = Resolve(file);
    IniDocument doc = ReadForUpdate(path);
    // The file is rewritten only when something was removed.
    if (doc.EraseSection(section)) WriteDocument(path, doc);
    return true;
  } catch (const IniError&) {
    return false;
  }
}

bool IniDeleteKey(const QString& section, const QString& key, const QString& file) {
  try {
    const QString path = Resolve(file);
    IniDocument doc = ReadForUpdate(path);
    // The file is rewritten only when a key line was removed.
    if (doc.DeleteKey(section, key)) WriteDocument(path, doc);
    return true;
  } catch (const IniError&) {
    return false;
  }
}

bool IniValueExists(const QString& section, const QString& key, const QString& file) {
  return ReadDocument(Resolve(file)).Value(section, key).has_value();
}

bool IniSectionExists(const QString& section, const QString& file) {
  return ReadDocument(Resolve(file)).HasSection(section);
}

QStringList IniReadSection(const QString& section, const QString& file) {
  return ReadDocument(Resolve(file)).Keys(section);
}

bool IniRenameKey(const QString& oldSection, const QString& newSection, const QString& oldKey,
                  const QString& newKey, const QString& file) {
  const QString path = Resolve(file);
  // Nothing to move in a missing or unreadable file is not an error.
  if (!ReadDocument(path).Value(oldSection, oldKey)) return false;
  // The file is read again with ReadForUpdate, which throws if an existing file has become
  // unreadable.
  IniDocument doc = ReadForUpdate(path);
  const auto value = doc.Value(oldSection, oldKey);
  if (!value) return false;
  // An empty new name keeps the old one.
  const QString section = newSection.isEmpty() ? oldSection : newSection;
  const QString key = newKey.isEmpty() ? oldKey : newKey;
  // Renaming onto itself would write the value and then delete it.
  if (SameName(section, oldSection) && SameName(key, oldKey)) return true;
  // An invalid target name throws IniError out of this function, before anything is written.
  CheckWritable(section, key, *value);
  doc.Set(section, key, *value);
  // Set runs before DeleteKey. The target differs from the source in section or key, so the delete
  // cannot remove the new line.
  doc.DeleteKey(oldSection, oldKey);
  WriteDocument(path, doc);
  return true;
}

bool IniRenameSection(const QString& oldSection, const QString& newSection, const QString& file) {
  const QString path = Resolve(file);
  if (!ReadDocument(path).HasSection(oldSection)) return false;
  IniDocument doc = ReadForUpdate(path);
  if (!doc.HasSection(oldSection)) return false;
  // Moving a section onto itself (or onto no name) would erase it.
  if (newSection.isEmpty() || SameName(newSection, oldSection)) return true;
  // Keys lists each name once, and Value returns the first occurrence, so duplicate keys collapse
  // to their first value.
  for (const QString& key : doc.Keys(oldSection)) {
    const QByteArray value = doc.Value(oldSection, key).value_or(QByteArray());
    CheckWritable(newSection, key, value);
    // If the new section already exists, the keys merge into it and replace keys of the same name.
    doc.Set(newSection, key, value);
  }
  // Every occurrence of the old section goes, including comments and other lines inside it.
  doc.EraseSection(oldSection);
  WriteDocument(path, doc);
  return true;
}
