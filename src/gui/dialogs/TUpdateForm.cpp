/*
 * A tool window that stays on top and opens without taking focus. It implements the UpdateView
 * that the update service drives: the service sets the message, offers a download or install
 * button and reports progress, and the form passes button clicks back to it. Each offer hides the
 * other button, so at most one of them shows. Closing is allowed only when the service agrees, and
 * a closed form deletes itself, calling ViewGone from its destructor.
 */
#include "gui/dialogs/TUpdateForm.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <limits>

#include "base/TextSource.h"
#include "update/UpdateService.h"

using namespace Qt::Literals::StringLiterals;

// A small tool window with a title and a close button only.
TUpdateForm::TUpdateForm(UpdateService& service, const TextSource& language)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      service_(service),
      language_(language) {
  setObjectName(u"TUpdateForm"_s);
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_ShowWithoutActivating);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(4);
  label_ = new QLabel(this);
  label_->setObjectName(u"Label1"_s);
  label_->setWordWrap(true);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label_->setMinimumHeight(57);
  updateButton_ = new QPushButton(this);
  updateButton_->setObjectName(u"UpdateButton"_s);
  installButton_ = new QPushButton(this);
  installButton_->setObjectName(u"InstallButton"_s);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(u"ProgressBar1"_s);
  progress_->setRange(0, 100);
  progress_->setTextVisible(false);
  progress_->setMaximumHeight(8);
  layout->addWidget(label_, 1);
  layout->addWidget(updateButton_);
  layout->addWidget(installButton_);
  layout->addWidget(progress_);
  // All three start hidden; OfferDownload, OfferInstall and ShowProgress reveal them.
  updateButton_->hide();
  installButton_->hide();
  progress_->hide();
  // The width is fixed, so adjustSize in PlaceInCorner only changes the height.
  setFixedWidth(286);
  label_->setText(TextOrKey(&language_, u"Updates"_s, u"Update5"_s));
  setWindowTitle(TextOrKey(&language_, u"Updates"_s, u"Update4"_s));
  connect(updateButton_, &QPushButton::clicked, this, [this] { service_.DownloadClicked(); });
  connect(installButton_, &QPushButton::clicked, this, [this] { service_.InstallClicked(); });
}

TUpdateForm::~TUpdateForm() { service_.ViewGone(); }

void TUpdateForm::ShowOrRaise() {
  // An already visible form is only raised, not moved back into the corner.
  if (isVisible()) {
    raise();
    return;
  }
  setWindowTitle(TextOrKey(&language_, u"Updates"_s, u"Update4"_s));
  show();
  PlaceInCorner();
}

void TUpdateForm::PlaceInCorner() {
  adjustSize();
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  // The work area, so the dialog does not sit under a panel.
  const QRect area = screen->availableGeometry();
  const QRect frame = frameGeometry();
  // Only the primary screen is used. For example, an area of 1920x1040 at 0,0 and a 292x150 frame
  // move the window to (1628, 890), flush with the bottom-right edge.
  move(area.right() + 1 - frame.width(), area.bottom() + 1 - frame.height());
}

void TUpdateForm::SetMessage(const QString& text) { label_->setText(text); }

void TUpdateForm::OfferDownload(const QString& caption, const QString& hint) {
  installButton_->hide();
  updateButton_->setText(caption);
  updateButton_->setToolTip(hint);
  updateButton_->setEnabled(true);
  updateButton_->show();
  // A newly shown button grows the window, so a visible form is placed again to keep its bottom
  // edge in the corner.
  if (isVisible()) PlaceInCorner();
}

void TUpdateForm::SetDownloadEnabled(bool enabled) { updateButton_->setEnabled(enabled); }

void TUpdateForm::ShowProgress() {
  progress_->show();
  if (isVisible()) PlaceInCorner();
}

void TUpdateForm::SetProgress(qint64 position, qint64 maximum) {
  // A maximum of zero or less switches to a busy bar and leaves the value untouched.
  if (maximum <= 0) {
    progress_->setRange(0, 0);  // size unknown: a busy bar
    return;
  }
  // For example, a maximum of 5,000,000,000 exceeds 2,147,483,647, so the scale is 5,000,001 and
  // the range 0..999; a position of 2,500,000,000 then shows 499. The position is clamped to the
  // maximum first.
  scale_ = maximum > std::numeric_limits<int>::max() ? maximum / 1000 + 1 : 1;
  progress_->setRange(0, static_cast<int>(maximum / scale_));
  progress_->setValue(static_cast<int>(std::min(position, maximum) / scale_));
}

void TUpdateForm::OfferInstall(const QString& caption) {
  updateButton_->hide();
  installButton_->setText(caption);
  installButton_->setEnabled(true);
  installButton_->show();
  if (isVisible()) PlaceInCorner();
}

void TUpdateForm::closeEvent(QCloseEvent* event) {
  // An ignored close keeps the window, and WA_DeleteOnClose deletes only on an accepted close, so
  // the form survives.
  if (service_.MayCloseView())
    event->accept();
  else
    event->ignore();
}
