/*
 * Pins the password scrambling byte by byte: each byte except the last moves down by a shift that
 * depends on its position and wraps modulo 256, the last byte stays, and Unscramble undoes it for
 * every byte value. The stored QString form must round-trip any password and fit on one INI line.
 */
#include "update/PasswordScramble.h"

#include <gtest/gtest.h>

#include "support/QStringStream.h"
#include "support/QtPrinters.h"

namespace {

TEST(PasswordScramble, TheKnownExampleBothWays) {
  // 'a' (97) at position 1 has k = 1 and moves down 11 to 86, 'V'; 'b' (98) at position 2 moves
  // down 13 to 85, 'U'; the last byte 'c' stays.
  EXPECT_EQ(Scramble("abc"), QByteArray("VUc"));
  EXPECT_EQ(Unscramble("VUc"), QByteArray("abc"));
}

// Bytes across the wrap of 0..255, and the walk of k through 1..13 and back.
TEST(PasswordScramble, ShiftsWrapModulo256AndTheWalkStartsOver) {
  struct Case {
    const char* what;
    QByteArray plain;
    QByteArray scrambled;
  };
  QByteArray zeros30(30, '\0');
  QByteArray zeros30Scrambled(30, '\0');
  // k = 1..13 over positions 1..26, then 1 again: odd positions move by
  // 12 - k, even ones by k + 12; the last byte stays.
  for (int p = 1; p < 30; ++p) {
    // Positions 1 and 2 share k = 1, 3 and 4 share k = 2, up to 25 and 26 with k = 13; position 27
    // starts at 1 again.
    const int k = ((p - 1) / 2) % 13 + 1;
    const int shift = p % 2 == 1 ? 12 - k : k + 12;
    // Scrambling subtracts the shift, so a zero byte becomes 256 - shift; the loop stops before
    // position 30, leaving the last byte zero.
    zeros30Scrambled[p - 1] = static_cast<char>((256 - shift) & 0xFF);
  }
  const Case cases[] = {
      {"below zero wraps to the top", QByteArray("\x00\x00z", 3), QByteArray("\xF5\xF3z", 3)},
      {"the top wraps below zero",
       QByteArray("\xFF\xFE"
                  "a",
                  3),
       QByteArray("\xF4\xF1"
                  "a",
                  3)},
      {"k = 13 moves odd positions up by one", zeros30, zeros30Scrambled},
      {"one byte stays", QByteArray("\x07", 1), QByteArray("\x07", 1)},
      {"empty", QByteArray(), QByteArray()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Scramble(c.plain).toHex(), c.scrambled.toHex()) << c.what;
    EXPECT_EQ(Unscramble(c.scrambled).toHex(), c.plain.toHex()) << c.what;
  }
  // The walk's start over: position 27 moves like position 1.
  EXPECT_EQ(static_cast<unsigned char>(zeros30Scrambled[26]), 256 - 11);
  EXPECT_EQ(static_cast<unsigned char>(zeros30Scrambled[24]), 1);  // 12 - 13 = -1
}

TEST(PasswordScramble, EveryByteValueRoundTripsAtEveryPosition) {
  QByteArray all;
  for (int i = 0; i < 256; ++i) all.append(static_cast<char>(i));
  // The 28 rotations carry each value over 28 consecutive positions, more than the 26-position
  // cycle of k, so each value meets every odd and even shift.
  for (int shift = 0; shift < 28; ++shift) {
    const QByteArray text = all.mid(shift) + all.left(shift);
    EXPECT_EQ(Unscramble(Scramble(text)), text);
  }
}

TEST(PasswordScramble, StoredTextRoundTripsNonAsciiPasswords) {
  for (const QString& password :
       {QStringLiteral("geheim"), QStringLiteral("Grüße€42"), QString()}) {
    EXPECT_EQ(UnscramblePassword(ScramblePassword(password)), password);
  }
}

// A stored form is refused when it holds a line break or starts or ends with a blank or tab; a
// blank inside is accepted.
TEST(PasswordScramble, StoredFormMustSurviveAnIniLine) {
  struct Case {
    QString stored;
    bool fits;
  };
  const Case cases[] = {
      {QStringLiteral("VUc"), true},
      {QString(), true},
      {QStringLiteral("a\nb"), false},
      {QStringLiteral("a\rb"), false},
      {QStringLiteral(" ab"), false},
      {QStringLiteral("ab\t"), false},
      {QStringLiteral("a b"), true},
      {QString(QChar(0xA0)) + u"b", true},  // written as UTF-8, not trimmed
  };
  for (const Case& c : cases) EXPECT_EQ(StoredPasswordFitsIniLine(c.stored), c.fits) << c.stored;
}

}  // namespace
