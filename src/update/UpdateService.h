#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "base/DateTime.h"
#include "base/TVerInfo.h"
#include "update/ProxySetup.h"

class ErrorReporter;
class InstallerLauncher;
class TOptions;
class TUpdateThread;
class TextSource;
class UpdateView;
struct PatchDownloadOutcome;
struct UpdateCheckOutcome;

// The program's update function without any widget: the three ways to start a
// check (automatic from the day check, the menu, silently from the query
// server), one operation at a time, the download, and the hand-over to the
// installer with the close procedure. The check and the download run on a
// thread of their own (TUpdateThread); this object lives on the
// user-interface thread and applies their results there. What it shows goes
// to an UpdateView, created on demand through the factory; without one (no
// widgets) the silent update still works.
class UpdateService final : public QObject {
  Q_OBJECT

 public:
  enum class Mode { Disabled = 0, Notify = 1, DownloadOnly = 2, DownloadInstall = 3 };
  // Days between two automatic checks.
  static constexpr int kAutomaticCheckDays = 30;
  // An automatic check that got no answer at all (offline) is tried again
  // after this long, not at every day check.
  static constexpr int kRetryAfterNoAnswerMinutes = 60;

  struct Services {
    TOptions* options = nullptr;
    const TextSource* language = nullptr;
    ErrorReporter* errorFile = nullptr;
    const Clock* clock = nullptr;
    InstallerLauncher* launcher = nullptr;
    QString programDir;
    QString executablePath;  // backed up before installing
    VersionNumbers ownVersion{};
    // Runs the close procedure, which ends the program; the installer waits for that.
    std::function<void()> closeProgram;
    // The server redirected: the menu items and the options page switch updates off.
    std::function<void()> switchedOff;
    // How long a transfer may stall before it fails.
    int stallTimeoutMs = 30000;
    // Installed by a package: the package manager updates it, this never fetches.
    bool packaged = false;
  };

  explicit UpdateService(Services services, QObject* parent = nullptr);
  ~UpdateService() override;

  // Creates the dialog when one is needed; may return null.
  void SetViewFactory(std::function<UpdateView*()> factory) { viewFactory_ = std::move(factory); }
  // The dialog was closed and destroyed.
  void ViewGone() { view_ = nullptr; }

  // The day check: a check when updates are not disabled and the last one is
  // 30 days ago or more, unless an operation runs.
  void AutomaticCheck();
  // The menu items (silent false) and the query server's "DoUpdate" (silent
  // true: no choice offered, a newer version is installed whatever the mode).
  void StartUpdate(bool silent);
  // UpdateButton: the download, as a new operation started by the user.
  void DownloadClicked();
  // InstallButton.
  void InstallClicked();
  // The dialog wants to close: refused while an operation runs, whose transfer
  // is then aborted.
  bool MayCloseView();
  // The close procedure: aborts a running operation and waits for its thread.
  void Stop();

  bool InProgress() const { return thread_ != nullptr || installing_; }
  const ProxySettings& Proxy() const { return proxy_; }
  void SetProxy(const ProxySettings& proxy) { proxy_ = proxy; }
  // 0: the server's version text, 1: patch URL, 2: second item of the URL file.
  const QStringList& UpdateList() const { return updateList_; }

 Q_SIGNALS:
  // An operation ended (its reference released).
  void operationEnded();

 private:
  enum class Start { Automatic, Manual, Silent };

  UpdateView* View();
  QString Text(const QString& section, const QString& key) const;
  Mode CurrentMode() const;
  TDateTime Today() const;
  QString Variable(const QString& key) const;
  void Launch(Start start, bool check);
  void OnChecked(int op, const UpdateCheckOutcome& outcome);
  void OnProgress(int op, qint64 received, qint64 total);
  void OnDownloaded(int op, const PatchDownloadOutcome& outcome);
  void OnThreadFinished(int op);
  void PrepareUpdateButton();
  void Install();
  void SetMessage(const QString& text);
  // Why no check may run at all (installed by a package, or no update source
  // in the variables file), in the user's language; empty when one may.
  QString NoCheckReason() const;
  void Log(const QString& message, const QString& className);

  Services s_;
  std::function<UpdateView*()> viewFactory_;
  UpdateView* view_ = nullptr;
  std::unique_ptr<TUpdateThread> thread_;
  Start start_ = Start::Automatic;
  int op_ = 0;  // numbers the operations; results of an earlier one are ignored
  bool installing_ = false;
  QDateTime noAnswerAt_;  // the last automatic check that got no answer
  ProxySettings proxy_;
  QStringList updateList_{QString(), QString(), QString()};
};
