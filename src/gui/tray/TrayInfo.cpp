/*
 * Builds the tray's texts and icons from the interface records. ForShortInfoRecords picks the
 * records that count, and ShortInfoText and ActivityOf walk them with a callback whose false
 * return ends the walk early. ActivityIcon prefers an icon file shipped under the program's icons
 * folder and falls back to a theme icon, and then to the icon QuorvelIcon draws. The tool tip
 * joins a hint, the short info text with its tabs turned to spaces, and any period lines.
 */
#include "gui/tray/TrayInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <algorithm>

#include "base/TVerInfo.h"

using namespace Qt::StringLiterals;

namespace {

// The records the short info and the tray's activity speak of.
template <typename Visit>
void ForShortInfoRecords(const NicVector& v, Visit visit) {
  // A single record with Show_BalloonInfo switches the filter for every record, so the unchosen
  // records drop out even if they show live data.
  const bool anyChosen = std::any_of(
      v.begin(), v.end(), [](const auto& nic) { return nic && nic->Prefs().Show_BalloonInfo; });
  for (const auto& nic : v) {
    // Without a choice, the live grid's rows (an unused dial-up record has none).
    if (nic && (anyChosen ? nic->Prefs().Show_BalloonInfo
                          : nic->Prefs().ShowLivedata && ShowsAsLink(*nic))) {
      // A false return from visit ends the loop, so later records are not visited.
      if (!visit(*nic)) return;
    }
  }
}

}  // namespace

QString ShortInfoText(const NicVector& v, int base, const QuantityUnits& units,
                      const QLocale& locale) {
  QString text;
  ForShortInfoRecords(v, [&](TNic& n) {
    TNic* nic = &n;
    const TNic::DayBytes today = nic->GetTodayShown();
    const QString line =
        nic->GetName().left(static_cast<qsizetype>(nic->Prefs().shortnamelength)) + u"\tDL:"_s +
        FormatDisplayQuantity(today.received, base, units, true, locale) + u"\tUL:"_s +
        FormatDisplayQuantity(today.sent, base, units, true, locale) + u'\n';
    // The first line that would pass kShortInfoMaxLength ends the text, and no later, shorter line
    // is tried. For example, with a limit of 100 and 90 characters already written, a 20-character
    // line stops the walk.
    if (text.size() + line.size() > kShortInfoMaxLength) return false;
    text += line;
    return true;
  });
  return text;
}

TrayActivity ActivityOf(const NicVector& v) {
  bool receiving = false, transmitting = false;
  ForShortInfoRecords(v, [&](const TNic& nic) {
    receiving = receiving || nic.GetRate_Received() > 0;
    transmitting = transmitting || nic.GetRate_Send() > 0;
    // Once both flags are true, no further record can change the result, so the walk stops.
    return !(receiving && transmitting);
  });
  if (receiving && transmitting) return TrayActivity::Both;
  if (receiving) return TrayActivity::Receiving;
  return transmitting ? TrayActivity::Transmitting : TrayActivity::Idle;
}

QIcon ActivityIcon(TrayActivity activity, const QString& programDir) {
  // The freedesktop names network applets use for the same four states.
  static const char* const kNames[kTrayActivityCount] = {
      "network-idle", "network-receive", "network-transmit", "network-transmit-receive"};
  static const char* const kFiles[kTrayActivityCount] = {
      "tray-idle.png", "tray-receive.png", "tray-transmit.png", "tray-transmit-receive.png"};
  // The activity's enum value indexes both tables, so their order must follow TrayActivity's.
  const int i = static_cast<int>(activity);
  const QString file = QDir(programDir).filePath(u"icons/"_s + QLatin1StringView(kFiles[i]));
  if (QFileInfo::exists(file)) {
    const QIcon shipped(file);
    if (!shipped.isNull()) return shipped;
  }
  // A theme without this name yields the drawn program icon.
  return QIcon::fromTheme(QLatin1StringView(kNames[i]), QuorvelIcon());
}

QIcon ThemedIcon(const QString& themeName, const QString& programDir, const QString& fallback) {
  // The theme is tried first here, and the file only after it. An empty QIcon comes back when
  // neither exists.
  if (QIcon::hasThemeIcon(themeName)) return QIcon::fromTheme(themeName);
  const QString file = QDir(programDir).filePath(u"icons/"_s + fallback);
  return QFileInfo::exists(file) ? QIcon(file) : QIcon();
}

QString ShortInfoTitle(const QString& titleText, const TVerInfo& verInfo) {
  return titleText + u" ("_s + verInfo.ProductName + u' ' + verInfo.FileVersion + u')';
}

QString TrayToolTip(const QString& hint, const QString& shortInfo, const QStringList& periodLines) {
  // Trimming drops the trailing newline that every ShortInfoText line ends with.
  QString info = shortInfo.trimmed();
  info.replace(u'\t', u' ');
  QString tip = info.isEmpty() ? hint : hint + u'\n' + info;
  for (const QString& line : periodLines) tip += u'\n' + line;
  return tip;
}

void ShowShortInfoBalloon(QSystemTrayIcon& icon, const QString& title, const QString& text) {
  icon.showMessage(title, text, QSystemTrayIcon::Information, kShortInfoTimeoutMs);
}

QIcon QuorvelIcon() {
  QIcon icon;
  // One pixmap per size, so the icon can offer a drawing close to each requested size.
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawing is laid out on a 64-unit square, so a 16-pixel icon uses a scale of 0.25.
    p.scale(size / 64.0, size / 64.0);
    // Dark rounded tile with a download (blue) and an upload (red) rate curve.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1e, 0x2a, 0x3a));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    QPainterPath down;
    down.moveTo(8, 48);
    down.cubicTo(18, 46, 20, 20, 30, 22);
    down.cubicTo(40, 24, 42, 40, 56, 14);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x4f, 0xa3, 0xff), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(down);
    QPainterPath up;
    up.moveTo(8, 54);
    up.cubicTo(20, 54, 26, 40, 34, 44);
    up.cubicTo(42, 48, 46, 36, 56, 34);
    p.setPen(QPen(QColor(0xff, 0x6b, 0x5b), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(up);
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

QString TopApplicationsText(const AppPeriodTotals& totals, int count, int base,
                            const QuantityUnits& units, const QLocale& locale) {
  QStringList lines;
  for (const AppTotal& t : totals.apps) {
    // Only the first count entries of totals.apps are used, in their given order. A count of 0 or
    // less gives an empty string.
    if (lines.size() >= count) break;
    // An application without a name is listed by its id.
    lines << (t.app.name.isEmpty() ? t.app.id : t.app.name) + u": "_s +
                 FormatQuantity(t.amount.received, base, units, true, locale) + u" / "_s +
                 FormatQuantity(t.amount.sent, base, units, true, locale);
  }
  return lines.join(u'\n');
}
