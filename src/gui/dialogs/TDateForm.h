#pragma once

#include <QDate>
#include <QDialog>

class QCalendarWidget;
class QPushButton;
class TLanguage_Base;

// The small date picker of the statistics page: a calendar with OK and
// Cancel, opened on a given day (today by default).
class TDateForm : public QDialog {
  Q_OBJECT

 public:
  explicit TDateForm(QWidget* parent = nullptr);
  void Translate(const TLanguage_Base& language);
  void SetDate(QDate date);
  QDate Date() const;
  QCalendarWidget* Calendar() const { return calendar_; }

 private:
  QCalendarWidget* calendar_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};
