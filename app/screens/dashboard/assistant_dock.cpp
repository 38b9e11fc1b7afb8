#include "screens/dashboard/assistant_dock.h"

using nlohmann::ordered_json;

namespace {

std::string utf8(const QString& text) { return text.toStdString(); }

QString textOf(const ordered_json& map, const char* key) {
    const auto it = map.find(key);
    return it != map.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

namespace AssistantDock {

ordered_json entryMap(const FileEntry& entry) {
    ordered_json metadata = ordered_json::object();
    for (const MetaField& field : entry.metadata.fields())
        metadata[utf8(field.key)] = field.isNull ? ordered_json() : ordered_json(utf8(field.text));
    ordered_json map{{"id", utf8(entry.id)}, {"name", utf8(entry.name)}};
    if (entry.originalName) map["original_name"] = utf8(*entry.originalName);
    map["status"] = utf8(entry.status);
    map["metadata"] = std::move(metadata);
    map["routed_path"] = utf8(entry.routedPath);
    if (entry.absolutePath) map["absolute_path"] = utf8(*entry.absolutePath);
    map["timestamp"] = utf8(entry.timestamp);
    map["subfolder"] = utf8(entry.subfolder);
    map["source"] = utf8(entry.source);
    return map;
}

FileEntry resolve(const ordered_json& map, const QList<FileEntry>& entries) {
    if (!map.is_object()) return {};
    const QString id = textOf(map, "id");
    const QString name = textOf(map, "name");
    for (const FileEntry& entry : entries)
        if (!id.isEmpty() && entry.id == id && entry.name == name) return entry;
    const QString path = textOf(map, "routed_path");
    if (!path.isEmpty()) {
        for (const FileEntry& entry : entries)
            if (entry.absolutePath == path || entry.routedPath == path) return entry;
    }
    DocumentRecord record = DocumentRecord::fromJson(map);
    record.id = std::nullopt; // a file name, not a document id of the backend
    return FileEntry::fromRecordAsSent(record);
}

} // namespace AssistantDock
