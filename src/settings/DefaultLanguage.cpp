/*
 * Picks the shipped language file from the locale: German, otherwise English.
 */
#include "settings/DefaultLanguage.h"

QString DefaultLanguageFile(const QLocale& locale) {
  return locale.language() == QLocale::German ? QStringLiteral("deutsch.lan")
                                              : QStringLiteral("english.lan");
}
