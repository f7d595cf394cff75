#pragma once

#include <QString>

class QApplication;

// A plain tool tip as rich text, which Qt wraps at a readable width instead of
// showing one line across the screen. Rich text and empty tips stay as they are.
QString WrappedToolTip(const QString& tip);

// Shows every plain one-paragraph tool tip of the application wrapped (tips
// written in lines keep them); the widgets keep their texts as they are.
// Installing it twice changes nothing.
void InstallToolTipWrapping(QApplication& app);
