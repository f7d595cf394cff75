/*
 * Translates forms from the language file. CollectComponents walks the form's descendants once,
 * pairing labeled edits with their buddy labels and dropping Qt's own parts and radio-group items.
 * RoleOf then decides for each object which texts it takes, and SetCaption and SetHint write them.
 * MissingLanguageKeys walks the same components with the same roles, so the two must change
 * together. The radio-group helpers treat the direct QRadioButton children of a marked group box
 * as its item list, in child order.
 */
#include "gui/common/TranslateForm.h"

#include <QAbstractButton>
#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QVariant>
#include <algorithm>

#include "language/TLanguage_Base.h"

using namespace Qt::StringLiterals;

namespace {

// Decides which keys a component reads and where their texts go.
enum class Role {
  None,         // not translated
  Label,        // QLabel
  Button,       // QAbstractButton
  TabPage,      // page of a QTabWidget
  GroupBox,     // QGroupBox
  RadioGroup,   // QGroupBox marked "radioGroup"
  LabeledEdit,  // QLineEdit marked "labeledEdit"
  Control,      // any other widget: hint only
  Menu,         // QMenu
  MenuItem,     // QAction
};

// Qt names its own parts "qt_..." or "_q_...", except the scroll buttons of a
// tab bar; none of them is a component of the form, and neither is a part
// that a .ui file had to name but marked as none.
bool HasComponentName(const QObject* object) {
  const QString name = object->objectName();
  // An invalid variant means the property was never set, so the object counts as a component.
  const QVariant component = object->property("languageComponent");
  return !name.isEmpty() && !name.startsWith(u"qt_"_s) && !name.startsWith(u"_q_"_s) &&
         !qobject_cast<const QTabBar*>(object->parent()) &&
         (!component.isValid() || component.toBool());
}

bool ShowsHint(const QWidget* widget) {
  // An unset showHint reads as true, so hints are on unless a widget turns them off.
  const QVariant value = widget->property("showHint");
  return !value.isValid() || value.toBool();
}

bool IsLabeledEdit(const QObject* object) {
  return qobject_cast<const QLineEdit*>(object) && object->property("labeledEdit").toBool();
}

QTabWidget* OwningTabWidget(const QWidget* widget) {
  // A tab page's parent is the tab widget's internal stack; indexOf confirms the widget is one of
  // its pages.
  auto* stack = qobject_cast<QStackedWidget*>(widget->parentWidget());
  auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
  return tabs && tabs->indexOf(const_cast<QWidget*>(widget)) >= 0 ? tabs : nullptr;
}

// What the walk over one form knows beyond the single component.
struct FormComponents {
  QList<QObject*> components;
  // Filled before the components are judged, so that RoleOf can hide these labels and SetCaption
  // can reach them.
  QHash<const QLineEdit*, QLabel*> editLabels;  // labeled edit -> its label
};

FormComponents CollectComponents(QWidget* form) {
  FormComponents result;
  // One list serves both passes, and the label pairing is complete before any role is decided.
  const QList<QObject*> all = form->findChildren<QObject*>();
  for (QObject* object : all) {
    auto* label = qobject_cast<QLabel*>(object);
    if (!label) continue;
    auto* edit = qobject_cast<QLineEdit*>(label->buddy());
    // When two labels share a buddy, the first one found keeps the edit and the other stays an
    // ordinary label.
    if (edit && IsLabeledEdit(edit) && !result.editLabels.contains(edit)) {
      result.editLabels.insert(edit, label);
    }
  }
  for (QObject* object : all) {
    // The items of a radio group are its own (translating it may delete them).
    auto* button = qobject_cast<QRadioButton*>(object);
    // Only radio buttons whose parent is a radio group are skipped; any others remain Buttons.
    if (button && IsRadioGroup(button->parentWidget())) continue;
    if (HasComponentName(object)) result.components.append(object);
  }
  return result;
}

Role RoleOf(const QObject* object, const FormComponents& form) {
  // Actions come first because they are not widgets and would otherwise be Role::None.
  if (qobject_cast<const QAction*>(object)) return Role::MenuItem;
  const auto* widget = qobject_cast<const QWidget*>(object);
  if (!widget) return Role::None;
  if (qobject_cast<const QMenu*>(widget)) return Role::Menu;
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    // Labels of labeled edits get their text through the edit, so they would otherwise be set
    // twice.
    for (const QLabel* editLabel : form.editLabels) {
      if (editLabel == label) return Role::None;  // spoken for by its labeled edit
    }
    return Role::Label;
  }
  if (qobject_cast<const QAbstractButton*>(widget)) return Role::Button;
  if (qobject_cast<const QGroupBox*>(widget)) {
    return IsRadioGroup(widget) ? Role::RadioGroup : Role::GroupBox;
  }
  if (IsLabeledEdit(widget)) return Role::LabeledEdit;
  // Only widgets matching none of the checks above are tried as tab pages, so a QLabel used
  // directly as a page stays a Label.
  if (OwningTabWidget(widget)) return Role::TabPage;
  return Role::Control;
}

// Controls take only hints, and None takes nothing.
bool HasCaption(Role role) { return role != Role::None && role != Role::Control; }

QLabel* LabelOf(const QObject* object, const FormComponents& form) {
  // A non-edit object casts to null, and both it and an edit without a label give nullptr.
  return form.editLabels.value(qobject_cast<const QLineEdit*>(object), nullptr);
}

// The casts rely on RoleOf having chosen the role from this object's type; name and section are
// needed only for the extra keys of radio groups and labeled edits.
void SetCaption(QObject* object, Role role, const QString& value, const QString& name,
                const QString& section, const FormComponents& form,
                const TLanguage_Base& language) {
  switch (role) {
    case Role::Label:
      static_cast<QLabel*>(object)->setText(value);
      break;
    case Role::Button:
      static_cast<QAbstractButton*>(object)->setText(value);
      break;
    case Role::TabPage: {
      auto* page = static_cast<QWidget*>(object);
      QTabWidget* tabs = OwningTabWidget(page);
      tabs->setTabText(tabs->indexOf(page), value);
      break;
    }
    case Role::GroupBox:
      static_cast<QGroupBox*>(object)->setTitle(value);
      break;
    case Role::RadioGroup: {
      auto* group = static_cast<QGroupBox*>(object);
      group->setTitle(value);
      QStringList items;
      // A missing list keeps the items the group has.
      if (language.ReadFromLangfile(section, name + u"->Items"_s, items)) {
        // For example, three items for a two-button group relabel both buttons, add a third, and
        // keep the checked index.
        SetRadioGroupItems(group, items);
      }
      break;
    }
    case Role::LabeledEdit:
      if (QLabel* label = LabelOf(object, form)) {
        // The caption goes to the buddy label, so an edit without one gets no text.
        label->setText(value);
        if (ShowsHint(label))
          label->setToolTip(language.GetString(section, name + u"->LabelHint"_s));
      }
      break;
    case Role::Menu:
      static_cast<QMenu*>(object)->setTitle(value);
      break;
    case Role::MenuItem: {
      auto* action = static_cast<QAction*>(object);
      // An action whose text is "-" is treated like a real separator and keeps its text.
      if (!action->isSeparator() && action->text() != u"-"_s) action->setText(value);
      break;
    }
    case Role::Control:
    case Role::None:
      break;
  }
}

// An empty hint, as from a present but empty key, clears the tool tip.
void SetHint(QObject* object, Role role, const QString& hint) {
  if (role == Role::TabPage) {
    auto* page = static_cast<QWidget*>(object);
    // Over the page itself the hint would cover every control without one of its own.
    QTabWidget* tabs = OwningTabWidget(page);
    tabs->setTabToolTip(tabs->indexOf(page), hint);
  } else {
    static_cast<QWidget*>(object)->setToolTip(hint);
  }
}

bool TakesHint(const QObject* object, Role role) {
  // The static cast holds because MenuItem, the only role that can be a non-widget, is excluded
  // before ShowsHint is reached.
  return role != Role::None && role != Role::Menu && role != Role::MenuItem &&
         ShowsHint(static_cast<const QWidget*>(object));
}

void ClearRadioGroup(QGroupBox* group) {
  // Each button's exclusivity is restored afterwards, so later clicks still act as one group.
  for (QRadioButton* button : RadioGroupItems(group)) {
    // An exclusive button cannot be unchecked while it is the checked one.
    const bool exclusive = button->autoExclusive();
    button->setAutoExclusive(false);
    button->setChecked(false);
    button->setAutoExclusive(exclusive);
  }
}

}  // namespace

QString FormSection(const QWidget* widget) {
  // The walk stops at the first window, so a dialog does not inherit its parent window's section.
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant section = w->property("languageSection");
    if (section.isValid()) return section.toString();
    if (w->isWindow()) break;
  }
  // A null widget gives an empty section.
  return widget ? widget->window()->objectName() : QString();
}

void TranslateForm(QWidget* form, const TLanguage_Base& language) {
  if (!form) return;
  const QString section = FormSection(form);
  // GetString returns this marker for a missing key, which is how a missing key is told apart from
  // an empty one.
  const QString notFound = language.NotFoundText();

  if (form->isWindow()) {
    const QString caption = language.GetString(section, u"Caption"_s);
    // A missing caption leaves the window title from the form in place.
    if (caption != notFound) form->setWindowTitle(caption);
  }

  const FormComponents components = CollectComponents(form);
  for (QObject* object : components.components) {
    const Role role = RoleOf(object, components);
    if (role == Role::None) continue;
    const QString name = object->objectName();
    if (HasCaption(role)) {
      const QString value = language.GetString(section, name + u"->Caption"_s);
      if (value != notFound) SetCaption(object, role, value, name, section, components, language);
    }
    if (TakesHint(object, role))
      SetHint(object, role, language.GetString(section, name + u"->Hint"_s));
  }
}

bool LoadComboBoxItems(QComboBox* comboBox, const QString& section, bool keepSelection,
                       const TLanguage_Base& language) {
  if (!comboBox) return false;
  // For example, an empty section for a combo box in a form without languageSection uses the
  // window's objectName.
  const QString usedSection = section.isEmpty() ? FormSection(comboBox) : section;
  QStringList items;
  // The read's result is ignored; only an exception stops the load, and the combo box then stays
  // untouched.
  try {
    language.ReadFromLangfile(usedSection, comboBox->objectName() + u"->Items"_s, items);
  } catch (const std::exception&) {
    return false;
  }
  // The blocker covers clear, addItems and setCurrentIndex, and it is released when the function
  // returns.
  const QSignalBlocker blocker(comboBox);
  const int previous = comboBox->currentIndex();
  comboBox->clear();
  comboBox->addItems(items);
  // For example, previous 4 with 3 new items gives -1, while previous 1 with 3 items stays 1.
  comboBox->setCurrentIndex(keepSelection && previous >= 0 && previous < items.size() ? previous
                                                                                      : -1);
  return true;
}

QStringList MissingLanguageKeys(QWidget* form, const TLanguage_Base& language) {
  QStringList missing;
  if (!form) return missing;
  const QString section = FormSection(form);
  const QString notFound = language.NotFoundText();
  // Each missing key is reported with its section, for example section S and key B->Hint give
  // "S/B->Hint".
  const auto check = [&](const QString& key) {
    if (language.GetString(section, key) == notFound) missing.append(section + u'/' + key);
  };

  if (form->isWindow()) check(u"Caption"_s);
  const FormComponents components = CollectComponents(form);
  for (QObject* object : components.components) {
    const Role role = RoleOf(object, components);
    if (role == Role::None) continue;
    const QString name = object->objectName();
    // Separators are skipped before any check, matching SetCaption, which never gives them text.
    if (role == Role::MenuItem && static_cast<QAction*>(object)->isSeparator()) continue;
    if (HasCaption(role)) check(name + u"->Caption"_s);
    if (role == Role::RadioGroup) {
      QStringList items;
      // Item lists report absence through a false result rather than through the not-found text.
      if (!language.ReadFromLangfile(section, name + u"->Items"_s, items)) {
        missing.append(section + u'/' + name + u"->Items"_s);
      }
    }
    if (role == Role::LabeledEdit) {
      const QLabel* label = LabelOf(object, components);
      // The label hint is checked only where SetCaption would set it: on an edit whose label
      // exists and shows hints.
      if (label && ShowsHint(label)) check(name + u"->LabelHint"_s);
    }
    if (TakesHint(object, role)) check(name + u"->Hint"_s);
  }
  return missing;
}

bool IsRadioGroup(const QWidget* widget) {
  return qobject_cast<const QGroupBox*>(widget) && widget->property("radioGroup").toBool();
}

QList<QRadioButton*> RadioGroupItems(const QGroupBox* group) {
  if (!group) return {};
  // Only direct children count, in child order; buttons placed by the group's layout are still its
  // direct children.
  return group->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
}

int RadioGroupIndex(const QGroupBox* group) {
  const QList<QRadioButton*> items = RadioGroupItems(group);
  // The first checked button wins, and an empty or null group gives -1.
  for (qsizetype i = 0; i < items.size(); ++i) {
    if (items[i]->isChecked()) return static_cast<int>(i);
  }
  return -1;
}

void SetRadioGroupIndex(QGroupBox* group, int index) {
  const QList<QRadioButton*> items = RadioGroupItems(group);
  // For example, 7 with 3 items becomes 2 and -5 becomes -1; with no items every index becomes -1.
  index = std::clamp(index, -1, static_cast<int>(items.size()) - 1);
  if (index < 0) {
    ClearRadioGroup(group);
  } else {
    // Checking an auto-exclusive button unchecks its checked sibling.
    items[index]->setChecked(true);
  }
}

void SetRadioGroupItems(QGroupBox* group, const QStringList& items) {
  if (!group) return;
  // Read before any button is deleted, so the old index survives as far as the new count allows.
  const int previous = RadioGroupIndex(group);
  QList<QRadioButton*> buttons = RadioGroupItems(group);
  while (buttons.size() > items.size()) delete buttons.takeLast();
  QLayout* layout = group->layout();
  // New buttons need a layout to be placed; reused buttons keep their current position.
  if (!layout) layout = new QVBoxLayout(group);
  for (qsizetype i = 0; i < items.size(); ++i) {
    if (i < buttons.size()) {
      buttons[i]->setText(items[i]);
    } else {
      auto* button = new QRadioButton(items[i], group);
      layout->addWidget(button);
      // A group that is shown already does not show children added later by itself.
      if (group->isVisible()) button->show();
    }
  }
  // For example, if the second of two items was checked and the list shrinks to one item, the
  // first item ends up checked.
  SetRadioGroupIndex(group, previous);
}
