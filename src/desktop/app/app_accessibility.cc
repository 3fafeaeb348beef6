/*
 * Gives selected application widget classes a fixed accessibility role. A factory installed in
 * QAccessible compares the class name it is asked about with the names in kEntries. On a match it
 * wraps the widget in RoleAccessible with that entry's role; for any other class it returns null.
 */
#include "desktop/app/app_accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include "desktop/app/guest_title_bar.h"
#include "desktop/app/guest_window.h"
#include "desktop/app/main_window.h"
#include "desktop/app/sidebar_volume_row.h"

namespace tovanel::desktop {
namespace {

// Names come from the widget's accessible name, else its window title.
class RoleAccessible final : public QAccessibleWidget {
 public:
  RoleAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

  // An unnamed widget falls back to its window title.
  [[nodiscard]] QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) {
      const QString name = widget()->accessibleName();
      return name.isEmpty() ? widget()->windowTitle() : name;
    }
    return QAccessibleWidget::text(t);
  }
};

struct Entry {
  const QMetaObject* type;
  QAccessible::Role role;
};

const Entry kEntries[] = {
    {&MainWindow::staticMetaObject, QAccessible::Window},
    {&GuestWindow::staticMetaObject, QAccessible::Window},
    {&SidebarVolumeRow::staticMetaObject, QAccessible::StaticText},
    {&GuestTitleBar::staticMetaObject, QAccessible::StaticText},
};

QAccessibleInterface* factory(const QString& class_name, QObject* object) {
  // Only widget objects are wrapped, because RoleAccessible casts the object to QWidget.
  if (object == nullptr || !object->isWidgetType()) return nullptr;
  for (const Entry& entry : kEntries) {
    if (class_name == QLatin1String(entry.type->className())) {
      return new RoleAccessible(static_cast<QWidget*>(object), entry.role);
    }
  }
  return nullptr;
}

}  // namespace

void install_app_accessibility() {
  // The static local runs its initializer only on the first call, so the factory is installed once
  // however many widgets call this.
  static const bool installed = [] {
    QAccessible::installFactory(&factory);
    return true;
  }();
  (void)installed;
}

}  // namespace tovanel::desktop
