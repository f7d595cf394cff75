#pragma once

#include <QGroupBox>

#include "base/QuantityUnits.h"
#include "traffic/NicDisplayPrefs.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;
class TLanguage_Base;

// The interface's billing day and quota on the interface page: the day the
// period starts, the quota's amount and unit (none at 0), what it counts and
// its two warning levels. Its captions are translated with the window it is
// on; the items of the count box come from the language section "Billing".
class BillingField : public QGroupBox {
  Q_OBJECT

 public:
  explicit BillingField(QWidget* parent = nullptr);

  // Shows the record's settings with the unit names of the given base.
  void Show(const NicBilling& billing, const QuantityUnits& units, int base);
  // Puts the unit names of another base (or language) on the unit box.
  void Relabel(const QuantityUnits& units, int base);
  // The shown settings over `billing` (the notice marks stay as they are).
  NicBilling Read(const NicBilling& billing) const;
  // The items of the count box in the language now loaded.
  void Translate(const TLanguage_Base& language);

  QSpinBox* DayBox() const { return day_; }
  QDoubleSpinBox* AmountBox() const { return amount_; }
  QComboBox* UnitBox() const { return unit_; }
  QComboBox* CountBox() const { return count_; }
  QSpinBox* FirstLevelBox() const { return warn1_; }
  QSpinBox* SecondLevelBox() const { return warn2_; }

 private:
  QSpinBox* day_;
  QDoubleSpinBox* amount_;
  QComboBox* unit_;
  QComboBox* count_;
  QSpinBox* warn1_;
  QSpinBox* warn2_;
};
