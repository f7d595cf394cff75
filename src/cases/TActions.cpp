/*
 * Keeps the case list as owned TActionItem objects and mirrors it to the options file. Load reads
 * the count from the case section and then one numbered section per case; Save writes the count
 * and every case into a write batch that is committed in one step. Delete erases a case's section
 * and renames the later sections down, so the numbers stay without gaps. The count of cases
 * without own action is cached: Load, Add, Delete and SetActionId reset it to -1, and Count
 * recomputes it when next asked.
 */
#include "cases/TActions.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "base/ErrorReporter.h"
#include "base/IniFile.h"
#include "cases/CaseError.h"
#include "settings/TOptions.h"

using namespace Qt::StringLiterals;

// Load appends to the list, so here it fills the empty list. Without `load` the list starts empty.
TActions::TActions(const TOptions& options, bool load, ErrorReporter* reporter, QLocale locale)
    : options_(options), reporter_(reporter), locale_(std::move(locale)) {
  if (load && !Load()) {
    throw CaseError(
        u"Error in Actions_Class->TActions::TActions (28) - Failed to execute Load()!"_s);
  }
}

QString TActions::File() const { return options_.OptionsFilePath(); }

bool TActions::Load() {
  try {
    const QString file = File();
    const QString& section = options_.GetCaseSection();
    // A missing key reads as 0, which gives an empty list. A negative count also loads nothing,
    // because the loop never runs.
    int count = IniReadInteger(section, u"NumberOfCases"_s, 0, file);
    // For example, a stored count of 300 is reported and cut to 256. Sections 256 to 299 stay in
    // the file, and a later Save writes 256 as the count.
    if (count > kMaxCases) {
      if (reporter_) {
        reporter_->WriteExceptionToErrorFile(
            u"Error in Actions_Class->TActions::Load - \"NumberOfCases\" is "_s +
                QString::number(count) + u"; only the first "_s + QString::number(kMaxCases) +
                u" cases are loaded."_s,
            u"CaseError"_s);
      }
      count = kMaxCases;
    }
    for (int n = 0; n < count; ++n) {
      auto item = std::make_unique<TActionItem>();
      item->Load(n, section, file, locale_, reporter_);
      v_Actions.push_back(std::move(item));
    }
    // The new cases can change how many have no own action, so the cached count is marked unknown.
    countWithoutOwnAction_ = -1;
    return true;
  } catch (const std::exception&) {
    countWithoutOwnAction_ = -1;
    return false;
  }
}

bool TActions::Save() {
  // With read-only options nothing is written and success is reported.
  if (options_.OptionsReadOnly()) return true;
  try {
    IniWriteBatch batch;
    Save(batch);
    batch.Commit(File());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Sections numbered at or above the current count are left untouched; Load ignores them because it
// reads only `count` sections.
void TActions::Save(IniWriteBatch& batch) const {
  const QString& section = options_.GetCaseSection();
  batch.WriteInteger(section, u"NumberOfCases"_s, static_cast<int>(v_Actions.size()));
  for (std::size_t n = 0; n < v_Actions.size(); ++n)
    v_Actions[n]->Save(static_cast<int>(n), section, batch, locale_);
}

bool TActions::Add(std::unique_ptr<TActionItem> item) {
  if (!item) return false;
  v_Actions.push_back(std::move(item));
  countWithoutOwnAction_ = -1;
  return true;
}

bool TActions::Delete(int index) {
  const int oldCount = static_cast<int>(v_Actions.size());
  if (index < 0 || index >= oldCount) return false;
  // The entry leaves the list before the file is touched. It stays gone even when the file step
  // then returns false.
  v_Actions.erase(v_Actions.begin() + index);
  countWithoutOwnAction_ = -1;
  try {
    const QString file = File();
    const QString& section = options_.GetCaseSection();
    if (!IniEraseSection(section + QString::number(index), file)) return false;
    // For example, with 5 cases, deleting case 1 erases section 1 and renames 2→1, 3→2 and 4→3.
    // The count key is only rewritten by the next Save.
    for (int k = index + 1; k < oldCount; ++k)
      IniRenameSection(section + QString::number(k), section + QString::number(k - 1), file);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

TActionItem* TActions::GetDataByIndex(int index) const {
  if (index < 0 || index >= static_cast<int>(v_Actions.size())) {
    throw CaseError(
        u"Error in Actions_Class->TActions::GetDataByIndex (102) - Index > vector.size()!"_s);
  }
  // The pointer does not own the item. It stays valid while the item is in the list, and across
  // Exchange too, since only the owning pointers are swapped.
  return v_Actions[static_cast<std::size_t>(index)].get();
}

int TActions::IndexOf(const TActionItem* item) const {
  // Matches by address, so a copy is never found; null or a foreign item gives -1.
  for (std::size_t i = 0; i < v_Actions.size(); ++i)
    if (v_Actions[i].get() == item) return static_cast<int>(i);
  return -1;
}

int TActions::Count(bool withoutOwnAction) {
  if (!withoutOwnAction) return static_cast<int>(v_Actions.size());
  // -1 means unknown. For example, action ids -1, 3 and -1 give 2. A change made through
  // TActionItem::SetACTIONID directly is not seen until something else resets the cache.
  if (countWithoutOwnAction_ < 0) {
    countWithoutOwnAction_ = static_cast<int>(
        std::count_if(v_Actions.begin(), v_Actions.end(),
                      [](const std::unique_ptr<TActionItem>& a) { return !a->HasOwnAction(); }));
  }
  return countWithoutOwnAction_;
}

bool* TActions::GetpDontDelMeYet(int index) {
  if (index < 0 || index >= static_cast<int>(v_Actions.size())) {
    throw CaseError(
        u"Error in Actions_Class->TActions::GetpDontDelMeYet (188) - Index > vector.size()!"_s);
  }
  return &v_Actions[static_cast<std::size_t>(index)]->DontDelMeYet;
}

void TActions::Exchange(int index, int offset) {
  const int count = static_cast<int>(v_Actions.size());
  const int other = index + offset;
  // A zero offset is rejected only at index 0; at any other index it swaps an entry with itself.
  if (index < 0 || index >= count || other < 0 || other >= count || (index == 0 && offset == 0)) {
    throw CaseError(
        u"Error in Actions_Class->TActions::Exchange (200) - Parameters seems to be "_s
        u"invalid: Index("_s +
        QString::number(index) + u"); Offset("_s + QString::number(offset) + u"); Index+Offset("_s +
        QString::number(other) + u"); (int)v_Actions.size() ("_s + QString::number(count) +
        u")!"_s);
  }
  // Only the memory order changes; the file sections follow at the next Save.
  std::swap(v_Actions[static_cast<std::size_t>(index)], v_Actions[static_cast<std::size_t>(other)]);
}

bool TActions::MoveUp(int index) {
  try {
    // At index 0 the other index is -1, so CaseError is thrown and false is returned.
    Exchange(index, -1);
    return true;
  } catch (const CaseError&) {
    return false;
  }
}

bool TActions::MoveDown(int index) {
  try {
    // At the last index the other index equals the count, which also makes this return false.
    Exchange(index, 1);
    return true;
  } catch (const CaseError&) {
    return false;
  }
}

void TActions::SetActionId(TActionItem& item, int actionId) {
  item.SetACTIONID(actionId);
  countWithoutOwnAction_ = -1;
}
