#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "gui/dialogs/LanguageDialog.h"

// Answers with scripted paths in turn (empty: cancelled) and records each request.
class ScriptedOpenFileChooser final : public OpenFileChooser {
 public:
  struct Request {
    QString directory;
    QString filter;
  };
  QString ChooseOpenFile(QWidget*, const QString& directory, const QString& filter) override {
    requests.push_back({directory, filter});
    return answers.isEmpty() ? QString() : answers.takeFirst();
  }
  // Records what was offered, then answers like the file dialog.
  QString ChooseOffered(QWidget* parent, const QString& title, const QList<OfferedFile>& offered,
                        const QString& current, const QString&, const QString& directory,
                        const QString& filter) override {
    offers.push_back({title, offered, current});
    return ChooseOpenFile(parent, directory, filter);
  }
  struct Offer {
    QString title;
    QList<OfferedFile> offered;
    QString current;
  };
  QStringList answers;
  std::vector<Request> requests;
  std::vector<Offer> offers;
};
