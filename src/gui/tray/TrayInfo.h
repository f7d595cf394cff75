#pragma once

#include <QIcon>
#include <QLocale>
#include <QString>
#include <QStringList>

#include "traffic/apps/AppTotals.h"

#include "traffic/CacheFile.h"
#include "traffic/FormatQuantity.h"

class QSystemTrayIcon;
class TVerInfo;

// The tray balloon carries at most this many characters of text.
inline constexpr int kShortInfoMaxLength = 255;
// How long the balloon stays (the hint hide pause of 30 s).
inline constexpr int kShortInfoTimeoutMs = 30000;

// The short information text: one line per record with Show_BalloonInfo, in
// record order, "<first shortnamelength characters of the name>\tDL:<received
// today>\tUL:<sent today>\n" with quantities in the short form; today counts
// what is stored and what is not yet. When no record is chosen, every record
// shown in the live grid gets its line, so the tray says something out of the
// box. A line that would take the text past 255 characters ends the text
// without being added.
QString ShortInfoText(const NicVector& v, int base, const QuantityUnits& units,
                      const QLocale& locale = QLocale());

// The balloon's title: the language text "StrShortInfoBalloonTitle" followed
// by " (ProductName FileVersion)".
QString ShortInfoTitle(const QString& titleText, const TVerInfo& verInfo);

// The `count` largest applications of `totals`, one line each: name, then
// received and sent in the short form ("Firefox: 1.20GiB / 80.0MiB"). Empty
// when there are none.
QString TopApplicationsText(const AppPeriodTotals& totals, int count, int base,
                            const QuantityUnits& units, const QLocale& locale = QLocale());

// Tray icon tool tip: the hint, then the short information with its tabs
// turned into blanks (tool tips do not lay out tabs), then the billing period
// lines of the interfaces with a quota.
QString TrayToolTip(const QString& hint, const QString& shortInfo,
                    const QStringList& periodLines = {});

// Shows the balloon with the information icon for the balloon's time.
void ShowShortInfoBalloon(QSystemTrayIcon& icon, const QString& title, const QString& text);

// The program's icon, drawn so that the tray has one even without the image file.
QIcon QuorvelIcon();

// What the tray icon says about the traffic of the interfaces in the short
// info (those marked for it, or all of the live grid's when none is marked).
enum class TrayActivity { Idle, Receiving, Transmitting, Both };
inline constexpr int kTrayActivityCount = 4;
TrayActivity ActivityOf(const NicVector& v);

// The tray icon of a state: the shipped image of the program directory's
// "icons" folder, else the desktop theme's icon of the same meaning, else the
// program's icon.
QIcon ActivityIcon(TrayActivity activity, const QString& programDir);

// A page icon from the desktop theme, else the shipped image "icons/<fallback>".
QIcon ThemedIcon(const QString& themeName, const QString& programDir, const QString& fallback);
