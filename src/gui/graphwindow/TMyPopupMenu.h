#pragma once

#include <QMenu>

// A popup menu that also says when it has been dismissed (OnClose), which
// the graph windows need to take up staying on top again.
class TMyPopupMenu : public QMenu {
  Q_OBJECT

 public:
  static inline const QString kVersion = QStringLiteral("0.2.0.4");

  explicit TMyPopupMenu(QWidget* parent = nullptr) : QMenu(parent) {
    connect(this, &QMenu::aboutToHide, this, &TMyPopupMenu::OnClose);
  }

 Q_SIGNALS:
  void OnClose();
};
