#include "settings/OptionsFileCheck.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "base/IniFile.h"

OptionsFileCheck CheckOptionsFile(const QString& path) {
  OptionsFileCheck check;
  if (!QFileInfo::exists(path)) {
    check.problem = OptionsFileCheck::Problem::Missing;
    return check;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    check.problem = OptionsFileCheck::Problem::Unreadable;
    check.detail = file.errorString();
    return check;
  }
  const QByteArray bytes = file.readAll();
  if (bytes.contains('\0')) {
    check.problem = OptionsFileCheck::Problem::Binary;
    return check;
  }
  // String lists hold the separator bytes 0xFE and 0xFF, which no UTF-8 text
  // has; the rest of the file must decode.
  QByteArray text = bytes;
  text.replace('\xFE', ' ').replace('\xFF', ' ');
  QStringDecoder decoder(QStringDecoder::Utf8);
  [[maybe_unused]] const QString decoded = decoder.decode(text);
  if (decoder.hasError()) {
    check.problem = OptionsFileCheck::Problem::NotText;
    return check;
  }
  bool blank = true;
  for (const QByteArray& line : bytes.split('\n')) {
    QString name;
    QByteArray value;
    if (ClassifyIniLine(line, &name, &value) == IniLineKind::Section) return check;
    if (!line.trimmed().isEmpty()) blank = false;
  }
  // An empty file is a file of defaults; text without a section is not ours.
  if (!blank) check.problem = OptionsFileCheck::Problem::NoSection;
  return check;
}
