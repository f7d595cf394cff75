#pragma once

class QWidget;

// Asks the window manager for a title bar with only a close button: dialogs
// are neither minimised nor maximised, and Linux has no context-help button.
void UseCloseButtonOnly(QWidget& dialog);
