#include "service/ConsoleServices.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "base/ErrorFile.h"
#include "support/FakeTextSource.h"
#include "support/FixedClock.h"
#include "support/TestFiles.h"

using namespace Qt::StringLiterals;

namespace {

QString Text(const QString& path) { return QString::fromUtf8(ReadBytes(path)); }

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // "w+" truncates the file and also allows reading, and the file goes away with the temporary
    // directory.
    out_ = std::fopen(dir_.filePath(u"stderr"_s).toLocal8Bit().constData(), "w+");
    ASSERT_NE(out_, nullptr);
  }
  void TearDown() override {
    // The null check matters because SetUp can stop at a failed assertion before the file is open.
    if (out_ != nullptr) std::fclose(out_);
  }
  QString Said() {
    // Without this flush, text still buffered in out_ would be missing from what is read back.
    std::fflush(out_);
    return Text(dir_.filePath(u"stderr"_s));
  }

  QTemporaryDir dir_;
  std::FILE* out_ = nullptr;
  FixedClock clock_{QDateTime(QDate(2026, 12, 13), QTime(4, 5, 6))};
  // Four keys get fixed texts, and any other key comes back as "section/key", which shows the
  // banner asked for "Strings/NoWindowEnd".
  FakeTextSource texts_{[](const QString& section, const QString& key) -> QString {
    if (key == u"NoWindowOpenFile"_s) return u"cannot open %FILE%"_s;
    if (key == u"NoWindowCounting"_s) return u"counts %interfaces%"_s;
    if (key == u"NoWindowNoInterface"_s) return u"none yet"_s;
    if (key == u"NoWindowFiles"_s) return u"db %database%, ini %options%, log %errorfile%"_s;
    return section + u'/' + key;
  }};
};

// Messages reach standard error at once, and the error file once it is known;
// questions are answered no.
TEST_F(ConsoleTest, MessagesGoToStandardErrorAndTheErrorFile) {
  // The error file is not yet handed to the service, so the first message must not create it.
  ErrorFile errors(dir_.path(), u"error.txt"_s, clock_);
  ConsoleMessageService messages(out_);
  messages.Show(u"before the error file"_s, u"Title"_s, MessageIcon::Error);
  EXPECT_FALSE(QFile::exists(errors.Path()));
  messages.SetErrorFile(&errors);
  messages.Show(u"a case was met"_s, QString(), MessageIcon::Information);
  EXPECT_FALSE(messages.Ask(u"Really?"_s, u"Q"_s));
  EXPECT_EQ(Said(), u"Title: before the error file\na case was met\nQ: Really? (answered no)\n"_s);
  const QString log = Text(errors.Path());
  EXPECT_TRUE(log.contains(u"13.12.2026 04:05:06"_s)) << log.toStdString();
  EXPECT_TRUE(log.contains(u"a case was met"_s)) << log.toStdString();
  EXPECT_TRUE(log.contains(u"Q: Really? (answered no)"_s));
  EXPECT_FALSE(log.contains(u"before the error file"_s));
}

TEST_F(ConsoleTest, DesktopActionsWithoutADisplay) {
  ConsoleMessageService messages(out_);
  ConsoleCaseDesktop desktop(messages, &texts_, out_);
  // A balloon becomes a "title: text" line and a beep a bare bell character, while a missing file
  // writes nothing.
  desktop.ShowBalloon(u"Quorvel - case met"_s, u"limit reached"_s, 10);
  desktop.Beep();
  desktop.OpenFile(dir_.filePath(u"missing.txt"_s));  // left alone, as with a display
  const QString existing = dir_.filePath(u"stderr"_s);
  desktop.OpenFile(existing);
  EXPECT_EQ(Said(),
            u"Quorvel - case met: limit reached\n\aQuorvel: cannot open "_s + existing + u"\n"_s);
}

TEST_F(ConsoleTest, BannerNamesInterfacesFilesAndTheEnd) {
  ServiceBannerFacts facts{
      {u"eth0"_s, u"wlan0"_s}, u"/p/traffic.db"_s, u"/p/quorvel.ini"_s, u"/p/error.txt"_s};
  EXPECT_EQ(ServiceBanner(facts, texts_),
            u"counts eth0, wlan0\ndb /p/traffic.db, ini /p/quorvel.ini, log /p/error.txt\n"
            u"Strings/NoWindowEnd\n"_s);
  // With no interfaces, %interfaces% takes the NoWindowNoInterface text.
  facts.interfaces.clear();
  EXPECT_TRUE(ServiceBanner(facts, texts_).startsWith(u"counts none yet\n"_s));
}

// Under the service manager every line, of a message and of the banner, leads
// with the syslog priority of its message, so that the journal keeps it.
TEST_F(ConsoleTest, SyslogPrioritiesLeadEveryLine) {
  // With true, every line gets a priority: error 3, warning 4, information and none 6, a question
  // 5.
  ConsoleMessageService messages(out_, true);
  messages.Show(u"disk full\nnothing stored"_s, u"Error"_s, MessageIcon::Error);
  messages.Show(u"odd value"_s, u"Warning"_s, MessageIcon::Warning);
  messages.Show(u"a case was met"_s, QString(), MessageIcon::Information);
  messages.Show(u"plain"_s, QString(), MessageIcon::None);
  EXPECT_FALSE(messages.Ask(u"Really?"_s, QString()));
  EXPECT_EQ(Said(),
            u"<3>Error: disk full\n<3>nothing stored\n<4>Warning: odd value\n"
            u"<6>a case was met\n<6>plain\n<5>Really? (answered no)\n"_s);
}

}  // namespace
