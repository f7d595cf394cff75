/*
 * Prepares forms for translation. `ShowNoHints` sets `showHint` to false on each child widget that
 * has no such property yet and leaves widgets already marked alone. `TranslateFormIfLoaded`
 * swallows the LanguageError that is thrown while no language file is loaded.
 */
#include "gui/common/FormTranslation.h"

#include <QWidget>

#include "gui/common/TranslateForm.h"
#include "language/TLanguage_Base.h"

void ShowNoHints(QWidget& root) {
  const QList<QWidget*> widgets = root.findChildren<QWidget*>();
  for (QWidget* widget : widgets) {
    if (!widget->property("showHint").isValid()) widget->setProperty("showHint", false);
  }
}

void TranslateFormIfLoaded(QWidget& form, const TLanguage_Base& language) {
  try {
    TranslateForm(&form, language);
  } catch (const LanguageError&) {
    // Before the first language file the design texts stay.
  }
}
