/*
 * A modal date picker built in code: a gridded calendar above OK and Cancel. Activating a day
 * (double-click or Enter) accepts like OK, and Date reads the selection once exec returns.
 */
#include "gui/dialogs/TDateForm.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/common/FormTranslation.h"

using namespace Qt::StringLiterals;

TDateForm::TDateForm(QWidget* parent) : QDialog(parent) {
  setObjectName(u"TDateForm"_s);
  setModal(true);
  calendar_ = new QCalendarWidget(this);
  calendar_->setObjectName(u"Calendar"_s);
  calendar_->setGridVisible(true);
  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(QDialogButtonBox::Ok);
  ok_->setObjectName(u"Ok_Button"_s);
  ok_->setDefault(true);
  cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
  cancel_->setObjectName(u"Cancel_Button"_s);
  // OK and Cancel map to accept and reject, so exec's result tells whether Date should be used.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(calendar_, &QCalendarWidget::activated, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(calendar_);
  layout->addWidget(buttons);
  calendar_->setProperty("languageComponent", false);
  ShowNoHints(*this);
}

void TDateForm::Translate(const TLanguage_Base& language) {
  TranslateFormIfLoaded(*this, language);
}

void TDateForm::SetDate(QDate date) { calendar_->setSelectedDate(date); }

QDate TDateForm::Date() const { return calendar_->selectedDate(); }
