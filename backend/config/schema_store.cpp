#include "config/schema_store.h"

SchemaStore::SchemaStore(Store& store) : _store(store), _schema(schema::defaults()) {
    if (auto body = _store.schemaJson()) {
        Schema loaded;
        if (!schema::parse(Json::parse(*body, nullptr, false), loaded)) _schema = loaded;
    }
    _folderConfigured = _store.setting("monitored_folder_configured").value_or("") == "true";
}

Schema SchemaStore::current() const {
    std::lock_guard lock(_mu);
    return _schema;
}

void SchemaStore::save(const Schema& schema) {
    std::lock_guard lock(_mu);
    _store.saveSchemaJson(dumpJson(schema.toJson()));
    _schema = schema;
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
