#pragma once

// Where the docked assistant panel meets the Command Center: the dashboard's file
// entries as the entry maps the panel reads and hands back, and the way back from an
// entry map the panel opened to the dashboard's own entry.

#include "screens/dashboard/dashboard_state.h"

#include <QList>
#include <nlohmann/json.hpp>

namespace AssistantDock {

// A dashboard file entry as an entry map (`id`, `name`, `original_name`, `status`,
// `metadata`, `routed_path`, `absolute_path`, `timestamp`, `subfolder`, `source`).
nlohmann::ordered_json entryMap(const FileEntry& entry);

// The dashboard entry behind an entry map the panel opened: the listed file of that id
// and name (a file of the folder preview), else the listed document at that path (a
// citation, or a file filed a moment ago), else an entry made from the map alone. The
// panel names such entries by file name, so that last one names no backend document.
FileEntry resolve(const nlohmann::ordered_json& map, const QList<FileEntry>& entries);

} // namespace AssistantDock
