/*
 * Keeps the active schema in memory behind a mutex and writes each change to the store before the
 * copy in memory changes. A stored schema that parse rejects is ignored and the defaults stay.
 */
#include "config/schema_store.h"

SchemaStore::SchemaStore(Store& store) : _store(store), _schema(schema::defaults()) {
    if (auto body = _store.schemaJson()) {
        Schema loaded;
        // parse returns no message on success, so only a schema that passes every check replaces
        // the defaults.
        if (!schema::parse(Json::parse(*body, nullptr, false), loaded)) _schema = loaded;
    }
    _folderConfigured = _store.setting("monitored_folder_configured").value_or("") == "true";
}

Schema SchemaStore::current() const {
    std::lock_guard lock(_mu);
    return _schema;
}

Schema SchemaStore::save(const Schema& schema) {
    return update([&](Schema& s) { s = schema; });
}

Schema SchemaStore::update(const std::function<void(Schema&)>& change) {
    std::lock_guard lock(_mu);
    Schema before = _schema;
    Schema next = _schema;
    change(next);
    // Writes before assigning, so if saving throws, the schema in memory stays as it was.
    _store.saveSchemaJson(dumpJson(next.toJson()));
    _schema = std::move(next);
    return before;
}

bool SchemaStore::folderConfigured() const {
    std::lock_guard lock(_mu);
    return _folderConfigured;
}

void SchemaStore::markFolderConfigured() {
    std::lock_guard lock(_mu);
    _store.setSetting("monitored_folder_configured", "true");
    _folderConfigured = true;
}
