#pragma once

#include <QString>

class QWidget;
class TLanguage_Base;

// Marks every widget below `root` that has not been marked otherwise as
// showing no hint, so the form translation gives tool tips only where a form
// asks for them.
void ShowNoHints(QWidget& root);

// TranslateForm, quietly doing nothing while no language file is loaded.
void TranslateFormIfLoaded(QWidget& form, const TLanguage_Base& language);
