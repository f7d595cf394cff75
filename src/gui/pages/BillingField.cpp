/*
 * Group box that edits one interface's billing settings: the billing day, a quota amount with its
 * unit, which direction counts towards the quota, and two warning levels in percent. Show loads a
 * NicBilling into the controls after relabelling the units for the conversion base. Read copies
 * the controls back over a given NicBilling, so fields the box does not edit keep their values.
 * Translate reloads the count choices from the language file.
 */
#include "gui/pages/BillingField.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <algorithm>

#include "base/BillingPeriod.h"
#include "gui/common/TranslateForm.h"
#include "language/TLanguage_Base.h"

using namespace Qt::StringLiterals;

namespace {

QLabel* Caption(const QString& name, QWidget* buddy, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setBuddy(buddy);
  label->setProperty("showHint", false);
  return label;
}

QSpinBox* LevelBox(const QString& name, QWidget* parent) {
  auto* box = new QSpinBox(parent);
  box->setObjectName(name);
  // Warning levels run from 1 % up to kMaxQuotaLevel.
  box->setRange(1, kMaxQuotaLevel);
  box->setSuffix(u" %"_s);
  return box;
}

}  // namespace

BillingField::BillingField(QWidget* parent) : QGroupBox(parent) {
  setObjectName(u"Billing_GroupBox"_s);
  setProperty("showHint", false);

  day_ = new QSpinBox(this);
  day_->setObjectName(u"BillingDay_SpinBox"_s);
  day_->setRange(kFirstBillingDay, kLastBillingDay);
  amount_ = new QDoubleSpinBox(this);
  amount_->setObjectName(u"QuotaAmount_SpinBox"_s);
  amount_->setRange(0, 1e9);
  amount_->setDecimals(2);
  // The special text appears at the minimum, 0, which stands for no quota.
  amount_->setSpecialValueText(u"-"_s);  // 0: no quota
  unit_ = new QComboBox(this);
  unit_->setObjectName(u"QuotaUnit_ComboBox"_s);
  count_ = new QComboBox(this);
  count_->setObjectName(u"QuotaCount_ComboBox"_s);
  warn1_ = LevelBox(u"QuotaWarn1_SpinBox"_s, this);
  warn2_ = LevelBox(u"QuotaWarn2_SpinBox"_s, this);

  auto* grid = new QGridLayout(this);
  grid->addWidget(Caption(u"BillingDay_Label"_s, day_, this), 0, 0);
  grid->addWidget(day_, 0, 1, Qt::AlignLeft);
  grid->addWidget(Caption(u"QuotaAmount_Label"_s, amount_, this), 1, 0);
  auto* amountRow = new QHBoxLayout;
  amountRow->addWidget(amount_);
  amountRow->addWidget(unit_);
  amountRow->addWidget(count_, 1);
  grid->addLayout(amountRow, 1, 1);
  grid->addWidget(Caption(u"QuotaWarn_Label"_s, warn1_, this), 2, 0);
  auto* levelRow = new QHBoxLayout;
  levelRow->addWidget(warn1_);
  levelRow->addWidget(warn2_);
  levelRow->addStretch(1);
  grid->addLayout(levelRow, 2, 1);
  grid->setColumnStretch(1, 1);
  // Three entries until the language file names them.
  count_->addItems({u"received + sent"_s, u"received"_s, u"sent"_s});
}

// Unit names follow the conversion base, 1000 or 1024; a missing name falls back to the unit's
// number. The previous choice survives the rebuild, and with nothing chosen yet, unit 3 is
// selected.
void BillingField::Relabel(const QuantityUnits& units, int base) {
  const int chosen = unit_->currentIndex();
  const QStringList& names = base == 1000 ? units.names1000 : units.names1024;
  unit_->clear();
  for (int unit = 0; unit <= kMaxQuotaUnit; ++unit) {
    unit_->addItem(names.value(unit, QString::number(unit)));
  }
  unit_->setCurrentIndex(chosen >= 0 ? chosen : 3);
}

void BillingField::Show(const NicBilling& billing, const QuantityUnits& units, int base) {
  Relabel(units, base);
  // The spin box also clamps the value to its range of billing days.
  day_->setValue(ValidBillingDay(billing.billingday));
  amount_->setValue(billing.quotaamount);
  unit_->setCurrentIndex(billing.quotaunit);
  count_->setCurrentIndex(static_cast<int>(billing.quotacount));
  warn1_->setValue(billing.quotawarn1);
  warn2_->setValue(billing.quotawarn2);
}

NicBilling BillingField::Read(const NicBilling& billing) const {
  NicBilling b = billing;
  b.billingday = day_->value();
  b.quotaamount = amount_->value();
  // Clamping turns an empty box's -1 into 0 and keeps the stored unit and count within their
  // ranges.
  b.quotaunit = std::clamp(unit_->currentIndex(), 0, kMaxQuotaUnit);
  b.quotacount = static_cast<QuotaCount>(std::clamp(count_->currentIndex(), 0, 2));
  b.quotawarn1 = warn1_->value();
  b.quotawarn2 = warn2_->value();
  return b;
}

void BillingField::Translate(const TLanguage_Base& language) {
  LoadComboBoxItems(count_, u"Billing"_s, true, language);
  // Reloading the items may leave nothing selected, so the first choice is taken.
  if (count_->currentIndex() < 0) count_->setCurrentIndex(0);
}
