/*
 * Finds the language files and help folders shipped beside the program, names them from their own
 * contents, and offers them in a dialog that stores the chosen path in chosen_. Language files are
 * named by their Verinfo Language value and help folders by the title of their index page; both
 * fall back to the file name and are sorted in locale order. The locale read from the loaded
 * language also selects the help folder and Qt's own translations.
 */
#include "gui/dialogs/LanguageChooser.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTranslator>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <vector>

#include "gui/common/HelpViewer.h"
#include "gui/common/WindowDecoration.h"
#include "language/LanguageFile.h"
#include "language/TLanguage_Base.h"

using namespace Qt::StringLiterals;

namespace {

// Language files are small; one that is not is no language file of ours.
constexpr qint64 kMaxLanguageFileBytes = 4 * 1024 * 1024;

// Any failure, including a file over the size limit or one that will not open, gives an empty
// value, so the caller falls back to the file name.
QString VerinfoValue(const QString& path, const QString& key) {
  QFile file(path);
  if (file.size() > kMaxLanguageFileBytes || !file.open(QIODevice::ReadOnly)) return {};
  const std::optional<QByteArray> value =
      LanguageFile::Parse(file.readAll()).Value(u"Verinfo"_s, key);
  return value ? QString::fromUtf8(*value).trimmed() : QString();
}

QString IndexTitle(const QString& folder) {
  QFile file(QDir(folder).filePath(kHelpIndexPage));
  if (!file.open(QIODevice::ReadOnly)) return {};
  static const QRegularExpression title(u"<title>([^<]*)</title>"_s,
                                        QRegularExpression::CaseInsensitiveOption);
  // Only the first 64 KiB are searched, so a large page is not read in full.
  const QRegularExpressionMatch match = title.match(QString::fromUtf8(file.read(64 * 1024)));
  // For example, "<TITLE> Help </TITLE>" gives "Help", and a page without a title gives an empty
  // string.
  return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

void SortByName(QList<OfferedFile>& list) {
  std::sort(list.begin(), list.end(), [](const OfferedFile& a, const OfferedFile& b) {
    // Names compare by the user's locale rather than by code point.
    return QString::localeAwareCompare(a.name, b.name) < 0;
  });
}

}  // namespace

QList<OfferedFile> ShippedLanguages(const QString& programDir) {
  QList<OfferedFile> languages;
  const QDir dir(programDir);
  // Only readable regular files matching *.lan are listed.
  for (const QFileInfo& info : dir.entryInfoList({u"*.lan"_s}, QDir::Files | QDir::Readable)) {
    QString name = VerinfoValue(info.absoluteFilePath(), u"Language"_s);
    if (name.isEmpty()) name = info.completeBaseName();
    languages.append({name, info.absoluteFilePath()});
  }
  SortByName(languages);
  return languages;
}

QList<OfferedFile> ShippedHelpFolders(const QString& programDir) {
  QList<OfferedFile> folders;
  const QDir dir(programDir);
  for (const QFileInfo& info :
       dir.entryInfoList({kDefaultHelpFolder, kDefaultHelpFolder + u"-*"_s}, QDir::Dirs)) {
    // The name filter matches the default folder and its "-locale" variants; a folder without an
    // index page is not offered.
    if (!QFileInfo::exists(QDir(info.absoluteFilePath()).filePath(kHelpIndexPage))) continue;
    QString name = IndexTitle(info.absoluteFilePath());
    if (name.isEmpty()) name = info.fileName();
    folders.append({name, info.absoluteFilePath()});
  }
  SortByName(folders);
  return folders;
}

QString HelpFolderForLocale(const QString& programDir, const QString& locale) {
  if (!locale.isEmpty()) {
    const QString own = kDefaultHelpFolder + u'-' + locale;
    // For example, locale "de" picks the default folder name plus "-de" when that folder holds the
    // index page; otherwise the default folder is used.
    if (QFileInfo::exists(QDir(programDir).filePath(own + u'/' + kHelpIndexPage))) return own;
  }
  return kDefaultHelpFolder;
}

bool IsShippedHelpOption(const QString& programDir, const QString& option) {
  // Options are compared after trimming and cleaning, so "dir/" and " dir " name the same folder.
  const QString o = QDir::cleanPath(option.trimmed());
  if (o.isEmpty() || o == u"."_s || o.endsWith(u".chm"_s, Qt::CaseInsensitive)) return true;
  // A relative option resolves against the program folder, while an absolute one stays as it is.
  const QString absolute = QDir::cleanPath(QDir(programDir).absoluteFilePath(o));
  const QList<OfferedFile> shipped = ShippedHelpFolders(programDir);
  return std::any_of(shipped.cbegin(), shipped.cend(),
                     [&](const OfferedFile& f) { return QDir::cleanPath(f.path) == absolute; });
}

QString LanguageLocale(const TLanguage_Base& language) {
  try {
    const QString locale = language.GetString(u"Verinfo"_s, u"Locale"_s).trimmed();
    // A missing Locale key gives an empty locale instead of the not-found text, and so does a
    // language that throws.
    return locale == language.NotFoundText() ? QString() : locale;
  } catch (const std::exception&) {
    return {};
  }
}

void UseQtTranslations(const QString& locale) {
  // The translators live in this static list because Qt keeps only pointers to installed ones;
  // each call first removes the previous set.
  static std::vector<std::unique_ptr<QTranslator>> installed;
  for (const auto& translator : installed) QCoreApplication::removeTranslator(translator.get());
  installed.clear();
  if (locale.isEmpty()) return;
  const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  for (const QString& catalogue : {u"qtbase"_s}) {
    auto translator = std::make_unique<QTranslator>();
    // For example, locale "de" loads qtbase_de from Qt's translations folder; a catalogue that
    // fails to load or install is dropped.
    if (translator->load(QLocale(locale), catalogue, u"_"_s, dir) &&
        QCoreApplication::installTranslator(translator.get()))
      installed.push_back(std::move(translator));
  }
}

OfferedFileDialog::OfferedFileDialog(const QString& title, const QList<OfferedFile>& offered,
                                     const QString& current, const QString& otherFileText,
                                     std::function<QString()> chooseOtherFile, QWidget* parent)
    : QDialog(parent), chooseOther_(std::move(chooseOtherFile)) {
  setObjectName(u"OfferedFileDialog"_s);
  setWindowTitle(title);
  UseCloseButtonOnly(*this);
  auto* layout = new QVBoxLayout(this);
  list_ = new QListWidget(this);
  list_->setObjectName(u"Offered_List"_s);
  for (const OfferedFile& file : offered) {
    auto* item = new QListWidgetItem(file.name, list_);
    item->setData(Qt::UserRole, file.path);
    item->setToolTip(QDir::toNativeSeparators(file.path));
    // QFileInfo compares the files rather than the raw strings, so another spelling of the current
    // path still selects it.
    if (QFileInfo(file.path) == QFileInfo(current)) list_->setCurrentItem(item);
  }
  // Without a match the first entry is preselected, so OK has an item whenever the list is not
  // empty.
  if (!list_->currentItem() && list_->count() > 0) list_->setCurrentRow(0);
  // As high as its entries, up to a screenful of them.
  const int rows = std::clamp(int(list_->count()), 3, 10);
  list_->setMinimumHeight(list_->sizeHintForRow(0) * rows + 2 * list_->frameWidth() + 4);
  layout->addWidget(list_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  QPushButton* other = buttons->addButton(otherFileText, QDialogButtonBox::ActionRole);
  other->setObjectName(u"OtherFile_Button"_s);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &OfferedFileDialog::AcceptSelected);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(list_, &QListWidget::itemActivated, this, &OfferedFileDialog::AcceptSelected);
  connect(other, &QPushButton::clicked, this, [this] {
    // A cancelled choice or a missing callback gives an empty path and leaves the dialog open.
    const QString path = chooseOther_ ? chooseOther_() : QString();
    if (path.isEmpty()) return;
    chosen_ = path;
    accept();
  });
}

// Reached from OK and from activating an item; with nothing selected the dialog stays open.
void OfferedFileDialog::AcceptSelected() {
  const QListWidgetItem* item = list_->currentItem();
  if (!item) return;
  // The path comes from the item's user data, not from its displayed name.
  chosen_ = item->data(Qt::UserRole).toString();
  accept();
}
