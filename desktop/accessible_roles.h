// SPDX-License-Identifier: Apache-2.0
// What a screen reader is told the window's parts are, where the toolkit's own guess is wrong:
// the navigation column is a list of page tabs, of which the chosen one is selected (the toolkit
// calls its checkable buttons check boxes), and a window of its own, such as the FAQ's, is a
// window (the toolkit calls a plain widget a filler), and a table is named after the heading or
// caption above it.
#ifndef ORV_DESKTOP_ACCESSIBLE_ROLES_H
#define ORV_DESKTOP_ACCESSIBLE_ROLES_H

#include <QString>

class QAbstractButton;

namespace orv::desktop {

// The name of the navigation column's frame; its checkable buttons are its page tabs.
inline const QString kNavigationName = QStringLiteral("navigation");

// InstallAccessibleRoles installs the roles and names above for the process, once the
// application exists; later calls do nothing.
void InstallAccessibleRoles();

// TellSelectionChanged tells a screen reader that the navigation item |tab| was selected or
// deselected. Call after its mark changed.
void TellSelectionChanged(QAbstractButton* tab);

}  // namespace orv::desktop

#endif  // ORV_DESKTOP_ACCESSIBLE_ROLES_H
