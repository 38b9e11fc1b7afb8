#pragma once

#include "config/schema.h"
#include "store/store.h"

#include <mutex>

// The active schema, persisted in the database; defaults until one is saved.
class SchemaStore {
public:
    explicit SchemaStore(Store& store);
    Schema current() const;
    void save(const Schema& schema);
    // Whether the user ever chose the monitored folder (first-run dialog).
    bool folderConfigured() const;
    void markFolderConfigured();

private:
    Store& _store;
    mutable std::mutex _mu;
    Schema _schema;
    bool _folderConfigured = false;
};
