#include "gui/TAboutBox.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/TVerInfo.h"
#include "gui/FormTranslation.h"
#include "gui/HelpViewer.h"
#include "gui/TrayInfo.h"
#include "language/TLanguage.h"

using namespace Qt::StringLiterals;

// Each of the four placeholders is replaced wherever it appears, as often as it appears, ignoring
// case. For example, "Version %VERSION%" with version "2.1" gives "Version 2.1". A text that lacks
// a placeholder is simply left without that value.
QString FillAboutPlaceholders(QString text, const QString& productName, const QString& version,
                              const QString& dbVersion, const QString& languageFileVersion) {
  text.replace(u"%ProductName%"_s, productName, Qt::CaseInsensitive);
  text.replace(u"%Version%"_s, version, Qt::CaseInsensitive);
  text.replace(u"%dbversion%"_s, dbVersion, Qt::CaseInsensitive);
  text.replace(u"%languagefileversion%"_s, languageFileVersion, Qt::CaseInsensitive);
  return text;
}

// `opener_` is kept by reference, so the opener must outlive the dialog. `website_` is parsed from
// the trimmed address.
TAboutBox::TAboutBox(const TVerInfo& verInfo, const TLanguage& language, const QString& dbVersion,
                     const QString& website, HelpOpener& opener, QWidget* parent)
    : QDialog(parent), opener_(opener), website_(website.trimmed()) {
  setObjectName(u"TAboutBox"_s);
  // Removes the context help button from the title bar.
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  logo_ = new QLabel(this);
  logo_->setObjectName(u"ProgramIcon"_s);
  logo_->setPixmap(QuorvelIcon().pixmap(64, 64));
  logo_->setCursor(Qt::PointingHandCursor);
  // The filter makes the logo clickable; the click is handled in `eventFilter`.
  logo_->installEventFilter(this);

  auto* product = new QLabel(u"%ProductName%"_s, this);
  product->setObjectName(u"ProductName_Label"_s);
  QFont big = product->font();
  // The font grows to 1.5 times its default point size, so 9 pt becomes 13.5 pt.
  big.setPointSizeF(big.pointSizeF() * 1.5);
  big.setBold(true);
  product->setFont(big);
  auto* version = new QLabel(u"Version %Version%"_s, this);
  version->setObjectName(u"Version_Label"_s);
  auto* db = new QLabel(u"Database version %dbversion%"_s, this);
  db->setObjectName(u"DBVersion_Label"_s);
  auto* lang = new QLabel(u"Language file version %languagefileversion%"_s, this);
  lang->setObjectName(u"Languagefileversion_Label"_s);
  auto* copyright = new QLabel(this);
  copyright->setObjectName(u"Copyright_Label"_s);
  copyright->setWordWrap(true);
  websiteLabel_ = new QLabel(this);
  websiteLabel_->setObjectName(u"Website_Label"_s);
  websiteLabel_->setCursor(Qt::PointingHandCursor);
  websiteLabel_->installEventFilter(this);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(u"OKButton"_s);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* texts = new QVBoxLayout;
  for (QLabel* label : {product, version, db, lang, copyright, websiteLabel_})
    texts->addWidget(label);
  auto* top = new QHBoxLayout;
  top->addWidget(logo_, 0, Qt::AlignTop);
  top->addSpacing(12);
  top->addLayout(texts, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addStretch(1);
  layout->addWidget(buttons);

  // Language texts first, then the placeholders in whatever texts they gave.
  ShowNoHints(*this);
  TranslateFormIfLoaded(*this, language);
  // This is the language file's own version, which goes into the %languagefileversion%
  // placeholder.
  const QString languageVersion = language.Verinfo().Str_Version;
  for (QLabel* label : {product, version, db, lang}) {
    label->setText(FillAboutPlaceholders(label->text(), verInfo.ProductName, verInfo.FileVersion,
                                         dbVersion, languageVersion));
  }
  copyright->setText(verInfo.LegalCopyright);
  copyright->setVisible(!verInfo.LegalCopyright.isEmpty());
  // The address is HTML-escaped because the label is rich text. The href is only a dummy: clicks
  // are caught by `eventFilter`, not by link activation.
  websiteLabel_->setText(u"<a href=\"#\">"_s + website_.toString().toHtmlEscaped() + u"</a>"_s);
  websiteLabel_->setTextFormat(Qt::RichText);
  // The label is hidden when the address is empty or does not parse, which is the same test
  // `OpenWebsite` makes.
  websiteLabel_->setVisible(website_.isValid() && !website_.isEmpty());
  setMinimumWidth(360);
}

// A left button release on the logo or the website label opens the website. Every other event
// passes on to QDialog's default handling.
bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == logo_ || watched == websiteLabel_) &&
      event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    OpenWebsite();
    // Returning true keeps the label from handling the same release a second time.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TAboutBox::OpenWebsite() {
  // A click on the logo gets here even while the website label is hidden, so this check guards
  // that path too.
  if (website_.isValid() && !website_.isEmpty()) opener_.OpenUrl(website_);
}
