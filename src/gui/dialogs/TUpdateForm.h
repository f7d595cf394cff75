#pragma once

#include <QWidget>

#include "update/UpdateView.h"

class QLabel;
class QProgressBar;
class QPushButton;
class TextSource;
class UpdateService;

// The small update dialog in the bottom-right corner of the screen: the
// message (Label1), the download button (UpdateButton), the install button
// (InstallButton) and a thin progress bar (ProgressBar1). It shows what the
// update service tells it and hands its buttons to the service; it refuses to
// close while an operation runs. It deletes itself when closed.
class TUpdateForm final : public QWidget, public UpdateView {
  Q_OBJECT

 public:
  TUpdateForm(UpdateService& service, const TextSource& language);
  ~TUpdateForm() override;

  void ShowOrRaise() override;
  void SetMessage(const QString& text) override;
  void OfferDownload(const QString& caption, const QString& hint) override;
  void SetDownloadEnabled(bool enabled) override;
  void ShowProgress() override;
  void SetProgress(qint64 position, qint64 maximum) override;
  void OfferInstall(const QString& caption) override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void PlaceInCorner();

  UpdateService& service_;
  const TextSource& language_;
  QLabel* label_;
  QPushButton* updateButton_;
  QPushButton* installButton_;
  QProgressBar* progress_;
  // Progress in bytes may exceed the bar's int range; it shows per mille then.
  qint64 scale_ = 1;
};
