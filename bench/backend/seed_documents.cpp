// Fills a data folder with N stored documents (default 10,000) for the HTTP benchmark:
//   vellumar_seed_documents DATA_DIR [N]
#include "store/store.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    // A first argument starting with '-' is taken as an option rather than a folder, and gets the
    // usage text.
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: vellumar_seed_documents DATA_DIR [N]\n");
        return 2;
    }
    // A non-numeric N becomes 0, which leaves only an empty insert at the end.
    int n = argc > 2 ? std::atoi(argv[2]) : 10000;
    std::filesystem::create_directories(argv[1]);
    Store store((std::filesystem::path(argv[1]) / "knowledge_base.db").string());
    const char* types[] = {"Lease", "Invoice", "Receipt", "Maintenance Request", "Insurance"};
    std::vector<DocumentRow> batch;
    for (int i = 0; i < n; ++i) {
        DocumentRow r;
        const char* type = types[i % 5];
        std::string address = std::to_string(100 + i % 250) + "_Main_Street";
        r.name = "document_" + std::to_string(i) + ".pdf";
        r.originalName = r.name;
        // Every seventh document (i = 0, 7, 14, …) is pending review, with confidence 60 and the
        // folder Manual_Review. The others are filed under type/address, e.g. i=1 gives
        // "Invoice/101_Main_Street".
        bool review = i % 7 == 0;
        r.status = review ? "pending_review" : "completed";
        r.metadata = Json::object();
        r.metadata["document_type"] = type;
        r.metadata["property_address"] = address;
        r.metadata["tenant_or_vendor"] = "Tenant " + std::to_string(i % 300);
        r.metadata["date"] = "2024-0" + std::to_string(1 + i % 9) + "-15";
        r.metadata["total_amount"] = std::to_string(500 + i % 2000);
        r.metadata["confidence_score"] = review ? 60 : 88;
        r.documentType = type;
        r.folder = review ? "Manual_Review" : std::string(type) + "/" + address;
        // Every row shares this one placeholder hash.
        r.sha256 = std::string(64, 'a');
        r.fileSize = 2048;
        r.sourceKind = "inbox";
        r.lastFrom = "inbox";
        r.engine = "heuristic";
        // Every fiftieth document (i = 49, 99, …) is marked as a duplicate of id 1.
        if (i % 50 == 49) r.duplicateOf = 1;
        r.processedAt = "2026-01-01 10:00:00";
        // filedSeq runs from 1 to n in loop order.
        r.filedSeq = i + 1;
        batch.push_back(std::move(r));
        // Inserting in batches of 5000 bounds the memory the rows take. The call after the loop
        // flushes the rest, which is empty when n is a multiple of 5000.
        if (batch.size() == 5000) {
            store.insertDocuments(batch);
            batch.clear();
        }
    }
    store.insertDocuments(batch);
    std::printf("seeded %d documents into %s\n", n, argv[1]);
    return 0;
}
