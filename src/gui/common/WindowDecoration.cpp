#include "gui/common/WindowDecoration.h"

#include <QWidget>

void UseCloseButtonOnly(QWidget& dialog) {
  // CustomizeWindowHint switches off the decorations the platform would add by
  // itself; the title and the close button are then named explicitly.
  Qt::WindowFlags flags = dialog.windowFlags() & Qt::WindowType_Mask;
  if (flags != Qt::Dialog && flags != Qt::Window) flags = Qt::Dialog;
  dialog.setWindowFlags(flags | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint);
}
