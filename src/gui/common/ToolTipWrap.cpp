/*
 * Wraps plain tool tips by turning them into rich text. A filter on the application catches each
 * tool-tip event and shows the wrapped text itself, so the widget's own tool tip stays unchanged.
 * The filter's object name marks it as installed.
 */
#include "gui/common/ToolTipWrap.h"

#include <QApplication>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

class ToolTipWrapper final : public QObject {
 public:
  explicit ToolTipWrapper(QObject* parent) : QObject(parent) {
    setObjectName(u"quorvel_tooltip_wrapper"_s);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    const QString tip = widget->toolTip();
    // Tips laid out in lines already (the tray's short info) keep their lines.
    if (tip.isEmpty() || tip.contains(u'\n') || Qt::mightBeRichText(tip)) return false;
    const auto* help = static_cast<QHelpEvent*>(event);
    QToolTip::showText(help->globalPos(), WrappedToolTip(tip), widget, QRect(),
                       widget->toolTipDuration());
    // Consuming the event keeps the widget's default handling from showing the unwrapped tip as
    // well.
    return true;
  }
};

}  // namespace

QString WrappedToolTip(const QString& tip) {
  if (tip.isEmpty() || Qt::mightBeRichText(tip)) return tip;
  QString html = tip.toHtmlEscaped();
  // Escaping first keeps characters literal: for example "a < b" becomes "<p>a &lt; b</p>".
  html.replace(u'\n', u"<br>"_s);
  return u"<p>"_s + html + u"</p>"_s;
}

void InstallToolTipWrapping(QApplication& app) {
  // A second call finds the named filter among the application's children and installs nothing.
  if (app.findChild<QObject*>(u"quorvel_tooltip_wrapper"_s, Qt::FindDirectChildrenOnly)) return;
  app.installEventFilter(new ToolTipWrapper(&app));
}
