/*
 * Runs one update check. It returns early when the last check fell on today; otherwise it fetches
 * the version file and maps the fetch status, or the comparison of the two versions, into an
 * UpdateCheckOutcome that the caller applies.
 */
#include "update/CheckForUpdates.h"

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

QString LogLine(const QString& message) {
  return u"Exception in function 'Verinfo->TVerInfo::CheckForUpdates(58) - Error, while trying "
         u"to read version-file)| Message: "_s +
         message;
}

}  // namespace

UpdateCheckOutcome CheckForUpdates(const UpdateCheckInput& input) {
  UpdateCheckOutcome out;
  // floor drops the time of day: a last check at 45000.75 and today at 45000.0 fall on the same
  // day, giving result 4.
  if (std::floor(input.lastUpdate) == std::floor(input.today)) {
    out.result = 4;
    return out;
  }
  FetchOptions options = input.fetch;
  options.maxBytes = kMaxSmallFileBytes;
  const FetchResult fetched =
      Fetch(QUrl(input.versionUrl), options, nullptr, input.progress, input.cancel);
  if (!fetched.ok) {
    if (fetched.status >= 300 && fetched.status <= 399) {
      out.switchOff = true;
      out.lastUpdate = input.today;
    } else if (fetched.status >= 400 && fetched.status <= 505) {
      // Dates the last check 29 days before today rather than today: 45000 becomes 44971.
      out.lastUpdate = input.today - 29;
    }
    out.logMessage = LogLine(fetched.error);
    return out;
  }
  out.serverText = QString::fromUtf8(fetched.body);
  // Any fetched file counts as today's check, even one that then fails to parse and leaves result
  // 0.
  out.lastUpdate = input.today;
  const std::optional<VersionNumbers> server = ParseVersion(out.serverText);
  if (!server) {
    out.logMessage = LogLine(u"The version file holds no version of four numbers: \""_s +
                             out.serverText.left(100).simplified() + u'"');
    return out;
  }
  switch (CompareVersions(input.ownVersion, *server)) {
    case 0:
      out.result = 2;
      break;
    case 1:
      out.result = 1;
      break;
    default:
      out.result = 3;
      break;
  }
  return out;
}
