#include "update/PasswordScramble.h"

namespace {

// Walks positions 1 .. length-1 (the last byte stays as it is): odd positions
// move by 12 - k, even ones by k + 12, and k runs 1..13 and starts over after
// each even position. `sign` is -1 to scramble and +1 to unscramble.
QByteArray Walk(QByteArray text, int sign) {
  int k = 1;
  for (qsizetype p = 1; p < text.size(); ++p) {
    const int shift = p % 2 == 1 ? 12 - k : k + 12;
    const int byte = static_cast<unsigned char>(text[p - 1]);
    text[p - 1] = static_cast<char>(static_cast<unsigned char>((byte + sign * shift) & 0xFF));
    if (p % 2 == 0) k = k <= 12 ? k + 1 : 1;
  }
  return text;
}

}  // namespace

QByteArray Scramble(const QByteArray& plain) { return Walk(plain, -1); }

QByteArray Unscramble(const QByteArray& scrambled) { return Walk(scrambled, +1); }

QString ScramblePassword(const QString& password) {
  return QString::fromLatin1(Scramble(password.toUtf8()));
}

QString UnscramblePassword(const QString& stored) {
  return QString::fromUtf8(Unscramble(stored.toLatin1()));
}

bool StoredPasswordFitsIniLine(const QString& stored) {
  for (const QChar c : stored) {
    if (c == u'\n' || c == u'\r' || c == u'\0') return false;
  }
  // The reader trims ASCII blanks only (the text is UTF-8 there).
  const auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f'; };
  return stored.isEmpty() || (!blank(stored.front()) && !blank(stored.back()));
}
