/*
 * Gives Qt's accessibility layer its own nodes for Control, HostText and TextEditor widgets
 * through a factory that Qt calls with a class name and an object. Control nodes take their name,
 * role, state flags and actions from the control's spec, its press state and its row selection.
 * HostText nodes expose their text as the name, with a heading or static-text role. Text editors
 * get whatever make_text_editor_accessible builds. install_accessibility_factory registers the
 * factory once.
 */
#include "desktop/widgets/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include "desktop/widgets/controls.h"
#include "desktop/widgets/host_text.h"
#include "desktop/widgets/text_editor/accessible.h"
#include "desktop/widgets/text_editor/text_editor.h"

namespace tovanel::desktop {
namespace {

class ControlAccessible final : public QAccessibleWidget {
 public:
  explicit ControlAccessible(Control* control)
      : QAccessibleWidget(control, role_of(*control), QString::fromUtf8(control->spec().label)) {}

  [[nodiscard]] Control* control() const { return static_cast<Control*>(widget()); }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return QString::fromStdString(control()->spec().label);
    return QAccessibleWidget::text(t);
  }

  // The role is recomputed on each query rather than fixed at construction, so a control that
  // starts or stops being a list row reports its current role.
  QAccessible::Role role() const override { return role_of(*control()); }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    const Control& c = *control();
    s.disabled = c.is_disabled();
    // A disabled control is reported as not focusable.
    s.focusable = !c.is_disabled();
    s.pressed = c.press().pressed();
    // Only checkboxes report a check state: on sets checked, and mixed sets checkStateMixed.
    if (c.spec().kind == PushKind::Checkbox) {
      s.checkable = true;
      s.checked = c.spec().check == runtime::CheckState::on;
      s.checkStateMixed = c.spec().check == runtime::CheckState::mixed;
    }
    // Controls that are rows of a list are selectable, and Selected marks them as selected.
    if (c.row_selection() != RowSelection::NotRow) {
      s.selectable = true;
      s.selected = c.row_selection() == RowSelection::Selected;
    }
    return s;
  }

  QStringList actionNames() const override {
    // A disabled control offers no action; otherwise a checkbox offers toggle and any other
    // control offers press.
    if (control()->is_disabled()) return {};
    return {control()->spec().kind == PushKind::Checkbox ? toggleAction() : pressAction()};
  }

  void doAction(const QString& name) override {
    // Either action name activates the control, whatever its kind.
    if (name == pressAction() || name == toggleAction()) control()->activate();
  }

 private:
  static QAccessible::Role role_of(const Control& c) {
    if (c.row_selection() != RowSelection::NotRow) return QAccessible::ListItem;
    return c.spec().kind == PushKind::Checkbox ? QAccessible::CheckBox : QAccessible::Button;
  }
};

class HostTextAccessible final : public QAccessibleWidget {
 public:
  explicit HostTextAccessible(HostText* text)
      : QAccessibleWidget(text, text->heading() == Heading::On ? QAccessible::Heading
                                                               : QAccessible::StaticText) {}

  QString text(QAccessible::Text t) const override {
    const auto* host = static_cast<const HostText*>(widget());
    if (t == QAccessible::Name) return QString::fromStdString(host->text_utf8());
    return QAccessibleWidget::text(t);
  }
};

QAccessibleInterface* factory(const QString& class_name, QObject* object) {
  // Null and non-widget objects get no node from this factory.
  if (object == nullptr || !object->isWidgetType()) return nullptr;
  if (class_name == QLatin1String(Control::staticMetaObject.className()))
    return new ControlAccessible(static_cast<Control*>(object));
  if (class_name == QLatin1String(HostText::staticMetaObject.className()))
    return new HostTextAccessible(static_cast<HostText*>(object));
  if (class_name == QLatin1String(TextEditor::staticMetaObject.className()))
    return make_text_editor_accessible(static_cast<TextEditor*>(object));
  return nullptr;
}

}  // namespace

void install_accessibility_factory() {
  // The function-local static runs the lambda only on the first call, so repeated calls install
  // the factory once.
  static const bool installed = [] {
    QAccessible::installFactory(&factory);
    return true;
  }();
  (void)installed;
}

}  // namespace tovanel::desktop
