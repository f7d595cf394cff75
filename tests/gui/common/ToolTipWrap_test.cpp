/*
 * Checks that WrappedToolTip turns a plain tool tip into rich text that renders back to the same
 * plain text, markup characters and line breaks included, while empty and already rich texts pass
 * through unchanged.
 */
#include "gui/common/ToolTipWrap.h"

#include <gtest/gtest.h>

#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace {

TEST(ToolTipWrapTest, PlainTipsBecomeWrappableRichText) {
  const QString plain = u"Keeps the traffic <counted> today & more.\nSecond line"_s;
  const QString wrapped = WrappedToolTip(plain);
  EXPECT_TRUE(Qt::mightBeRichText(wrapped));
  QTextDocument doc;
  doc.setHtml(wrapped);
  // The text reads the same, markup characters included.
  EXPECT_EQ(doc.toPlainText().replace(QChar::LineSeparator, u'\n'), plain);
  EXPECT_EQ(WrappedToolTip(QString()), QString());
  EXPECT_EQ(WrappedToolTip(u"<b>bold</b>"_s), u"<b>bold</b>"_s);
}

}  // namespace
