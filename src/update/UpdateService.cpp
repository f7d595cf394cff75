/*
 * Runs the update operations on the user-interface thread. Every start path funnels into Launch,
 * which builds a TUpdateThread job from the options and the variables file and tags all its
 * callbacks with a new operation number. Results arrive queued in OnChecked, OnProgress,
 * OnDownloaded and OnThreadFinished. Each of these drops anything whose number is no longer op_,
 * so Stop or a newer Launch silences an older thread. A finished download may lead to Install,
 * which backs up, starts the installer detached and runs the close procedure. InProgress covers
 * both the thread and installing_, and operationEnded fires once neither holds.
 */
#include "update/UpdateService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

#include "base/ErrorReporter.h"
#include "base/IniFile.h"
#include "base/TextSource.h"
#include "settings/TOptions.h"
#include "update/InstallerLauncher.h"
#include "update/TUpdateThread.h"
#include "update/UpdateFiles.h"
#include "update/UpdateView.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Maps the options' 0..6 index onto Qt's ascending priorities; any other value inherits the
// creating thread's priority.
QThread::Priority ThreadPriority(int value) {
  switch (value) {
    case 0:
      return QThread::IdlePriority;
    case 1:
      return QThread::LowestPriority;
    case 2:
      return QThread::LowPriority;
    case 3:
      return QThread::NormalPriority;
    case 4:
      return QThread::HighPriority;
    case 5:
      return QThread::HighestPriority;
    case 6:
      return QThread::TimeCriticalPriority;
    default:
      return QThread::InheritPriority;
  }
}

}  // namespace

// The proxy is read once here; later changes reach the service only through SetProxy.
UpdateService::UpdateService(Services services, QObject* parent)
    : QObject(parent), s_(std::move(services)), proxy_(ProxyFromOptions(*s_.options)) {}

UpdateService::~UpdateService() { Stop(); }

UpdateView* UpdateService::View() {
  // The factory is asked again after ViewGone. The result is null without a factory or when the
  // factory returns null.
  if (view_ == nullptr && viewFactory_) view_ = viewFactory_();
  return view_;
}

QString UpdateService::Text(const QString& section, const QString& key) const {
  return TextOrKey(s_.language, section, key);
}

UpdateService::Mode UpdateService::CurrentMode() const {
  const int index = s_.options->Model().general.autoUpdate;
  // The stored index equals the Mode value, so 2 gives DownloadOnly, while 0, negatives or values
  // above 3 all count as Disabled.
  return index >= 1 && index <= 3 ? static_cast<Mode>(index) : Mode::Disabled;
}

TDateTime UpdateService::Today() const { return DateFromQDate(s_.clock->Now().date()); }

QString UpdateService::Variable(const QString& key) const {
  // Trimmed, so a key holding only blanks counts as missing in NoCheckReason.
  return IniReadString(s_.options->GetVariablesSection(), key, QString(),
                       s_.options->GetVariablesFile())
      .trimmed();
}

void UpdateService::SetMessage(const QString& text) {
  if (UpdateView* view = View()) view->SetMessage(text);
}

void UpdateService::Log(const QString& message, const QString& className) {
  if (s_.errorFile) s_.errorFile->WriteExceptionToErrorFile(message, className);
}

QString UpdateService::NoCheckReason() const {
  if (s_.packaged) return Text(u"Install"_s, u"UpdatesFromPackageManager"_s);
  if (Variable(u"Update"_s).isEmpty()) return Text(u"Install"_s, u"NoUpdateSource"_s);
  return {};
}

void UpdateService::AutomaticCheck() {
  if (CurrentMode() == Mode::Disabled || InProgress()) return;
  // Nothing to ask: never tried, so never retried either.
  if (!NoCheckReason().isEmpty()) return;
  // Flooring the last update value makes the comparison whole days. With a last check at 100.7 and
  // today at 129, 130 > 129 and nothing runs; on day 130 the check runs.
  if (std::floor(s_.options->GetLastUpdate()) + kAutomaticCheckDays > Today()) return;
  // Skipped while the retry wait after a no-answer check lasts. If the clock was set back before
  // noAnswerAt_, the last condition fails and the check runs at once.
  if (noAnswerAt_.isValid() &&
      noAnswerAt_.secsTo(s_.clock->Now()) < kRetryAfterNoAnswerMinutes * 60 &&
      noAnswerAt_ <= s_.clock->Now())
    return;
  // OnProgress uses view_ without creating it, so the view is made before the thread starts.
  View();
  Launch(Start::Automatic, true);
}

void UpdateService::StartUpdate(bool silent) {
  if (const QString reason = NoCheckReason(); !reason.isEmpty()) {
    // Said once, on the dialog (or in the error file for the query server's
    // request); nothing is fetched.
    if (silent) {
      Log(reason, u"UpdateService"_s);
    } else if (UpdateView* view = View()) {
      view->SetMessage(reason);
      view->ShowOrRaise();
    }
    return;
  }
  View();
  // The reason check and view creation happen even while an operation runs; then nothing new
  // starts.
  if (InProgress()) return;
  // The user sees the dialog at once, with "checking" in it.
  if (!silent) {
    if (UpdateView* view = View()) view->ShowOrRaise();
  }
  Launch(silent ? Start::Silent : Start::Manual, true);
}

void UpdateService::DownloadClicked() {
  // The progress display is shown even when an operation already runs and no new one starts.
  if (UpdateView* view = View()) view->ShowProgress();
  if (InProgress()) return;
  // check false: the thread skips the version check and goes straight to the download.
  Launch(Start::Manual, false);
}

void UpdateService::InstallClicked() {
  if (InProgress()) return;
  Install();
}

bool UpdateService::MayCloseView() {
  if (!InProgress()) return true;
  // With installing_ alone and no thread, nothing is cancelled and the close is still refused.
  if (thread_) thread_->Cancel();
  return false;
}

void UpdateService::Stop() {
  ++op_;  // whatever the thread posted from now on is ignored
  if (thread_) {
    thread_->Cancel();
    // Joined here, so that whatever the thread posted reaches this object only with op_ already
    // raised.
    thread_->wait();
    thread_.reset();
  }
}

void UpdateService::Launch(Start start, bool check) {
  start_ = start;
  // Every callback captures this number; a later Launch or Stop raises op_ and turns them into
  // no-ops.
  const int op = ++op_;
  TUpdateThread::Job job;
  job.check = check;
  // Automatic starts download only in the two download modes; a manual check never downloads by
  // itself.
  job.downloadWhenNewer = start == Start::Silent ||
                          (start == Start::Automatic && (CurrentMode() == Mode::DownloadOnly ||
                                                         CurrentMode() == Mode::DownloadInstall));
  FetchOptions fetch;
  fetch.proxy = proxy_.ToNetworkProxy();
  fetch.stallTimeoutMs = s_.stallTimeoutMs;
  job.checkInput.versionUrl = Variable(u"Update"_s);
  job.checkInput.ownVersion = s_.ownVersion;
  job.checkInput.lastUpdate = s_.options->GetLastUpdate();
  job.checkInput.today = Today();
  job.checkInput.fetch = fetch;
  job.downloadInput.urlsUrl = Variable(u"urls"_s);
  job.downloadInput.programDir = s_.programDir;
  job.downloadInput.fetch = fetch;
  // Tweak gives megabytes, widened to 64 bits before multiplying; 300 gives 314572800 bytes.
  job.downloadInput.maxPatchBytes =
      static_cast<qint64>(s_.options->Tweak(Settings::kUpdateMaxPatchMB)) * 1024 * 1024;

  TUpdateThread::Callbacks callbacks;
  callbacks.checked = [this, op](const UpdateCheckOutcome& o) { OnChecked(op, o); };
  // Unlike the other callbacks, this one has no handler method, so it compares op itself.
  callbacks.downloadStarting = [this, op] {
    if (op != op_) return;
    if (UpdateView* view = View()) view->ShowProgress();
  };
  callbacks.progress = [this, op](qint64 received, qint64 total) {
    OnProgress(op, received, total);
  };
  callbacks.downloaded = [this, op](const PatchDownloadOutcome& o) { OnDownloaded(op, o); };
  thread_ = std::make_unique<TUpdateThread>(std::move(job), std::move(callbacks), this);
  // Queued like the posted results, so OnThreadFinished runs on this thread after them.
  connect(
      thread_.get(), &QThread::finished, this, [this, op] { OnThreadFinished(op); },
      Qt::QueuedConnection);
  thread_->start(ThreadPriority(s_.options->GetUpdateThreadPriority()));
}

void UpdateService::OnChecked(int op, const UpdateCheckOutcome& o) {
  if (op != op_) return;
  // The stored date changes only when the check returns one.
  if (o.lastUpdate) s_.options->SetLastUpdate(*o.lastUpdate);
  updateList_[0] = o.serverText;
  if (o.switchOff) {
    s_.options->Model().general.SetAutoUpdate(0);
    // Kept in the file at once: a redirecting server switches updates off for good.
    try {
      s_.options->SaveGeneralKey(&Settings::General::autoUpdate);
    } catch (const IniError& e) {
      // The failed save is only logged; the model already holds 0, so updates stay off for this
      // run.
      Log(u"Error in TUpdateThread_Unit->CheckForUpdates (60) - "_s + e.message(), u"IniError"_s);
    }
    if (s_.switchedOff) s_.switchedOff();
  }
  if (!o.logMessage.isEmpty()) Log(o.logMessage, u"EIdHTTPProtocolException"_s);
  if (start_ == Start::Automatic) {
    // Result 0 without a new date marks "no answer" and starts the retry wait in AutomaticCheck;
    // any other outcome clears it.
    if (o.result == 0 && !o.lastUpdate)
      noAnswerAt_ = s_.clock->Now();
    else
      noAnswerAt_ = QDateTime();
  }

  switch (start_) {
    case Start::Silent:
      break;
    case Start::Automatic:
      if (o.result == 3) {
        SetMessage(Text(u"Updates"_s, u"Update3"_s));
        if (UpdateView* view = View()) view->ShowOrRaise();
        PrepareUpdateButton();
      }
      break;
    case Start::Manual: {
      // Indexed by result: 0..3 give Update0..Update3, and 4 gives Update6. Other results leave
      // the message as it was.
      static const char* const kKeys[] = {"Update0", "Update1", "Update2", "Update3", "Update6"};
      if (o.result >= 0 && o.result <= 4)
        SetMessage(Text(u"Updates"_s, QString::fromLatin1(kKeys[o.result])));
      if (o.result == 3) PrepareUpdateButton();
      break;
    }
  }
}

void UpdateService::PrepareUpdateButton() {
  if (UpdateView* view = View()) {
    // Uses the server's version text stored by OnChecked.
    view->OfferDownload(Text(u"Updates"_s, u"Update7"_s) + u" ("_s + updateList_[0].trimmed() +
                            u") "_s + Text(u"Updates"_s, u"Update8"_s),
                        Text(u"Updates"_s, u"UpdatebuttonHint"_s));
  }
}

void UpdateService::OnProgress(int op, qint64 received, qint64 total) {
  if (op != op_ || view_ == nullptr) return;
  // An unknown total (0 or negative) is passed as 0.
  view_->SetProgress(received, total > 0 ? total : 0);
  // Disables the download button once all bytes have arrived, for example 5000 of 5000.
  if (total > 0 && received >= total) view_->SetDownloadEnabled(false);
}

void UpdateService::OnDownloaded(int op, const PatchDownloadOutcome& o) {
  using Kind = PatchDownloadOutcome::Kind;
  if (op != op_) return;
  // Stored on failure too, so a later Install reads whatever the URL file gave, possibly empty.
  updateList_[1] = o.patchUrl;
  updateList_[2] = o.secondItem;
  switch (o.kind) {
    case Kind::UrlFileFailed:
      SetMessage(Text(u"Errors"_s, u"Error38"_s) + u' ' + o.message);
      Log(o.logMessage, u"EIdHTTPProtocolException"_s);
      if (view_) view_->SetDownloadEnabled(false);
      return;
    case Kind::NoPatch:
      SetMessage(Text(u"Errors"_s, u"Error39"_s));
      return;
    case Kind::PatchFailed:
      SetMessage(Text(u"Errors"_s, u"Error40"_s) + u' ' + o.message);
      Log(o.logMessage, u"EIdHTTPProtocolException"_s);
      if (view_) view_->SetDownloadEnabled(false);
      return;
    case Kind::Downloaded:
      break;
  }
  SetMessage(Text(u"Updates"_s, u"Update9"_s));
  const Mode mode = CurrentMode();
  // A silent start always installs. DownloadInstall installs only after an automatic start; a
  // manual download waits for the install button.
  if ((mode == Mode::DownloadInstall && start_ != Start::Manual) || start_ == Start::Silent) {
    installing_ = true;
    Install();
  } else if (start_ == Start::Manual || mode == Mode::DownloadOnly) {
    if (UpdateView* view = View()) view->OfferInstall(Text(u"Updates"_s, u"Update10"_s));
  }
}

void UpdateService::OnThreadFinished(int op) {
  if (op != op_) return;
  // Releasing the thread ends InProgress unless an install is running, which then emits
  // operationEnded itself.
  thread_.reset();
  if (!installing_) Q_EMIT operationEnded();
}

void UpdateService::Install() {
  installing_ = true;
  // Emits operationEnded only when the thread is gone; otherwise OnThreadFinished emits it later.
  const auto stop = [this] {
    installing_ = false;
    if (!thread_) Q_EMIT operationEnded();
  };
  const QString patchUrl = updateList_[1];
  // A patch URL of "-" or an empty one (nothing fetched in this session) leaves nothing to
  // install.
  if (patchUrl == u"-"_s || patchUrl.isEmpty()) {
    SetMessage(Text(u"Errors"_s, u"Error39"_s));
    return stop();
  }
  const QString patchName = PatchFileName(patchUrl);
  // Looks for the file under the same name DownloadPatch gave it.
  if (!QFileInfo::exists(QDir(s_.programDir).filePath(patchName))) {
    SetMessage(Text(u"Errors"_s, u"Error40"_s) + u" The downloaded patch "_s + patchName +
               u" is no longer there."_s);
    return stop();
  }
  const Settings::General& general = s_.options->Model().general;
  if (general.backupB4Update) {
    const QString folder = QDir(s_.programDir).filePath(general.backupFolder);
    const QString database =
        QDir(s_.programDir).filePath(QFileInfo(s_.options->GetDatabaseFile()).fileName());
    QString error;
    const QString stamp = BackupStamp(DateTimeFromQDateTime(s_.clock->Now()));
    // The executable and the database are copied; the database also appears in the last list, so
    // it goes through the engine.
    if (!BackupFiles(folder, stamp, {s_.executablePath, database}, &error, {database})) {
      // Nothing is installed without the backup the user asked for.
      SetMessage(Text(u"Updates"_s, u"Update11"_s) + u' ' + error);
      Log(u"Error in TUpdateThread_Unit->Install (300) - "_s + error, u"EInOutError"_s);
      return stop();
    }
  }
  const QString updater = Variable(u"Updater"_s);
  // Preset as the message for an empty Updater key; the same variable is handed to StartDetached
  // for its failure.
  QString error = u"No installer is named in the variables file (key \"Updater\")"_s;
  // The installer gets the patch's bare file name and runs in the program directory, where that
  // name resolves.
  if (updater.isEmpty() || !s_.launcher->StartDetached(QDir(s_.programDir).filePath(updater),
                                                       {patchName}, s_.programDir, &error)) {
    // The program keeps running: nobody would start it again.
    SetMessage(Text(u"Updates"_s, u"Update12"_s) + u' ' + error);
    Log(u"Error in TUpdateThread_Unit->Install (310) - "_s + error, u"EOSError"_s);
    return stop();
  }
  // Called before stop(), so installing_ stays set while the close procedure runs.
  if (s_.closeProgram) s_.closeProgram();
  stop();
}
