#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

#include "base/QuantityUnits.h"

// Scales a byte count or rate into the largest fitting unit and appends the unit
// name: "12.50 KiB" (long form) or "12.50KiB" / "3.00B" (short form). Base 1000
// selects the names1000 list, any other base the names1024 list.
QString FormatQuantity(long double value, int base, const QuantityUnits& units, bool shortForm,
                       const QLocale& locale = QLocale());

// The display's form: as above, but a plain byte count carries no decimals
// ("512 B", not "512.00 B").
QString FormatDisplayQuantity(long double value, int base, const QuantityUnits& units,
                              bool shortForm, const QLocale& locale = QLocale());

// A transfer rate for the display: the quantity followed by "/s", so a rate
// never reads like a total.
QString FormatDisplayRate(long double bytesPerSecond, int base, const QuantityUnits& units,
                          bool shortForm, const QLocale& locale = QLocale());

// A quantity as a person types it: a number, optionally followed by a unit
// name of either list ("1.5 GiB", "200 kB") and "/s" for a rate; without a
// unit it is bytes. Either decimal separator is taken. Nothing when the text
// is no number, names no unit, or is negative.
std::optional<double> ParseQuantity(const QString& text, const QuantityUnits& units,
                                    const QLocale& locale = QLocale());

// value / maximum x 100, 0 when either is not positive; when `round` is set the
// result is rounded to a multiple of 10^digits (halves to the even neighbour).
double Percentage(long double maximum, long double value, signed char digits, bool round);
