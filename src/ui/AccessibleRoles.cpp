/*
 * Gives widgets an accessible role by class name: Assign fills a table, and a factory registered
 * with Qt looks classes up in it when an interface is requested.
 */
#include "ui/AccessibleRoles.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QWidget>

namespace {

QHash<QString, QAccessible::Role>& assignedRoles()
{
    static QHash<QString, QAccessible::Role> roles;
    return roles;
}

QAccessibleInterface* widgetInRole(const QString& className, QObject* object)
{
    const auto role = assignedRoles().constFind(className);
    // Returning null leaves the object to Qt's other factories.
    if (role == assignedRoles().cend() || !object || !object->isWidgetType()) {
        return nullptr;
    }
    // The widget's accessible name and description are its text, as for any widget.
    return new QAccessibleWidget(static_cast<QWidget*>(object), *role);
}

} // namespace

void AccessibleRoles::Assign(const QString& className, QAccessible::Role role)
{
    // Entries are not removed, so the table is empty only before the first assignment and the
    // factory is installed once.
    if (assignedRoles().isEmpty()) {
        QAccessible::installFactory(&widgetInRole);
    }
    assignedRoles().insert(className, role);
}
