/*
 * Renders the self-refreshing HTML status page. It shows a table of today's bytes and rates for
 * each counted, shown link, then an inline SVG bar chart of the last 30 days for each such link.
 * WebPageHtml reads the page settings, links and today from the HttpSource once, then calls Days
 * for each charted link. DayChartSvg puts each day into a fixed slot counted from `first` and
 * scales the bars to the highest value. Settings text and link names are escaped before they enter
 * the markup.
 */
#include "httpserver/WebPage.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

#include "traffic/FormatQuantity.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Sets both the chart's first date and its slot count; the default title text "Last 30 days" is
// separate and does not follow this value.
constexpr int kChartDays = 30;
// The chart's own coordinates; the browser scales it to the page's width.
constexpr int kWidth = 480, kHeight = 170, kLeft = 2, kBottom = 18, kTop = 18;
constexpr char16_t kReceivedColour[] = u"#2f7ed8";
constexpr char16_t kSentColour[] = u"#e4572e";

// Inlined into each page, so no second request is needed; the grid wraps the charts, and narrow
// screens get tighter cells.
constexpr char kStyle[] = R"(
body{font-family:sans-serif;margin:0;padding:1em;background:#fafafa;color:#222}
h1{font-size:1.3em;margin:0 0 .2em}
p.when{margin:0 0 1em;color:#555}
.wrap{overflow-x:auto}
table{border-collapse:collapse;width:100%;background:#fff}
th,td{padding:.35em .6em;border-bottom:1px solid #ddd;text-align:right;white-space:nowrap}
th:first-child,td:first-child{text-align:left}
section{background:#fff;margin:0;padding:.6em;border:1px solid #ddd}
h2{font-size:1.05em;margin:0 0 .4em}
svg{width:100%;height:auto;display:block}
.charts{display:grid;grid-template-columns:repeat(auto-fill,minmax(min(100%,420px),1fr));gap:1em;margin-top:1em}
.key span{display:inline-block;margin-right:1em}
.key i{display:inline-block;width:.8em;height:.8em;margin-right:.3em;vertical-align:middle}
@media (max-width:500px){body{padding:.5em}th,td{white-space:normal;padding:.3em .2em;font-size:.85em}}
)";

QString Escape(const QString& text) { return text.toHtmlEscaped(); }

// Units and base come from the page settings; the result is escaped for HTML.
QString Quantity(long double bytes, const PageSettings& page) {
  return Escape(FormatDisplayQuantity(bytes, page.conversionBase, page.units, false));
}

QString Rate(double bytesPerSecond, const PageSettings& page) {
  return Escape(FormatDisplayRate(bytesPerSecond, page.conversionBase, page.units, false));
}

}  // namespace

QString DayChartSvg(const std::vector<DayFigures>& days, QDate first, int dayCount,
                    const PageSettings& page) {
  // At least one slot, so a dayCount of zero or below still gives one slot and the width division
  // never divides by zero.
  std::vector<DayFigures> slots(static_cast<std::size_t>(std::max(dayCount, 1)));
  long double highest = 0;
  for (const DayFigures& day : days) {
    const qint64 at = first.daysTo(day.day);
    // Days outside the window are skipped and do not affect the scale.
    if (at < 0 || at >= static_cast<qint64>(slots.size())) continue;
    slots[static_cast<std::size_t>(at)] = day;
    highest = std::max({highest, day.received, day.sent});
  }
  // With 30 slots, each is 478/30 ≈ 15.9 wide and each bar about 6.4, so the pair fills 80% of the
  // slot, starting 10% in.
  const double slot = static_cast<double>(kWidth - kLeft) / static_cast<double>(slots.size());
  const double bar = std::max(1.0, slot * 0.4);
  // 170 − 18 − 18 = 134 units of height for the tallest bar.
  const double plot = kHeight - kBottom - kTop;
  QString svg =
      u"<svg viewBox=\"0 0 %1 %2\" role=\"img\" aria-label=\"%3\">"_s.arg(kWidth).arg(kHeight).arg(
          Escape(page.Text(u"ChartTitle"_s, u"Last 30 days"_s)));
  svg += u"<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#999\"/>"_s.arg(kLeft)
             .arg(kHeight - kBottom)
             .arg(kWidth);
  const auto height = [&](long double value) {
    // When every value is zero, all bars have zero height instead of dividing by zero.
    return highest > 0 ? static_cast<double>(value / highest) * plot : 0.0;
  };
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const QDate day = first.addDays(static_cast<qint64>(i));
    const double x = kLeft + slot * static_cast<double>(i) + slot * 0.1;
    const DayFigures& figures = slots[i];
    const QString title = day.toString(Qt::ISODate) + u": "_s + Quantity(figures.received, page) +
                          u" / "_s + Quantity(figures.sent, page);
    svg += u"<g><title>%1</title>"_s.arg(title);
    const double hr = height(figures.received), hs = height(figures.sent);
    // y is the baseline at 152 minus the bar's height, so bars grow upward from the axis line.
    svg += u"<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\"/>"_s.arg(x, 0, 'f', 1)
               .arg(kHeight - kBottom - hr, 0, 'f', 1)
               .arg(bar, 0, 'f', 1)
               .arg(hr, 0, 'f', 1)
               .arg(QString::fromUtf16(kReceivedColour));
    svg += u"<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\"/></g>"_s
               .arg(x + bar, 0, 'f', 1)
               .arg(kHeight - kBottom - hs, 0, 'f', 1)
               .arg(bar, 0, 'f', 1)
               .arg(hs, 0, 'f', 1)
               .arg(QString::fromUtf16(kSentColour));
    // Every fifth day is named below its bars.
    if (i % 5 == 0) {
      svg += u"<text x=\"%1\" y=\"%2\" font-size=\"12\" fill=\"#555\">%3</text>"_s.arg(x, 0, 'f', 1)
                 .arg(kHeight - 4)
                 .arg(day.toString(u"dd.MM"_s));
    }
  }
  // The highest value is printed at the top right as the chart's only scale mark.
  svg += u"<text x=\"%1\" y=\"13\" font-size=\"12\" fill=\"#555\" text-anchor=\"end\">%2</text>"_s
             .arg(kWidth - 2)
             .arg(Quantity(highest, page));
  svg += u"</svg>"_s;
  return svg;
}

QByteArray WebPageHtml(HttpSource& source) {
  const PageSettings page = source.Page();
  const std::vector<LinkFigures> links = source.Links();
  const QDate today = source.Today();
  const QString received = Escape(page.Text(u"Received"_s, u"Received"_s));
  const QString sent = Escape(page.Text(u"Sent"_s, u"Sent"_s));

  QString html = u"<!DOCTYPE html>\n<html lang=\""_s + Escape(page.languageCode) + u"\"><head>"_s;
  html += u"<meta charset=\"utf-8\">"_s;
  html += u"<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"_s;
  // The refresh interval is at least 1 second, even if the setting is zero or negative.
  html += u"<meta http-equiv=\"refresh\" content=\"%1\">"_s.arg(std::max(1, page.refreshSeconds));
  html += u"<title>"_s + Escape(page.Text(u"Title"_s, u"Quorvel"_s)) + u"</title>"_s;
  html += u"<style>"_s + QString::fromLatin1(kStyle) + u"</style></head><body>"_s;
  html += u"<h1>"_s + Escape(page.Text(u"Title"_s, u"Quorvel"_s)) + u"</h1>"_s;
  html += u"<p class=\"when\">"_s + Escape(page.Text(u"Today"_s, u"Today"_s)) + u": "_s +
          today.toString(Qt::ISODate) + u"</p>"_s;

  html += u"<div class=\"wrap\"><table><thead><tr><th>"_s +
          Escape(page.Text(u"Interface"_s, u"Interface"_s)) + u"</th><th>"_s + received +
          u"</th><th>"_s + sent + u"</th><th>"_s +
          Escape(page.Text(u"RateReceived"_s, u"Rate received"_s)) + u"</th><th>"_s +
          Escape(page.Text(u"RateSent"_s, u"Rate sent"_s)) + u"</th></tr></thead><tbody>"_s;
  int counted = 0;
  for (const LinkFigures& link : links) {
    if (!link.counted || !link.shown) continue;
    ++counted;
    html += u"<tr><td>"_s + Escape(link.name) + u"</td><td>"_s +
            Quantity(link.todayReceived, page) + u"</td><td>"_s + Quantity(link.todaySent, page) +
            u"</td><td>"_s + Rate(link.rateReceived, page) + u"</td><td>"_s +
            Rate(link.rateSent, page) + u"</td></tr>"_s;
  }
  // With no rows shown, a single row spanning all five columns says so.
  if (counted == 0) {
    html += u"<tr><td colspan=\"5\">"_s +
            Escape(page.Text(u"NoInterfaces"_s, u"No interface is counted."_s)) + u"</td></tr>"_s;
  }
  html += u"</tbody></table></div>"_s;

  // today − 29, so the window holds 30 days including today.
  const QDate first = today.addDays(1 - kChartDays);
  html += u"<div class=\"charts\">"_s;
  for (const LinkFigures& link : links) {
    if (!link.counted || !link.shown) continue;
    const auto days = source.Days(link.name, first, today);
    html += u"<section><h2>"_s + Escape(link.name) + u" &ndash; "_s +
            Escape(page.Text(u"ChartTitle"_s, u"Last 30 days"_s)) + u"</h2>"_s;
    // Days returns nullopt if the link vanished between Links and Days; the chart is then drawn
    // empty.
    html += DayChartSvg(days ? *days : std::vector<DayFigures>{}, first, kChartDays, page);
    html +=
        u"<div class=\"key\"><span><i style=\"background:%1\"></i>%2</span>"
        u"<span><i style=\"background:%3\"></i>%4</span></div></section>"_s.arg(
            QString::fromUtf16(kReceivedColour), received, QString::fromUtf16(kSentColour), sent);
  }
  html += u"</div></body></html>\n"_s;
  // Encoded as UTF-8 to match the meta charset.
  return html.toUtf8();
}
