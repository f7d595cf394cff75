#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>
#include <memory>

class HelpOpener;
class TLanguage;
class TVerInfo;

namespace Ui {
class TAboutBox;
}

// The about box, laid out in TAboutBox.ui: product, version, database and
// language file versions, the legal notice and the web site.
class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  // `website`: the "URL" value of the variables file, shown and opened on a
  // click, as is a click on the logo.
  TAboutBox(const TVerInfo& verInfo, const TLanguage& language, const QString& dbVersion,
            const QString& website, HelpOpener& opener, QWidget* parent = nullptr);
  ~TAboutBox() override;

  // Says where the program's files are: fills "%database%", "%options%" and
  // "%errorfile%" of the translated Files_Label.
  void ShowFiles(const QString& database, const QString& options, const QString& errorFile);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OpenWebsite();

  std::unique_ptr<Ui::TAboutBox> ui_;
  HelpOpener& opener_;
  QUrl website_;
};

// Replaces the placeholders "%ProductName%", "%Version%", "%dbversion%" and
// "%languagefileversion%" (any letter case) in a label text.
QString FillAboutPlaceholders(QString text, const QString& productName, const QString& version,
                              const QString& dbVersion, const QString& languageFileVersion);
