// The URL file and the patch, against a loopback HTTP server.
#include "update/PatchDownload.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <thread>

#include "support/HttpTestServer.h"
#include "support/OptionsTestSupport.h"
#include "support/QStringStream.h"
#include "support/QtPrinters.h"

using namespace Qt::Literals::StringLiterals;
using qvtest::HttpAnswer;
using qvtest::HttpTestServer;
using Kind = PatchDownloadOutcome::Kind;

namespace {

// An 18-byte piece repeated 300 times, 5400 bytes: enough to arrive in several pieces and to
// exceed a limit of its size minus one.
const QByteArray kPatch = QByteArray("7z\xBC\xAF\x27\x1C patch bytes ", 18).repeated(300);

// Lower-case hex SHA-256, the form the URL file's second item carries.
QByteArray Sha256Hex(const QByteArray& data) {
  return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

class PatchDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.Listen()); }
  // Serves urlFile as the URL file, then downloads into the temporary directory standing as the
  // program directory; the default limit 1 << 20 is 1048576 bytes, far above kPatch.
  PatchDownloadOutcome Download(const QByteArray& urlFile, qint64 maxPatch = 1 << 20) {
    server.Set(u"/urls.txt"_s, {200, urlFile});
    PatchDownloadInput input;
    input.urlsUrl = server.Url(u"/urls.txt"_s);
    input.programDir = dir.path();
    input.maxPatchBytes = maxPatch;
    input.fetch.stallTimeoutMs = 5000;
    return DownloadPatch(input);
  }
  QByteArray PatchUrl(const QString& path = u"/quorvel-9.0.7z"_s) const {
    return server.Url(path).toUtf8();
  }
  // Regular files in the program directory; an empty list shows that a failure left nothing
  // behind.
  QStringList Files() const { return QDir(dir.path()).entryList(QDir::Files); }

  HttpTestServer server;
  QTemporaryDir dir;
};

TEST_F(PatchDownloadTest, PatchLandsBesideTheProgramNamedAfterTheUrlsExtension) {
  server.Set(u"/quorvel-9.0.7z"_s, {200, kPatch});
  struct Case {
    const char* what;
    QByteArray secondItem;
  };
  // The checksum is matched regardless of case, and a second item that is no checksum, like "0",
  // skips the comparison.
  const Case cases[] = {{"checksum given and matching", Sha256Hex(kPatch)},
                        {"checksum in capitals", Sha256Hex(kPatch).toUpper()},
                        {"no checksum: the second item is not one", "0"}};
  for (const Case& c : cases) {
    // URL file line: the quoted patch URL, a comma and a blank, the second item, a newline.
    const PatchDownloadOutcome out = Download('"' + PatchUrl() + "\", " + c.secondItem + "\n");
    ASSERT_EQ(out.kind, Kind::Downloaded) << c.what << out.message;
    // The file name is fixed apart from its extension, which is taken from the URL's path.
    EXPECT_EQ(out.patchFile, QDir(dir.path()).filePath(u"quorvel_patch.7z"_s));
    EXPECT_EQ(ReadBytes(out.patchFile), kPatch) << c.what;
    EXPECT_EQ(out.patchUrl, QString::fromUtf8(PatchUrl()));
    EXPECT_EQ(out.secondItem, QString::fromUtf8(c.secondItem));
  }
}

TEST_F(PatchDownloadTest, BadUrlFilesFailBeforeAnyPatchIsFetched) {
  // An empty file, a blank line, a URL without a second item and binary bytes all fail at the URL
  // file.
  for (const QByteArray& urlFile :
       {QByteArray(), QByteArray("   \n"), PatchUrl(), QByteArray("\x00\x01garbage", 9)}) {
    const PatchDownloadOutcome out = Download(urlFile);
    EXPECT_EQ(out.kind, Kind::UrlFileFailed) << urlFile.constData();
    EXPECT_TRUE(out.logMessage.startsWith(
        u"Exception in: 'TUpdateThread_Unit->TUpdateThread::Update(168)(while trying to read the URL-File from server)| Message: "_s))
        << out.logMessage;
  }
  // Not there at all: the server's error.
  PatchDownloadInput input;
  // A URL file the server does not have: its status shows in the message and the patch URL is
  // never requested.
  input.urlsUrl = server.Url(u"/nothing.txt"_s);
  input.programDir = dir.path();
  const PatchDownloadOutcome out = DownloadPatch(input);
  EXPECT_EQ(out.kind, Kind::UrlFileFailed);
  EXPECT_TRUE(out.message.contains(u"404"_s)) << out.message;
  EXPECT_EQ(server.Count(u"/quorvel-9.0.7z"_s), 0);
  EXPECT_TRUE(Files().isEmpty());
}

TEST_F(PatchDownloadTest, DashMeansNoPatch) {
  // A dash as the URL means the server offers no patch, so no file is written.
  const PatchDownloadOutcome out = Download("-, 0");
  EXPECT_EQ(out.kind, Kind::NoPatch);
  EXPECT_TRUE(Files().isEmpty());
}

TEST_F(PatchDownloadTest, EveryFailedPatchLeavesNoFile) {
  struct Case {
    const char* what;
    HttpAnswer answer;
    QByteArray secondItem;
    qint64 maxPatch;
    const char* reason;
  };
  // The limit case allows 5399 bytes, one under kPatch; the redirect is reported by its status
  // rather than followed; an empty reason accepts any message.
  const Case cases[] = {
      {"checksum mismatch", {200, kPatch}, Sha256Hex("other"), 1 << 20, "SHA-256"},
      {"server closes mid-way", {200, kPatch, {}, 1000, 0, kPatch.size() * 2}, "0", 1 << 20, ""},
      {"larger than allowed", {200, kPatch}, "0", kPatch.size() - 1, "larger"},
      {"not found", {404, "gone"}, "0", 1 << 20, "404"},
      {"redirected", {302, "", "http://127.0.0.1:1/x.7z"}, "0", 1 << 20, "302"},
  };
  for (const Case& c : cases) {
    // A patch of an earlier attempt is replaced, and removed with the failure.
    WriteBytes(QDir(dir.path()).filePath(u"quorvel_patch.7z"_s), "earlier");
    server.Set(u"/quorvel-9.0.7z"_s, c.answer);
    // Here the URL file separates its items with a single blank and no quotes.
    const PatchDownloadOutcome out = Download(PatchUrl() + " " + c.secondItem, c.maxPatch);
    EXPECT_EQ(out.kind, Kind::PatchFailed) << c.what;
    EXPECT_TRUE(out.message.contains(QString::fromLatin1(c.reason))) << c.what << out.message;
    EXPECT_TRUE(out.logMessage.startsWith(
        u"Error while downloading patch. Function:TUpdateThread_Unit->TUpdateThread::Update(218) E->Message: "_s))
        << out.logMessage;
    EXPECT_TRUE(Files().isEmpty()) << c.what << Files().join(u',');
  }
}

TEST_F(PatchDownloadTest, CancelAbortsASlowPatch) {
  // A slowly sent patch, so progress arrives before the end and the flag can be raised mid-way.
  server.Set(u"/quorvel-9.0.7z"_s, {200, kPatch, {}, 100, 100});
  server.Set(u"/urls.txt"_s, {200, PatchUrl() + " 0"});
  std::atomic<bool> cancel{false};
  PatchDownloadInput input;
  input.urlsUrl = server.Url(u"/urls.txt"_s);
  input.programDir = dir.path();
  input.cancel = &cancel;
  input.progress = [&](qint64 received, qint64) {
    // Raised only on a partial count, so the body is still coming when it is seen and the outcome
    // is a cancellation, not a finished download.
    if (received > 0 && received < kPatch.size()) cancel = true;
  };
  const PatchDownloadOutcome out = DownloadPatch(input);
  EXPECT_EQ(out.kind, Kind::PatchFailed);
  EXPECT_TRUE(out.cancelled);
  EXPECT_TRUE(Files().isEmpty());
}

}  // namespace
