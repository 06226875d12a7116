#pragma once

#include <QAccessible>

/**
 * Roles for the program's own widgets that Qt would take for plain containers: a screen reader
 * reads a status bar or a panel, and passes over what it takes for layout.
 */
namespace AccessibleRoles {

/** Every widget of the class, as its QMetaObject names it, shows in that role. */
void Assign(const QString& className, QAccessible::Role role);

} // namespace AccessibleRoles
