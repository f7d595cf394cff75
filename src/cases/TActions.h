#pragma once

#include <QLocale>
#include <QString>
#include <memory>
#include <vector>

#include "cases/TActionItem.h"

class ErrorReporter;
class IniWriteBatch;
class TOptions;

// The case list, in evaluation order, stored in the options file: the count in
// the case section, case n in section <case section><n>.
class TActions {
 public:
  // Cases read from the file at most; the rest is not loaded.
  static constexpr int kMaxCases = 256;

  // With `load`, reads the stored cases; CaseError (E1) when that fails.
  TActions(const TOptions& options, bool load, ErrorReporter* reporter = nullptr,
           QLocale locale = QLocale());
  TActions(const TActions&) = delete;
  TActions& operator=(const TActions&) = delete;

  // False when reading raised an error; the cases read so far stay.
  bool Load();
  // False when the file could not be written (it is then left as it was).
  bool Save();
  // Adds the count and every case to the batch.
  void Save(IniWriteBatch& batch) const;

  bool Add(std::unique_ptr<TActionItem> item);
  // Removes the case and its section, renaming the following sections down by one.
  bool Delete(int index);
  // CaseError (E2) for an index outside the list.
  TActionItem* GetDataByIndex(int index) const;
  int IndexOf(const TActionItem* item) const;
  // All cases, or (withoutOwnAction) those without own action.
  int Count(bool withoutOwnAction = false);
  // CaseError (E3) for an index outside the list.
  bool* GetpDontDelMeYet(int index);
  // CaseError (E4) when invalid.
  void Exchange(int index, int offset);
  bool MoveUp(int index);
  bool MoveDown(int index);
  // Sets the own action of a case and keeps the count without own action right.
  void SetActionId(TActionItem& item, int actionId);

 private:
  QString File() const;

  const TOptions& options_;
  ErrorReporter* reporter_;
  QLocale locale_;
  std::vector<std::unique_ptr<TActionItem>> v_Actions;
  int countWithoutOwnAction_ = -1;
};
