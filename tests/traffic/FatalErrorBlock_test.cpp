/*
 * Checks the text lines of a fatal-error report built from a FatalErrorInfo. FatalErrorHead gives
 * placeholder lines while no version is set, and version lines once one is, along with the error's
 * message and class names. FatalErrorRecords gives nothing for an info without version or window.
 * Once those are set, it lists the window, the sizes and every record's values. FatalErrorMessage
 * gives the short text shown in a dialog.
 */
#include "traffic/FatalErrorBlock.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(FatalErrorBlock, PartsBeforeAndAfterStartup) {
  FatalErrorInfo early;
  early.message = u"boom"_s;
  early.className = u"EngineError"_s;
  early.senderClassName = u"QApplication"_s;
  EXPECT_EQ(FatalErrorHead(early),
            (QStringList{u"Mainform->VerInfo = NULL"_s, u"Mainform->Lang->Verinfo = NULL"_s,
                         u"Fehlermeldung:boom"_s, u"E->ClassName():EngineError"_s,
                         u"Sender->ClassName():QApplication"_s, u"E->MethodName(E):"_s}));
  NicSettings nicSettings{1000, false, QString()};
  NicVector v;
  EXPECT_TRUE(FatalErrorRecords(early, v).isEmpty());

  FatalErrorInfo info = early;
  info.version = ErrorFileVersion{u"2.37.0.0"_s, u"2.37"_s, u"beta"_s, u"Quorvel (2.37.0.0)"_s};
  info.dbVersion = u"2.37"_s;
  info.languageVersion = std::make_pair(u"2.37.0.0"_s, u"2.30.0.0"_s);
  info.window = FatalErrorInfo::Window{u"TabSheet1"_s, 0, 0};
  const QStringList head = FatalErrorHead(info);
  // Only the first seven lines, those about versions, are compared here.
  EXPECT_EQ(head.mid(0, 7),
            (QStringList{u"file_version:2.37.0.0"_s, u"product_version:2.37"_s,
                         u"Mainform->Caption:Quorvel (2.37.0.0)"_s, u"file_comment:beta"_s,
                         u"db_version:2.37"_s, u"Lang->Verinfo->Str_Version:2.37.0.0"_s,
                         u"Lang->Verinfo->Str_DownwardVersion:2.30.0.0"_s}));

  for (int i = 0; i < 2; ++i) v.push_back(std::make_unique<TNic>(nicSettings));
  v[1]->SetName(u"eth1"_s);
  v[1]->SetIndex(u"00000002"_s);
  v[1]->SetMac(u"00:11:22:33:44:55"_s);
  // 3000000000 is above the largest 32-bit signed int, yet the expected lines show it whole. After
  // this one poll of a new record, its old value, total and rate all equal the polled value.
  v[1]->SetNewValue_Sent(3000000000ULL);
  v[1]->SetNewValue_Received(12);
  const QStringList records = FatalErrorRecords(info, v);
  // There are six lines of window and sizes, then ten per record: nine values and a blank line. So
  // v[1]'s block starts at 6 + 10 = 16.
  ASSERT_EQ(records.size(), 6 + 2 * 10);
  EXPECT_EQ(records.mid(0, 6), (QStringList{u"Mainform->PageControl->ActivePage->Name:TabSheet1"_s,
                                            u"Mainform->PageControl->TabIndex:0"_s, u" "_s,
                                            u"(int)v.size:2"_s, u"(int)g.size:0"_s, u" "_s}));
  EXPECT_EQ(records.mid(16, 10),
            (QStringList{
                u"v[1]->Name:eth1"_s, u"v[1]->Index:0002"_s, u"v[1]->Mac:00:11:22:33:44:55"_s,
                u"v[1]->GetOldValues(sent):3000000000"_s, u"v[1]->GetOldValues(received):12"_s,
                u"v[1]->GetTotal_Sent():3000000000"_s, u"v[1]->GetTotal_Received():12"_s,
                u"v[1]->GetRate_Send():3000000000"_s, u"v[1]->GetRate_Received():12"_s, u" "_s}));
  // No method name or help id is set, so the message ends with help-id 0 and an empty methodname.
  EXPECT_EQ(
      FatalErrorMessage(u"See error.txt"_s, info),
      u"See error.txt\n\n classname: EngineError\n message: boom\n help-id: 0\n methodname: "_s);
}

}  // namespace
