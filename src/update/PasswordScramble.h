#pragma once

#include <QByteArray>
#include <QString>

// The stored form of the proxy password. Every byte but the last is shifted by
// an amount that walks through a fixed sequence; Unscramble undoes Scramble.
// Arithmetic is modulo 256, so every byte value round-trips.
QByteArray Scramble(const QByteArray& plain);
QByteArray Unscramble(const QByteArray& scrambled);

// The options file keeps the scrambled bytes as text with one character per
// byte (Latin-1); the password itself is UTF-8.
QString ScramblePassword(const QString& password);
QString UnscramblePassword(const QString& stored);

// Whether the stored form survives a line of the options file unchanged: no
// line breaks or NUL, and no blanks at either end (the reader trims them).
bool StoredPasswordFitsIniLine(const QString& stored);
