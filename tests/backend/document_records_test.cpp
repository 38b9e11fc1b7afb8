// The document record the screens read (id, names, status, metadata, paths, timestamp,
// subfolder, size and the rest) comes from one builder, for single records and listings alike.
#include "backend_harness.h"
#include "core/change_coalescer.h"
#include "services/archive_browser.h"
#include "records/document_records.h"
#include "util/gzip.h"

#include <zlib.h>

namespace {

// Builds a row whose values depend only on its arguments: status "completed" gives confidence 91
// and stored field sources, any other status gives 40 and none, and ocrUsed is true only for the
// empty (archive root) folder, so each expected record can be derived from the case alone.
DocumentRow row(const std::string& name, const std::string& folder, const std::string& status) {
    DocumentRow r;
    r.name = name;
    r.originalName = "orig " + name;
    r.status = status;
    r.metadata = Json::object();
    r.metadata["document_type"] = "Invoice";
    r.metadata["total_amount"] = 2.0;
    // 91 and 40 sit on either side of the review split, so a completed row and a pending one carry
    // plausible scores.
    r.metadata["confidence_score"] = status == "completed" ? 91 : 40;
    r.folder = folder;
    r.sha256 = std::string(64, 'b');
    r.fileSize = 4096;
    r.sourceKind = "inbox";
    r.ocrUsed = folder.empty();
    r.engine = "heuristic";
    // The timestamp member of the record is expected to be this text unchanged.
    r.processedAt = "2026-03-05 09:30:00";
    // Filed documents keep where each value was read; those filed before have nothing stored.
    if (status == "completed")
        r.fieldSources = R"({"document_type":null,"total_amount":{"page":1,"boxes":[[1.5,2,3,4]]}})";
    return r;
}

// One record shape per case; expected holds only routed_path, subfolder and duplicate_of, and is
// merged over the common members the test builds itself.
struct RecordCase {
    std::string name;
    std::string folder;
    std::string status;
    bool duplicate = false;
    Json expected; // the members that depend on the case
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class RecordFields : public ::testing::TestWithParam<RecordCase> {};

// Two rows go into a fresh store: a first original, so the duplicate case has a real id to point
// at, then the case's own row; the listing is therefore expected to hold exactly two records.
TEST_P(RecordFields, HoldTheFieldsTheScreensRead) {
    const auto& c = GetParam();
    TempDir dir;
    Store store((dir.path / "knowledge_base.db").string());
    const fs::path root = dir.path / "Organized_Archives";
    DocumentRecords records(store, root);
    // The original's originalName is "orig first.pdf", which is what the duplicate case expects
    // under duplicate_of, not an id.
    DocumentRow original = row("first.pdf", "Invoice", "completed");
    original.id = store.insertDocument(original);
    DocumentRow r = row(c.name, c.folder, c.status);
    if (c.duplicate) r.duplicateOf = original.id;
    // Set on every case so the learned_fields member is always present and checked as an array of
    // names.
    r.learnedFields = {"document_type"};
    r.id = store.insertDocument(r);

    // Single-record path; the listing path is compared against this same Json further down.
    const Json rec = records.record(r);
    const std::string abs = paths::toUtf8(paths::join(root, c.folder) / c.name);
    // The id is written as a string, so id 2 is expected as "2", not 2.
    Json expected = {{"id", std::to_string(r.id)},
                     {"name", c.name},
                     {"filename", c.name},
                     {"original_name", "orig " + c.name},
                     {"status", c.status},
                     {"metadata", r.metadata},
                     {"absolute_path", abs},
                     {"path", abs},
                     {"timestamp", "2026-03-05 09:30:00"},
                     {"file_size", 4096},
                     {"sha256", std::string(64, 'b')},
                     {"ocr_used", c.folder.empty()},
                     {"engine", "heuristic"},
                     {"source", "inbox"},
                     {"field_sources", c.status == "completed" ? Json::parse(r.fieldSources) : Json::object()},
                     {"learned_fields", Json::array({"document_type"})}};
    // update adds or overwrites the per-case members, so a case may replace a common member
    // without the loop changing.
    expected.update(c.expected);
    for (const auto& [key, value] : expected.items()) EXPECT_EQ(rec.value(key, Json()), value) << key;
    // Together with the loop this makes the match exact: every expected member has its value and
    // the record has no extra members.
    EXPECT_EQ(rec.size(), expected.size()) << rec.dump();
    // Member order of the metadata is kept, and 2.0 stays 2.0.
    EXPECT_EQ(rec["metadata"].dump(), R"({"document_type":"Invoice","total_amount":2.0,"confidence_score":)" +
                                          std::to_string(r.metadata["confidence_score"].get<int>()) + "}");

    // A listing writes the same record, from rows that keep their metadata as stored text.
    auto listed = Json::parse(records.recordsJson(store.documentsForListing()));
    ASSERT_EQ(listed.size(), 2u);
    // listed[0] is the row inserted second, so the listing puts the later row first.
    EXPECT_EQ(listed[0], rec);
}

// The root case shows the empty folder reported as subfolder "Root" while routed_path has no
// folder part; the duplicate case shows duplicate_of carrying the original's original name.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordFields,
    ::testing::Values(RecordCase{"filed_in_a_folder",
                                 "Invoice/12_Oak_Road",
                                 "completed",
                                 false,
                                 {{"routed_path", "Organized_Archives/Invoice/12_Oak_Road/filed_in_a_folder"},
                                  {"subfolder", "Invoice/12_Oak_Road"},
                                  {"duplicate_of", nullptr}}},
                      RecordCase{"at_the_archive_root",
                                 "",
                                 "completed",
                                 false,
                                 {{"routed_path", "Organized_Archives/at_the_archive_root"},
                                  {"subfolder", "Root"},
                                  {"duplicate_of", nullptr}}},
                      RecordCase{"waiting_in_review",
                                 "Manual_Review",
                                 "pending_review",
                                 false,
                                 {{"routed_path", "Organized_Archives/Manual_Review/waiting_in_review"},
                                  {"subfolder", "Manual_Review"},
                                  {"duplicate_of", nullptr}}},
                      RecordCase{"duplicate",
                                 "Invoice",
                                 "completed",
                                 true,
                                 {{"routed_path", "Organized_Archives/Invoice/duplicate"},
                                  {"subfolder", "Invoice"},
                                  {"duplicate_of", "orig first.pdf"}}}),
    [](const auto& info) { return info.param.name; });

// duplicate_of points at id 999, which no row has, so the record must give null rather than fail
// or name something.
TEST(DocumentRecordsTest, DuplicateOfADeletedDocumentIsNullAndOddTextStaysValidJson) {
    TempDir dir;
    Store store((dir.path / "knowledge_base.db").string());
    DocumentRecords records(store, dir.path / "Organized_Archives");
    DocumentRow r = row("odd.pdf", "X", "completed");
    // Holds a quote, a backslash, a newline, a 0x01 control byte and non-ASCII text, each of which
    // the listing writer must escape so the whole listing still parses.
    r.originalName = "Quote \" back\\slash\nnew \x01 é";
    r.duplicateOf = 999;
    r.id = store.insertDocument(r);
    auto listed = Json::parse(records.recordsJson(store.documentsForListing()));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0]["duplicate_of"].is_null());
    EXPECT_EQ(listed[0]["original_name"], r.originalName);
    EXPECT_EQ(listed[0], records.record(r));
}

// Window bits of 15 + 16 make zlib expect a gzip header; any result other than a complete stream
// returns "<corrupt>", which then fails the comparison instead of matching by accident.
std::string gunzip(const std::string& in) {
    z_stream zs{};
    inflateInit2(&zs, 15 + 16);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    std::string out;
    char buf[65536];
    int rc;
    do {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        // Only the bytes inflate wrote are kept: the buffer size minus what is still free in it.
        out.append(buf, sizeof buf - zs.avail_out);
    } while (rc == Z_OK);
    inflateEnd(&zs);
    return rc == Z_STREAM_END ? out : std::string("<corrupt>");
}

TEST(ArchiveListing, IsCompressedOnlyWhenTheClientAcceptsGzipAndFollowsChanges) {
    BackendHarness h;
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(90)));
    ASSERT_TRUE(h.fileNow(h.dropPdf("a.pdf", {"alpha"})).ok());
    // With decompression off the client hands back the raw body and its Content-Encoding header,
    // so the test sees what the server really sent.
    h.client->set_decompress(false);
    auto plain = h.get("/api/organized/browse?recursive=true");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->has_header("Content-Encoding"));
    EXPECT_EQ(BackendHarness::json(plain)["files"].size(), 1u);

    struct Ask {
        std::string acceptEncoding;
        bool gzip;
    };
    // gzip is chosen when listed with a nonzero weight, also in capitals and at a lower weight
    // than another coding; q=0 refuses it and identity never asks for it.
    for (const Ask& ask : {Ask{"gzip, deflate", true}, Ask{"br;q=1.0, GZIP;q=0.5", true}, Ask{"gzip;q=0", false},
                           Ask{"identity", false}}) {
        SCOPED_TRACE(ask.acceptEncoding);
        auto res = h.client->Get("/api/organized/browse?recursive=true", {{"Accept-Encoding", ask.acceptEncoding}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->get_header_value("Content-Encoding"), ask.gzip ? "gzip" : "");
        // After decompression the body must equal the uncompressed listing byte for byte.
        EXPECT_EQ(ask.gzip ? gunzip(res->body) : res->body, plain->body);
    }
    // A new document is in the next listing, compressed or not.
    ASSERT_TRUE(h.fileNow(h.dropPdf("b.pdf", {"beta"})).ok());
    // A listing asked for after the second filing must count both documents, compressed or not, so
    // no earlier body is served again.
    auto res = h.client->Get("/api/organized/browse?recursive=true", {{"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(Json::parse(gunzip(res->body))["files"].size(), 2u);
    EXPECT_EQ(BackendHarness::json(h.get("/api/organized/browse?recursive=true"))["files"].size(), 2u);
}

// Each browser reads only its own store, so a row in store a never shows through browser b.
TEST(ArchiveBrowserTest, TwoBrowsersKeepTheirOwnListings) {
    TempDir a, b;
    Store sa((a.path / "knowledge_base.db").string()), sb((b.path / "knowledge_base.db").string());
    DocumentRecords ra(sa, a.path / "Organized_Archives"), rb(sb, b.path / "Organized_Archives");
    ArchiveBrowser ba(sa, ra), bb(sb, rb);
    sa.insertDocument(row("only_in_a.pdf", "", "completed"));
    EXPECT_EQ(Json::parse(*ba.everything(false).body)["files"].size(), 1u);
    EXPECT_EQ(Json::parse(*bb.everything(false).body)["files"].size(), 0u);
    // A folder that climbs out of the archive is rejected as invalid, while a well-formed but
    // absent folder is not found.
    auto folder = ba.folder("../outside");
    EXPECT_EQ(folder.kind(), ErrorKind::Invalid);
    EXPECT_EQ(ba.folder("missing").kind(), ErrorKind::NotFound);
}

// Reads documents_changed events from a hub until `until` is true or a quiet second passes.
std::vector<std::pair<std::chrono::steady_clock::time_point, Json>>
readChanges(EventHub& hub, EventHub::Client& client, const std::function<bool(const Json&)>& until) {
    std::vector<std::pair<std::chrono::steady_clock::time_point, Json>> out;
    // next returns nothing after a second with no frame, which ends the loop.
    while (auto frame = hub.next(client, std::chrono::seconds(1))) {
        // Any frame that is not a documents_changed event is taken as a keep-alive and also ends
        // the reading.
        if (frame->rfind("event: documents_changed", 0) != 0) break; // keep-alive: nothing came
        // The payload begins six characters after "data: " starts.
        auto data = Json::parse(frame->substr(frame->find("data: ") + 6));
        out.emplace_back(std::chrono::steady_clock::now(), data);
        if (until(data)) break;
    }
    return out;
}

TEST(DocumentsChanged, ABurstIsCoalescedAndTheLastChangeIsNeverLate) {
    using namespace std::chrono;
    constexpr milliseconds interval{100};
    EventHub hub;
    auto client = hub.subscribe();
    ChangeCoalescer changes(hub, interval);

    // A single change goes out at once.
    auto t0 = steady_clock::now();
    // With no earlier event pending, the first change must arrive within one interval.
    changes.changed("filed", 1, "one.pdf");
    auto first = readChanges(hub, *client, [](const Json&) { return true; });
    ASSERT_EQ(first.size(), 1u);
    EXPECT_LT(first[0].first - t0, interval);
    EXPECT_EQ(first[0].second["name"], "one.pdf");
    EXPECT_EQ(first[0].second["id"], "1");
    EXPECT_EQ(first[0].second["count"], 1);

    // A burst: every change is counted once, events keep their distance, the last change
    // is announced within one interval.
    constexpr int kBurst = 1000;
    // last is written by the burst thread and only read after join.
    steady_clock::time_point start = steady_clock::now(), last;
    std::thread burst([&] {
        for (int i = 0; i < kBurst; ++i) {
            changes.changed("filed", i + 2, "bulk_" + std::to_string(i) + ".pdf");
            // Ten pauses of 30 ms spread the burst over at least 300 ms, so several intervals pass
            // while files keep landing.
            if (i % 100 == 99) std::this_thread::sleep_for(milliseconds(30)); // files keep landing
        }
        last = steady_clock::now();
    });
    int seen = 0;
    // Stops once the counts summed over all events reach the burst size, so each change must be
    // counted exactly once.
    auto events = readChanges(hub, *client, [&](const Json& d) {
        seen += d["count"].get<int>();
        return seen == kBurst;
    });
    burst.join();
    ASSERT_EQ(seen, kBurst);
    // At most one event per interval while files keep landing, plus the one after the last.
    EXPECT_LE(events.size(), static_cast<size_t>((last - start) / interval) + 2);
    EXPECT_GT(events.size(), 1u);
    for (size_t i = 1; i < events.size(); ++i)
        EXPECT_GE(events[i].first - events[i - 1].first, interval - milliseconds(5)) << i;
    EXPECT_LT(events.back().first - last, interval + milliseconds(50));
    // The last event names the most recent change, not the first of its batch.
    EXPECT_EQ(events.back().second["name"], "bulk_999.pdf");
}

} // namespace
