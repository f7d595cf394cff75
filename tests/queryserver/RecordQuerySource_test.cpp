// The program's records as the query server sees them, on a real database.
#include "queryserver/RecordQuerySource.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "queryserver/TCPServerEngine.h"
#include "storage/Connection.h"
#include "storage/DayTable.h"
#include "storage/SQLFunctions.h"
#include "support/FixedClock.h"
#include "support/StoreTestSupport.h"

using namespace Qt::Literals::StringLiterals;

namespace {

class RecordSourceTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a fresh database file in its own temporary directory. Tables "0003" and
    // "0004" get one record each, in that order, so they are records 0 and 1.
    db_.SetConnectionString(store_test::ConnectionString(dir_.filePath(u"t.db"_s)));
    db_.Open();
    for (const QString& table : {u"0003"_s, u"0004"_s}) {
      ASSERT_TRUE(CreateTrafficTable(db_, table));
      auto nic = std::make_unique<TNic>(db_, settings_);
      nic->SetTableName(table);
      nic->SetName(u"nic "_s + table);
      nic->SetClock(&clock_);
      records_.push_back(std::move(nic));
    }
  }

  QTemporaryDir dir_;
  Connection db_;
  NicSettings settings_;
  // Fixes "today" at 2024-03-10 for the records.
  FixedClock clock_{store_test::At(2024, 3, 10)};
  NicVector records_;
};

TEST_F(RecordSourceTest, FirstDayIsTheEarliestStoredDayWhateverTheRowOrder) {
  // Stored later than newer days, as a restored backup or a repair would.
  db_.Execute(u"INSERT INTO 0003 VALUES ('2024-03-01', 5, 6)"_s);
  db_.Execute(u"INSERT INTO 0003 VALUES ('2023-12-24', 1, 2)"_s);
  db_.Execute(u"INSERT INTO 0003 VALUES ('2024-01-15', 3, 4)"_s);
  RecordQuerySource source(records_, db_, clock_);
  EXPECT_EQ(source.FirstDay(0), EncodeDate(2023, 12, 24));
  // Record 1's table is empty, so it has no first day and reports 0.
  EXPECT_EQ(source.FirstDay(1), 0);
  EXPECT_EQ(TCPServerEngine("request_1stday_4nic/0", source, nullptr, false).text,
            QByteArray::number(qint64(EncodeDate(2023, 12, 24))) + "\r\n");
  EXPECT_EQ(TCPServerEngine("request_1stday_4nic/1", source, nullptr, false).text, "0\r\n");
}

TEST_F(RecordSourceTest, TodayIncludesTheUnsavedBytesAndPastDaysAreStored) {
  db_.Execute(u"INSERT INTO 0003 VALUES ('2024-03-10', 100, 200)"_s);
  db_.Execute(u"INSERT INTO 0003 VALUES ('2024-03-09', 7, 8)"_s);
  records_[0]->SetTotal_Received(5);
  records_[0]->SetTotal_Sent(6);
  RecordQuerySource source(records_, db_, clock_);
  // Today's stored 100/200 plus the unsaved 5/6 gives 105/206.
  EXPECT_EQ(TCPServerEngine("request_data_4nic/0", source, nullptr, false).text, "105/206\r\n");
  const QByteArray yesterday = QByteArray::number(qint64(EncodeDate(2024, 3, 9)));
  EXPECT_EQ(TCPServerEngine(QByteArray("request_data_4date_4nic/" + yesterday + "/0"), source,
                            nullptr, false)
                .text,
            "7/8\r\n");
  // One line per record: index, table, name, received and sent.
  EXPECT_EQ(TCPServerEngine("request_all_data", source, nullptr, false).text,
            "0/0003/nic 0003/105/206\r\n1/0004/nic 0004/0/0\r\n");
}

TEST_F(RecordSourceTest, UnreadableTableFailsTheRequest) {
  db_.Execute(u"DROP TABLE 0004"_s);
  RecordQuerySource source(records_, db_, clock_);
  // A table that cannot be read makes the engine close the connection, not answer with zeros.
  EXPECT_TRUE(TCPServerEngine("request_1stday_4nic/1", source, nullptr, false).close);
  EXPECT_TRUE(TCPServerEngine("request_data_4date_4nic/45000/1", source, nullptr, false).close);
}

TEST_F(RecordSourceTest, NamesAndTextsAreTheLastOnesHandedIn) {
  RecordQuerySource source(records_, db_, clock_);
  records_[1]->SetName(u"renamed"_s);
  // The source keeps the names it copied, so a rename shows only after RefreshNames.
  EXPECT_EQ(source.Name(1), u"nic 0004"_s);
  source.RefreshNames();
  EXPECT_EQ(source.Name(1), u"renamed"_s);
  source.SetVersions(u"3.1.0.7"_s, u"2.37"_s);
  source.SetLanguage(u"1.1"_s, u"1.0"_s, u"english.lan"_s);
  EXPECT_EQ(TCPServerEngine("Version", source, nullptr, false).text, "3.1.0.7/2.37\r\n");
  EXPECT_EQ(TCPServerEngine("languagefile_name", source, nullptr, false).text, "english.lan\r\n");
}

// Records appended while running are answered for once the list is copied
// again; one without tables answers zeros and no first day.
TEST_F(RecordSourceTest, AppendedRecordsAppearAfterTheRefresh) {
  RecordQuerySource source(records_, db_, clock_);
  auto hidden = std::make_unique<TNic>(db_, settings_);
  hidden->SetName(u"docker0"_s);
  hidden->SetNoTables();
  hidden->SetClock(&clock_);
  records_.push_back(std::move(hidden));
  // The source copied the record list when it was built, so the new record is not counted yet.
  // Index 2 answers exactly as the out-of-range index 9 does.
  EXPECT_EQ(source.RecordCount(), 2);
  EXPECT_EQ(TCPServerEngine("request_data_4nic/2", source, nullptr, false).text,
            TCPServerEngine("request_data_4nic/9", source, nullptr, false).text);
  source.RefreshNames();
  EXPECT_EQ(source.RecordCount(), 3);
  // A record with no tables answers 0/0 and, below, a first day of 0.
  EXPECT_EQ(TCPServerEngine("request_data_4nic/2", source, nullptr, false).text, "0/0\r\n");
  EXPECT_EQ(TCPServerEngine("request_1stday_4nic/2", source, nullptr, false).text, "0\r\n");
  EXPECT_EQ(source.Name(2), u"docker0"_s);
}

}  // namespace
