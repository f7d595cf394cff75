#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "gui/LanguageDialog.h"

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
  QStringList answers;
  std::vector<Request> requests;
};
