#include "gui/dialogs/TAboutBox.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>

#include "base/TVerInfo.h"
#include "gui/common/FormTranslation.h"
#include "gui/common/HelpViewer.h"
#include "gui/common/WindowDecoration.h"
#include "gui/tray/TrayInfo.h"
#include "language/TLanguage.h"
#include "ui_TAboutBox.h"

using namespace Qt::StringLiterals;

// Each placeholder is replaced everywhere, in any letter case. For example, "Version %VERSION%"
// with "2.1" gives "Version 2.1"; a text without placeholders comes back unchanged.
QString FillAboutPlaceholders(QString text, const QString& productName, const QString& version,
                              const QString& dbVersion, const QString& languageFileVersion) {
  text.replace(u"%ProductName%"_s, productName, Qt::CaseInsensitive);
  text.replace(u"%Version%"_s, version, Qt::CaseInsensitive);
  text.replace(u"%dbversion%"_s, dbVersion, Qt::CaseInsensitive);
  text.replace(u"%languagefileversion%"_s, languageFileVersion, Qt::CaseInsensitive);
  return text;
}

TAboutBox::TAboutBox(const TVerInfo& verInfo, const TLanguage& language, const QString& dbVersion,
                     const QString& website, HelpOpener& opener, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::TAboutBox>()),
      opener_(opener),
      website_(website.trimmed()) {
  // setupUi must come first, since every later step uses the ui_ widgets.
  ui_->setupUi(this);
  UseCloseButtonOnly(*this);
  ui_->buttonBox->button(QDialogButtonBox::Ok)->setObjectName(u"OKButton"_s);
  ui_->ProgramIcon->setPixmap(QuorvelIcon().pixmap(64, 64));
  // The dialog filters these two labels' events, so their left-button releases open the website.
  ui_->ProgramIcon->installEventFilter(this);
  ui_->Website_Label->installEventFilter(this);
  QFont big = ui_->ProductName_Label->font();
  big.setPointSizeF(big.pointSizeF() * 1.5);
  big.setBold(true);
  ui_->ProductName_Label->setFont(big);

  // Language texts first, then the placeholders in whatever texts they gave.
  ShowNoHints(*this);
  TranslateFormIfLoaded(*this, language);
  const QString languageVersion = language.Verinfo().Str_Version;
  for (QLabel* label : {ui_->ProductName_Label, ui_->Version_Label, ui_->DBVersion_Label,
                        ui_->Languagefileversion_Label}) {
    label->setText(FillAboutPlaceholders(label->text(), verInfo.ProductName, verInfo.FileVersion,
                                         dbVersion, languageVersion));
  }
  // The legal notice in the language of the file, with the year of the
  // program's own; a file without the text shows the program's notice.
  QString copyright = verInfo.LegalCopyright;
  const QString translated = language.text(u"About"_s, u"Copyright"_s);
  const QRegularExpressionMatch year =
      QRegularExpression(u"\\b(\\d{4})\\b"_s).match(verInfo.LegalCopyright);
  if (year.hasMatch() && translated.contains(u"%year%"_s))
    copyright = QString(translated).replace(u"%year%"_s, year.captured(1));
  ui_->Copyright_Label->setText(copyright);
  // An empty notice hides its label.
  ui_->Copyright_Label->setVisible(!copyright.isEmpty());
  // The URL text is HTML-escaped so characters such as "&" show literally; the click itself is
  // handled by the event filter.
  ui_->Website_Label->setText(u"<a href=\"#\">"_s + website_.toString().toHtmlEscaped() +
                              u"</a>"_s);
  // An invalid or empty URL hides the label, and OpenWebsite refuses such a URL too.
  ui_->Website_Label->setVisible(website_.isValid() && !website_.isEmpty());
  // Shown once the program has said where its files are.
  ui_->Files_Label->setVisible(false);
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::ShowFiles(const QString& database, const QString& options,
                          const QString& errorFile) {
  // Replacement works on the current text, so a second call finds no placeholders left and changes
  // nothing.
  QString text = ui_->Files_Label->text();
  text.replace(u"%database%"_s, database, Qt::CaseInsensitive);
  text.replace(u"%options%"_s, options, Qt::CaseInsensitive);
  text.replace(u"%errorfile%"_s, errorFile, Qt::CaseInsensitive);
  ui_->Files_Label->setText(text);
  ui_->Files_Label->setVisible(true);
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
  // Only left-button releases on the two watched labels are consumed; every other event goes on to
  // QDialog.
  if ((watched == ui_->ProgramIcon || watched == ui_->Website_Label) &&
      event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    OpenWebsite();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TAboutBox::OpenWebsite() {
  if (website_.isValid() && !website_.isEmpty()) opener_.OpenUrl(website_);
}
