/*
 * Turns version texts into four 32-bit numbers, compares two such versions, and fills TVerInfo
 * from build-time macros. ParseVersion first splits the text into at most four views, then
 * ItemValue converts each one. ReadVersionInfo passes FileVersion through ParseVersion, so Version
 * is all zero when that text has fewer than four items. MainWindowTitle only joins fields, so it
 * gives a bare " ()" until ReadVersionInfo has run.
 */
#include "base/TVerInfo.h"

#include <limits>

#include "base/VersionData.h"

namespace {

bool IsSeparator(QChar c) { return c == u'.' || c.isSpace(); }

// Strictly decimal: no sign, no blanks, no hexadecimal; values beyond 32 bits give 0.
quint32 ItemValue(QStringView item) {
  if (item.isEmpty()) return 0;
  quint64 value = 0;
  for (const QChar c : item) {
    // Any non-digit, including a sign, makes the whole item 0: "1a" and "-1" both give 0, while
    // "007" gives 7.
    if (c < u'0' || c > u'9') return 0;
    value = value * 10 + static_cast<quint64>(c.unicode() - u'0');
    // The sum is kept in 64 bits, so one more digit cannot wrap before this test: "4294967296"
    // reaches 4294967296, which is above the 32-bit maximum and gives 0.
    if (value > std::numeric_limits<quint32>::max()) return 0;
  }
  return static_cast<quint32>(value);
}

}  // namespace

std::optional<VersionNumbers> ParseVersion(const QString& text) {
  // Runs of white space count as one separator, so "3.0.1.608\r\n" and
  // "3 0 1 608" have four items; two dots in a row enclose an empty item.
  QList<QStringView> items;
  const QStringView view(text);
  qsizetype pos = 0;
  const auto skipBlanks = [&] {
    while (pos < view.size() && view[pos].isSpace()) ++pos;
  };
  skipBlanks();
  // Only the first four items are kept; "1.2.3.4.5" gives 1, 2, 3, 4 and the rest of the text is
  // never scanned.
  while (pos < view.size() && items.size() < 4) {
    const qsizetype start = pos;
    while (pos < view.size() && !IsSeparator(view[pos])) ++pos;
    // The item is empty when a dot follows at once: "1..2.3" gives "1", "", "2", "3", which read
    // as 1, 0, 2, 3.
    items.append(view.mid(start, pos - start));
    skipBlanks();
    if (pos < view.size() && view[pos] == u'.') {
      ++pos;
      // A trailing dot stands for a final empty item.
      if (pos == view.size()) items.append(QStringView());
      // Blanks around a dot are skipped, so "1 . 2" has two items, not three.
      skipBlanks();
    }
  }
  // An empty or all-blank text has no items and also gives nullopt.
  if (items.size() < 4) return std::nullopt;
  VersionNumbers numbers{};
  for (int i = 0; i < 4; ++i) numbers[static_cast<std::size_t>(i)] = ItemValue(items[i]);
  return numbers;
}

// Returns 2 or 1 rather than a signed difference: (3,0,1,608) against (3,0,2,0) gives 2 at the
// third component.
int CompareVersions(const VersionNumbers& a, const VersionNumbers& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] < b[i]) return 2;
    if (a[i] > b[i]) return 1;
  }
  return 0;
}

bool TVerInfo::ReadVersionInfo() {
  CompanyName = QString::fromUtf8(QUORVEL_COMPANY_NAME);
  FileDescription = QString::fromUtf8(QUORVEL_FILE_DESCRIPTION);
  FileVersion = QString::fromUtf8(QUORVEL_FILE_VERSION);
  InternalName = QString::fromUtf8(QUORVEL_INTERNAL_NAME);
  LegalCopyright = QString::fromUtf8(QUORVEL_LEGAL_COPYRIGHT);
  LegalTrademarks = QString::fromUtf8(QUORVEL_LEGAL_TRADEMARKS);
  OriginalFilename = QString::fromUtf8(QUORVEL_ORIGINAL_FILENAME);
  ProductName = QString::fromUtf8(QUORVEL_PRODUCT_NAME);
  ProductVersion = QString::fromUtf8(QUORVEL_PRODUCT_VERSION);
  Comments = QString::fromUtf8(QUORVEL_COMMENTS);
  SpecialBuild = QString::fromUtf8(QUORVEL_SPECIAL_BUILD);
  Version = ParseVersion(FileVersion).value_or(VersionNumbers{});
  // Cannot fail, so it is always true.
  return true;
}

QString TVerInfo::MainWindowTitle() const {
  QString title = ProductName + u" (" + FileVersion + u')';
  if (!Comments.isEmpty()) title += u' ' + Comments;
  if (!SpecialBuild.isEmpty()) title += u' ' + SpecialBuild;
  return title;
}
