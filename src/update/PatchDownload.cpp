/*
 * Downloads an update patch in two steps. First it fetches the small URL file and splits it into
 * items. Then it streams the patch named by the first item into the program directory, through a
 * file that hashes what it writes. When the second item is a 64-digit hex string, the hash must
 * match it. Every failure after the file path is known goes through one helper that deletes the
 * partial file, so callers see either a complete file or none.
 */
#include "update/PatchDownload.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include "update/CheckForUpdates.h"
#include "update/UpdateFiles.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Feeds everything written into a hash as well.
class HashingFile : public QFile {
 public:
  explicit HashingFile(const QString& name) : QFile(name) {}
  // Sees exactly the bytes QFile accepted, in write order, so after the last write it digests the
  // file's content.
  QCryptographicHash hash{QCryptographicHash::Sha256};

 protected:
  qint64 writeData(const char* data, qint64 len) override {
    const qint64 written = QFile::writeData(data, len);
    // Only the count QFile reports is hashed; a failed write (-1) or zero bytes adds nothing.
    if (written > 0) hash.addData(QByteArrayView(data, written));
    return written;
  }
};

}  // namespace

PatchDownloadOutcome DownloadPatch(const PatchDownloadInput& input) {
  using Kind = PatchDownloadOutcome::Kind;
  PatchDownloadOutcome out;

  FetchOptions small = input.fetch;
  // The URL file is capped at kMaxSmallFileBytes and the patch at maxPatchBytes, each on its own
  // copy of the caller's options.
  small.maxBytes = kMaxSmallFileBytes;
  const FetchResult urls = Fetch(QUrl(input.urlsUrl), small, nullptr, input.progress, input.cancel);
  QStringList items;
  QString urlsError = urls.error;
  if (urls.ok) {
    items = SplitUrlFile(QString::fromUtf8(urls.body));
    // A file holding only "-" yields one item and fails here; it does not count as NoPatch.
    if (items.size() < 2) urlsError = u"The URL file holds fewer than two items"_s;
  }
  if (!urls.ok || items.size() < 2) {
    out.kind = Kind::UrlFileFailed;
    out.cancelled = urls.cancelled;
    out.message = urlsError;
    out.logMessage =
        u"Exception in: 'TUpdateThread_Unit->TUpdateThread::Update(168)(while trying "
        u"to read the URL-File from server)| Message: "_s +
        urlsError;
    return out;
  }
  out.patchUrl = items[0];
  out.secondItem = items[1];
  if (out.patchUrl == u"-"_s) {
    out.kind = Kind::NoPatch;
    return out;
  }

  out.patchFile = QDir(input.programDir).filePath(PatchFileName(out.patchUrl));
  // Removes the file first, also when it was never created, and returns the filled outcome so each
  // failure path is a single return.
  const auto failed = [&](const QString& why) {
    QFile::remove(out.patchFile);
    out.kind = Kind::PatchFailed;
    out.message = why;
    out.logMessage =
        u"Error while downloading patch. Function:TUpdateThread_Unit->TUpdateThread::Update(218) "
        u"E->Message: "_s +
        why;
    return out;
  };
  HashingFile file(out.patchFile);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return failed(u"Cannot create "_s + out.patchFile + u": "_s + file.errorString());
  FetchOptions big = input.fetch;
  big.maxBytes = input.maxPatchBytes;
  const FetchResult patch = Fetch(QUrl(out.patchUrl), big, &file, input.progress, input.cancel);
  out.cancelled = patch.cancelled;
  // The flush error matters only when the transfer succeeded; otherwise the fetch error is
  // reported below.
  if (patch.ok && !file.flush()) {
    file.close();
    return failed(u"Cannot write "_s + out.patchFile + u": "_s + file.errorString());
  }
  file.close();
  if (!patch.ok) return failed(patch.error);
  // A second item that is not 64 hex digits skips the check, and the patch is accepted as it is.
  if (IsSha256Hex(out.secondItem)) {
    const QString actual = QString::fromLatin1(file.hash.result().toHex());
    // Case-insensitive because toHex gives lowercase, while the URL file may hold uppercase
    // digits.
    if (actual.compare(out.secondItem, Qt::CaseInsensitive) != 0) {
      return failed(u"The patch does not match its SHA-256 checksum (expected "_s +
                    out.secondItem.toLower() + u", got "_s + actual + u')');
    }
  }
  out.kind = Kind::Downloaded;
  return out;
}
