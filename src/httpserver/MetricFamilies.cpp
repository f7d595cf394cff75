/*
 * Builds Prometheus metric families from link figures, poll statistics and per-application totals,
 * and renders them as exposition text. Each Collect function appends families to a shared output
 * vector. RenderMetrics then walks that vector in order, writing one HELP and one TYPE line per
 * family and one line per sample, with escaped help text and label values and numbers formatted by
 * Number. Family names are kept without the counter suffix: AddLinkFamily puts "_total" on counter
 * samples, the plain text format also adds it to the HELP and TYPE lines, and OpenMetrics keeps
 * the bare name and ends with "# EOF".
 */
#include "httpserver/MetricFamilies.h"

#include <QLocale>
#include <cmath>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

MetricFamily Family(const QString& name, const QString& type, const QString& help) {
  // MetricFamily's fields run name, help, type, so the arguments are reordered here; samples start
  // empty.
  return MetricFamily{name, help, type, {}};
}

void AddLinkFamily(std::vector<MetricFamily>& out, const std::vector<LinkFigures>& links,
                   const QString& name, const QString& type, const QString& help,
                   long double LinkFigures::*field) {
  MetricFamily family = Family(name, type, help);
  // A counter family named X yields samples named X_total; gauges get no suffix.
  const QString suffix = type == u"counter"_s ? u"_total"_s : QString();
  for (const LinkFigures& link : links) {
    // An uncounted link gets no sample at all, not a zero, so with no counted link the family has
    // only its HELP and TYPE lines.
    if (!link.counted) continue;
    // The member pointer chooses which figure is read, so one helper serves all eight per-link
    // families; every sample is marked whole.
    family.samples.push_back({suffix, {{u"device"_s, link.name}}, link.*field, true});
  }
  out.push_back(std::move(family));
}

// NaN and infinities get the spellings the exposition formats accept. Whole values are floored and
// printed with no fraction or exponent. Other values are printed in the shortest decimal that
// reads back as the same double.
QByteArray Number(const MetricSample& sample) {
  const long double v = sample.value;
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  if (sample.whole) {
    char text[64];
    // Flooring first makes 1234.9 print as 1234 rather than round to 1235, and %.0Lf keeps large
    // byte counts out of exponent notation.
    std::snprintf(text, sizeof text, "%.0Lf", std::floor(v));
    return QByteArray(text);
  }
  // Non-whole values such as seconds are narrowed to double, so 0.1 prints as 0.1 rather than a
  // long expansion.
  return QByteArray::number(static_cast<double>(v), 'g', QLocale::FloatingPointShortest);
}

// HELP text escaping: backslash and line feed.
QString EscapeHelp(const QString& help) {
  QString text = help;
  // Backslashes are doubled before line feeds become \n, so the backslash that escape adds is not
  // doubled again.
  text.replace(u'\\', u"\\\\"_s);
  text.replace(u'\n', u"\\n"_s);
  return text;
}

}  // namespace

void CollectLinkFamilies(const std::vector<LinkFigures>& links, std::vector<MetricFamily>& out) {
  AddLinkFamily(out, links, u"quorvel_network_receive_bytes"_s, u"counter"_s,
                u"Bytes received by the link: every stored day plus what is not yet stored."_s,
                &LinkFigures::totalReceived);
  AddLinkFamily(out, links, u"quorvel_network_transmit_bytes"_s, u"counter"_s,
                u"Bytes sent by the link: every stored day plus what is not yet stored."_s,
                &LinkFigures::totalSent);
  AddLinkFamily(out, links, u"quorvel_network_day_receive_bytes"_s, u"gauge"_s,
                u"Bytes received by the link today."_s, &LinkFigures::todayReceived);
  AddLinkFamily(out, links, u"quorvel_network_day_transmit_bytes"_s, u"gauge"_s,
                u"Bytes sent by the link today."_s, &LinkFigures::todaySent);
  AddLinkFamily(out, links, u"quorvel_network_month_receive_bytes"_s, u"gauge"_s,
                u"Bytes received by the link this calendar month."_s, &LinkFigures::monthReceived);
  AddLinkFamily(out, links, u"quorvel_network_month_transmit_bytes"_s, u"gauge"_s,
                u"Bytes sent by the link this calendar month."_s, &LinkFigures::monthSent);

  // Period figures are written for every counted link, whether or not it has a quota.
  AddLinkFamily(out, links, u"quorvel_network_period_receive_bytes"_s, u"gauge"_s,
                u"Bytes received by the link in its current billing period."_s,
                &LinkFigures::periodReceived);
  AddLinkFamily(out, links, u"quorvel_network_period_transmit_bytes"_s, u"gauge"_s,
                u"Bytes sent by the link in its current billing period."_s,
                &LinkFigures::periodSent);

  // Only links with a quota have these.
  MetricFamily quota = Family(u"quorvel_network_quota_bytes"_s, u"gauge"_s,
                              u"The link's quota for one billing period."_s);
  MetricFamily used = Family(u"quorvel_network_quota_used_bytes"_s, u"gauge"_s,
                             u"What the link's quota counts of its current billing period."_s);
  MetricFamily estimate =
      Family(u"quorvel_network_period_estimate_bytes"_s, u"gauge"_s,
             u"What the link's quota will count by the end of the billing period at the pace "
             u"so far (none on the period's first day)."_s);
  // A link needs a positive quota to appear in the three quota families, but the families are
  // always appended, even when empty.
  for (const LinkFigures& link : links) {
    if (!link.counted || link.quota <= 0) continue;
    const std::vector<std::pair<QString, QString>> device{{u"device"_s, link.name}};
    quota.samples.push_back({QString(), device, link.quota, true});
    used.samples.push_back({QString(), device, link.quotaUsed, true});
    // The estimate is optional; when present it is floored to whole bytes, and when absent the
    // link simply has no estimate sample.
    if (link.periodEstimate)
      estimate.samples.push_back({QString(), device, std::floor(*link.periodEstimate), true});
  }
  out.push_back(std::move(quota));
  out.push_back(std::move(used));
  out.push_back(std::move(estimate));

  MetricFamily info = Family(u"quorvel_network_info"_s, u"gauge"_s,
                             u"The link's hardware address, kind and traffic table."_s);
  for (const LinkFigures& link : links) {
    if (!link.counted) continue;
    // Identity goes in labels on a constant value of 1, so other series can be matched to it by
    // the device label.
    info.samples.push_back({QString(),
                            {{u"device"_s, link.name},
                             {u"mac"_s, link.mac},
                             {u"kind"_s, link.kind},
                             {u"table"_s, link.table}},
                            1,
                            true});
  }
  out.push_back(std::move(info));
}

// All figures come from one Snapshot, so the buckets, sum and count describe the same set of
// polls.
void CollectProgramFamilies(const PollStatistics::Snapshot& polls, const QString& version,
                            const QString& dbVersion, std::vector<MetricFamily>& out) {
  MetricFamily last =
      Family(u"quorvel_last_poll_timestamp_seconds"_s, u"gauge"_s,
             u"When the interfaces were last polled, in seconds since the epoch."_s);
  // Not whole, because seconds since the epoch keep their fraction; the value is 0 before the
  // first poll.
  last.samples.push_back({QString(), {}, polls.lastPollSeconds, false});
  out.push_back(std::move(last));

  MetricFamily duration = Family(u"quorvel_poll_duration_seconds"_s, u"histogram"_s,
                                 u"How long one poll of the interfaces took."_s);
  // One bucket per bound of kBounds, labelled le with the bound in shortest form, e.g. 0.0025; the
  // snapshot's counts are already cumulative.
  for (std::size_t i = 0; i < PollStatistics::kBounds.size(); ++i) {
    duration.samples.push_back({u"_bucket"_s,
                                {{u"le"_s, QString::number(PollStatistics::kBounds[i], 'f',
                                                           QLocale::FloatingPointShortest)}},
                                static_cast<long double>(polls.buckets[i]),
                                true});
  }
  // The +Inf bucket holds every poll, so it equals _count.
  duration.samples.push_back(
      {u"_bucket"_s, {{u"le"_s, u"+Inf"_s}}, static_cast<long double>(polls.count), true});
  // The sum is fractional seconds, so it is written in shortest form rather than as a whole
  // number.
  duration.samples.push_back({u"_sum"_s, {}, polls.sumSeconds, false});
  duration.samples.push_back({u"_count"_s, {}, static_cast<long double>(polls.count), true});
  out.push_back(std::move(duration));

  MetricFamily build = Family(u"quorvel_build_info"_s, u"gauge"_s,
                              u"The program's version and its database's version."_s);
  // Versions go in labels on a constant value of 1.
  build.samples.push_back(
      {QString(), {{u"version"_s, version}, {u"db_version"_s, dbVersion}}, 1, true});
  out.push_back(std::move(build));
}

void CollectApplicationFamilies(const AppPeriodTotals& today, std::vector<MetricFamily>& out) {
  MetricFamily received =
      Family(u"quorvel_application_day_receive_bytes"_s, u"gauge"_s,
             u"Bytes received today by the application (the largest by id; \"other\": the rest "
             u"and traffic of no application seen)."_s);
  MetricFamily sent =
      Family(u"quorvel_application_day_transmit_bytes"_s, u"gauge"_s,
             u"Bytes sent today by the application (the largest by id; \"other\": the rest and "
             u"traffic of no application seen)."_s);
  // The applications come largest first.
  AppAmount rest = today.other;
  // Only indexes below kTopApplications get their own label. With 25 applications, indexes 0 to 19
  // get samples and 20 to 24 are added to rest, which starts from today's unattributed amount. An
  // entry with id "other" among the first slots still uses up its index, so fewer labelled samples
  // can result.
  for (std::size_t i = 0; i < today.apps.size(); ++i) {
    const AppTotal& app = today.apps[i];
    // An application whose id is "other" could not be told from the rest.
    if (i >= kTopApplications || app.app.id == u"other"_s) {
      rest += app.amount;
      continue;
    }
    const std::vector<std::pair<QString, QString>> label{{u"application"_s, app.app.id}};
    received.samples.push_back(
        {QString(), label, static_cast<long double>(app.amount.received), true});
    sent.samples.push_back({QString(), label, static_cast<long double>(app.amount.sent), true});
  }
  // The "other" sample is always written, even when it is zero or there are no applications.
  const std::vector<std::pair<QString, QString>> other{{u"application"_s, u"other"_s}};
  received.samples.push_back({QString(), other, static_cast<long double>(rest.received), true});
  sent.samples.push_back({QString(), other, static_cast<long double>(rest.sent), true});
  out.push_back(std::move(received));
  out.push_back(std::move(sent));
}

QString EscapeLabelValue(const QString& value) {
  QString text;
  text.reserve(value.size());
  // Each character is checked in turn, so a"b\c becomes a\"b\\c; carriage returns and all other
  // characters pass through unchanged.
  for (const QChar c : value) {
    if (c == u'\\') {
      text += u"\\\\"_s;
    } else if (c == u'"') {
      text += u"\\\""_s;
    } else if (c == u'\n') {
      text += u"\\n"_s;
    } else {
      text += c;
    }
  }
  return text;
}

// Families are written in vector order. With no families, the text format yields an empty body and
// OpenMetrics yields only "# EOF".
QByteArray RenderMetrics(const std::vector<MetricFamily>& families, bool openMetrics) {
  QByteArray text;
  for (const MetricFamily& family : families) {
    // The text format names a counter's family by its samples' name.
    const QString named =
        !openMetrics && family.type == u"counter"_s ? family.name + u"_total"_s : family.name;
    text += "# HELP " + named.toUtf8() + ' ' + EscapeHelp(family.help).toUtf8() + '\n';
    text += "# TYPE " + named.toUtf8() + ' ' + family.type.toUtf8() + '\n';
    for (const MetricSample& sample : family.samples) {
      // Sample names use the bare family name plus the suffix, so a counter sample reads X_total
      // in both formats.
      text += (family.name + sample.suffix).toUtf8();
      // Samples without labels, such as the histogram's _sum and _count, get no braces.
      if (!sample.labels.empty()) {
        text += '{';
        bool first = true;
        for (const auto& [label, value] : sample.labels) {
          if (!first) text += ',';
          first = false;
          // Label names are written as they are; only the values are escaped.
          text += label.toUtf8() + "=\"" + EscapeLabelValue(value).toUtf8() + '"';
        }
        text += '}';
      }
      text += ' ' + Number(sample) + '\n';
    }
  }
  if (openMetrics) text += "# EOF\n";
  return text;
}

bool AcceptsOpenMetrics(const QByteArray& accept) {
  // A case-insensitive substring test: any Accept header that names the OpenMetrics type selects
  // it, whatever q-values or other types it also lists.
  return accept.toLower().contains("application/openmetrics-text");
}
