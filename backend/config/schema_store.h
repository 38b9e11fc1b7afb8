#pragma once

#include "config/schema.h"
#include "store/store.h"

#include <functional>
#include <mutex>

// The active schema, persisted in the database; defaults until one is saved.
class SchemaStore {
public:
    explicit SchemaStore(Store& store);
    Schema current() const;
    // Replaces the schema; returns the one it replaced.
    Schema save(const Schema& schema);
    // Reads, changes and saves the schema as one step, so a schema saved at the same time is
    // never overwritten with what was read before it. Returns the schema before the change.
    Schema update(const std::function<void(Schema&)>& change);
    // Whether the user ever chose the monitored folder (first-run dialog).
    bool folderConfigured() const;
    void markFolderConfigured();

private:
    Store& _store;
    mutable std::mutex _mu;
    Schema _schema;
    bool _folderConfigured = false;
};
