#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

#include "httpserver/HttpSource.h"

// One sample of a family: the suffix after the family's name ("_total",
// "_bucket", ... or none), its labels and its value.
struct MetricSample {
  QString suffix;
  std::vector<std::pair<QString, QString>> labels;
  // Written as a whole number when `whole` (bytes, counts), else shortest.
  long double value = 0;
  bool whole = false;
};

// A metric family: one # HELP and one # TYPE line and its samples. `name` is
// the family's name without the "_total" of a counter's samples.
struct MetricFamily {
  QString name, help;
  QString type;  // "counter", "gauge", "histogram"
  std::vector<MetricSample> samples;
};

// Adds families to the endpoint's output; each part of the program that has
// figures to expose brings one.
using FamilyCollector = std::function<void(HttpSource& source, std::vector<MetricFamily>& out)>;

// The per-link families of the counted links (received/transmitted totals,
// today's and this month's figures, the link's identity).
void CollectLinkFamilies(const std::vector<LinkFigures>& links, std::vector<MetricFamily>& out);
// The program's own families: the last poll, the polls' durations, the build.
void CollectProgramFamilies(const PollStatistics::Snapshot& polls, const QString& version,
                            const QString& dbVersion, std::vector<MetricFamily>& out);

// Today's bytes by application: the `kTopApplications` largest by id, and
// "other" for the rest and what no application accounts for, so that the
// labels stay few and the samples add up to the interfaces' total.
void CollectApplicationFamilies(const AppPeriodTotals& today, std::vector<MetricFamily>& out);
inline constexpr std::size_t kTopApplications = 20;

// The Prometheus text format 0.0.4, or OpenMetrics 1.0 (ending in "# EOF").
QByteArray RenderMetrics(const std::vector<MetricFamily>& families, bool openMetrics);
// A label value with backslash, double quote and line feed escaped.
QString EscapeLabelValue(const QString& value);
// Whether an Accept header asks for OpenMetrics rather than the text format.
bool AcceptsOpenMetrics(const QByteArray& accept);

inline constexpr char kPrometheusTextType[] = "text/plain; version=0.0.4; charset=utf-8";
inline constexpr char kOpenMetricsType[] =
    "application/openmetrics-text; version=1.0.0; charset=utf-8";
