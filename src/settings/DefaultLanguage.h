#pragma once

#include <QLocale>
#include <QString>

// The shipped language file a first start takes, from the session's locale:
// German for a German locale, English for any other.
QString DefaultLanguageFile(const QLocale& locale);
