/*
 * Provides the building blocks of the listing reader: UTF-8 to QString conversion, the key-to-slot
 * tables, a per-reply table of shared texts, and Capture, which rebuilds a nested value as
 * ordered_json so it can be dumped as text.
 */
#include "screens/dashboard/listing_values.h"

namespace ListingValues {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

Slot topSlot(std::string_view name) {
    if (name == "files") return Slot::Files;
    if (name == "folders") return Slot::Folders;
    return Slot::Ignored;
}
Slot recordSlot(std::string_view name) {
    // The switch on length means each name is compared against at most three candidates. For
    // example, "subfolder" (9) is checked only against "timestamp" and "subfolder".
    switch (name.size()) {
    case 2: return name == "id" ? Slot::Id : Slot::Ignored;
    case 4:
        if (name == "name") return Slot::Name;
        return name == "path" ? Slot::Path : Slot::Ignored;
    case 6: return name == "status" ? Slot::Status : Slot::Ignored;
    case 8: return name == "metadata" ? Slot::Metadata : Slot::Ignored;
    case 9:
        if (name == "timestamp") return Slot::Timestamp;
        return name == "subfolder" ? Slot::Subfolder : Slot::Ignored;
    case 11: return name == "routed_path" ? Slot::RoutedPath : Slot::Ignored;
    case 13:
        if (name == "original_name") return Slot::OriginalName;
        if (name == "field_sources") return Slot::FieldSources;
        return name == "absolute_path" ? Slot::AbsolutePath : Slot::Ignored;
    default: return Slot::Ignored;
    }
}
Slot folderSlot(std::string_view name) {
    if (name == "name") return Slot::FolderName;
    if (name == "path") return Slot::FolderPath;
    return Slot::Ignored;
}

const QString& SharedTexts::get(std::string_view utf8) {
    if (const auto it = _texts.find(utf8); it != _texts.end()) return it->second;
    // The QString is made once per distinct byte string. Since unordered_map keeps references to
    // its elements valid across rehashing, the returned reference stays usable.
    return _texts.emplace(std::string(utf8), qs(utf8)).first->second;
}

void Capture::begin(bool object) {
    _value = object ? nlohmann::ordered_json::object() : nlohmann::ordered_json::array();
    // _open starts holding only the root, so active() is true until that root's end().
    _open.assign(1, &_value);
}

void Capture::add(nlohmann::ordered_json value) {
    // _open holds only the chain of ancestors still open. Siblings added here may move their
    // parent's storage, but a sibling is never open by then.
    nlohmann::ordered_json& parent = *_open.back();
    const bool nested = value.is_structured();
    nlohmann::ordered_json* added;
    if (parent.is_array()) {
        parent.push_back(std::move(value));
        added = &parent.back();
    } else {
        // A repeated key overwrites the existing member and keeps its first position.
        added = &(parent[_key] = std::move(value));
    }
    if (nested) _open.push_back(added);
}

bool Capture::end() {
    _open.pop_back();
    return _open.empty();
}

} // namespace ListingValues
