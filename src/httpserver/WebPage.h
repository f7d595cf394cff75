#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <vector>

#include "httpserver/HttpSource.h"

class HttpSource;

// The read-only page at "/": today's totals and rates per counted link and
// each link's last 30 days as a bar chart drawn here as inline SVG. It needs
// nothing from anywhere else (no script, font or style sheet) and reloads
// itself every poll interval.
QByteArray WebPageHtml(HttpSource& source);

// The chart of one link: a bar pair (received, sent) per day from `first` on
// for `dayCount` days, days without a row left empty.
QString DayChartSvg(const std::vector<DayFigures>& days, QDate first, int dayCount,
                    const PageSettings& page);
