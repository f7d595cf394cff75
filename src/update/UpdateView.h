#pragma once

#include <QString>

// What the update dialog shows; the update service drives it on the
// user-interface thread. The program without widgets has none.
class UpdateView {
 public:
  virtual ~UpdateView() = default;
  // Shows the dialog, or brings it to the front when it is visible.
  virtual void ShowOrRaise() = 0;
  // The message area (Label1).
  virtual void SetMessage(const QString& text) = 0;
  // UpdateButton: caption and hint, made visible and enabled.
  virtual void OfferDownload(const QString& caption, const QString& hint) = 0;
  virtual void SetDownloadEnabled(bool enabled) = 0;
  // ProgressBar1 made visible, and its range and position.
  virtual void ShowProgress() = 0;
  virtual void SetProgress(qint64 position, qint64 maximum) = 0;
  // UpdateButton hidden, InstallButton shown with the caption.
  virtual void OfferInstall(const QString& caption) = 0;
};
