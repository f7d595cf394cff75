/*
 * Reads and writes the case section of the options file: the global settings in settings_ and the
 * case list in actions_. LoadCases must run before Actions() is used. SaveCases writes everything
 * through one batch and then releases the list, so Actions() is null again until the next load.
 * loadFailed_ passes the outcome of the load on to the save.
 */
#include "cases/CaseOptions.h"

#include <exception>
#include <utility>

#include "base/IniFile.h"
#include "settings/TOptions.h"

using namespace Qt::StringLiterals;

CaseOptions::CaseOptions(const TOptions& options, ErrorReporter* reporter, QLocale locale)
    : options_(options), reporter_(reporter), locale_(std::move(locale)) {}

bool CaseOptions::LoadCases() {
  const QString file = options_.OptionsFilePath();
  const QString& s = options_.GetCaseSection();
  settings_.enable = IniReadBool(s, u"Enable"_s, false, file);
  settings_.interval = IniReadInteger(s, u"Interval"_s, 0, file);
  settings_.nicLinkation = IniReadInteger(s, u"NICLinkation"_s, 0, file);
  settings_.actionParameter = IniReadString(s, u"ActionParameter"_s, QString(), file);
  settings_.runOnce = IniReadBool(s, u"Runonce"_s, false, file);
  settings_.actionChosen = IniReadBool(s, u"ActionChosen"_s, false, file);
  settings_.action = IniReadInteger(s, u"Action"_s, kActionBalloon, file);
  // A stored action that ends the tick without the chosen mark reads as the balloon. For example,
  // Action=0 with no ActionChosen becomes 3, while Action=2 stays 2.
  if (!settings_.actionChosen && EndsTick(settings_.action)) settings_.action = kActionBalloon;
  try {
    // Any std::exception thrown while the list is built, not only CaseError, leads to the empty
    // list below.
    actions_ = std::make_unique<TActions>(options_, true, reporter_, locale_);
    loadFailed_ = false;
    return true;
  } catch (const std::exception&) {
    // Working with an empty list; saving it must not erase the stored cases.
    actions_ = std::make_unique<TActions>(options_, false, reporter_, locale_);
    loadFailed_ = true;
    return false;
  }
}

bool CaseOptions::SaveCases() {
  bool ok = true;
  try {
    // One rewrite of the file for everything.
    IniWriteBatch batch;
    const QString& s = options_.GetCaseSection();
    batch.WriteBool(s, u"Enable"_s, settings_.enable);
    batch.WriteInteger(s, u"Interval"_s, settings_.interval);
    batch.WriteInteger(s, u"NICLinkation"_s, settings_.nicLinkation);
    batch.WriteBool(s, u"Runonce"_s, settings_.runOnce);
    batch.WriteString(s, u"ActionParameter"_s, settings_.actionParameter);
    batch.WriteInteger(s, u"Action"_s, settings_.action);
    batch.WriteBool(s, u"ActionChosen"_s, settings_.actionChosen);
    // After a failed load the settings are still written but the case sections are not, so the
    // stored cases keep their contents.
    if (actions_ && !loadFailed_) actions_->Save(batch);
    // With read-only options nothing is written, yet the result stays true and the list is still
    // released.
    if (!options_.OptionsReadOnly()) batch.Commit(options_.OptionsFilePath());
  } catch (const std::exception&) {
    ok = false;
  }
  // The list is released on every path, including after an exception, so a later Actions() call
  // sees null.
  actions_.reset();
  return ok;
}
