#pragma once

// Where the docked assistant panel meets the Command Center: the way back from an entry
// the panel opened to the dashboard's own entry. assistant_dock.cpp also holds the
// panel's plain logic (DashboardAssistantPanel's static rules and its inputs).

#include "screens/dashboard/dashboard_state.h"

#include <QList>

namespace AssistantDock {

// The dashboard entry behind an entry the panel opened: the listed file of that id and
// name (a file of the folder preview), else the listed document at its path (a citation,
// or a file filed a moment ago), else the entry itself. The panel names such entries by
// file name, so that last one names no backend document.
FileEntry resolve(const FileEntry& opened, const QList<FileEntry>& entries);

} // namespace AssistantDock
