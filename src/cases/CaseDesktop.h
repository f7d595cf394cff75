#pragma once

#include <QString>

// The desktop services of the actions: tray balloon, beep, opening a file.
class CaseDesktop {
 public:
  virtual ~CaseDesktop() = default;
  virtual void ShowBalloon(const QString& title, const QString& text, int seconds) = 0;
  virtual void Beep() = 0;
  // Opens an existing file with the desktop's default program; a missing
  // file is left alone.
  virtual void OpenFile(const QString& path) = 0;
};
