#pragma once

#include "config/schema_store.h"
#include "store/store.h"

#include <string>

// GET /api/documents/export: every document, oldest first. Columns: id, name,
// original_name, status, routed_path, timestamp, then the active schema's fields and every
// other metadata key in order of first appearance.
class CsvExport {
public:
    CsvExport(Store& store, SchemaStore& schemas) : _store(store), _schemas(schemas) {}
    std::string csv() const;

    // One cell: quoted when needed (RFC 4180), and never read as a formula by a spreadsheet.
    static std::string cell(std::string value);

private:
    Store& _store;
    SchemaStore& _schemas;
};
