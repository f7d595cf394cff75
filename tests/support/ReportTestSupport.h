#pragma once
// Report documents checked the way a reader's program would: XHTML against
// the XHTML 1.1 DTD (the local copy found through the XML catalog, never the
// network), XML for well-formedness.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include "reports/ReportInput.h"
#include "support/QtPrinters.h"

namespace report_test {

// xmllint's complaints about the document, empty when it passes.
inline QString Xmllint(const QByteArray& document, bool validate) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("report.xml"));
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return QStringLiteral("cannot write ") + path;
  f.write(document);
  f.close();
  QProcess p;
  QStringList args{QStringLiteral("--noout"), QStringLiteral("--nonet")};
  if (validate) args << QStringLiteral("--valid");
  p.start(QStringLiteral("xmllint"), args << path);
  if (!p.waitForFinished(60000)) return QStringLiteral("xmllint did not run");
  const QString out = QString::fromUtf8(p.readAllStandardError());
  if (p.exitCode() != 0) return out.isEmpty() ? QStringLiteral("xmllint failed") : out;
  return {};
}

inline QString XhtmlProblems(const QString& document) { return Xmllint(document.toUtf8(), true); }
inline QString XmlProblems(const QString& document) { return Xmllint(document.toUtf8(), false); }

// Unit names as the language files give them.
inline QuantityUnits Units() {
  const auto list = [](const char* names) {
    return QString::fromLatin1(names).split(QLatin1Char(' '));
  };
  return {list("B kB MB GB TB PB EB ZB YB"), list("B KiB MiB GiB TiB PiB EiB ZiB YiB")};
}

}  // namespace report_test
