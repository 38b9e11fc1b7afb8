// Filing into the archive: threshold, duplicates, unreadable files, undo, delete, triage,
// uploads, dry run, CSV export.
#include "backend_harness.h"
#include "services/csv_export.h"

#include "util/hash.h"

// Four files go through one harness, so the metrics below add up across cases. Confidence 75 and
// 100 are filed under Lease/12_Oak_Road as completed, while 74 and 0 go to Manual_Review as
// pending_review. This puts the boundary between 74 and 75.
TEST(Filing, ConfidenceDecidesArchiveOrManualReview) {
    BackendHarness h;
    struct Case {
        int confidence;
        std::string folder;
        std::string status;
    };
    for (const auto& c : std::vector<Case>{{75, "Lease/12_Oak_Road", "completed"},
                                           {100, "Lease/12_Oak_Road", "completed"},
                                           {74, "Manual_Review", "pending_review"},
                                           {0, "Manual_Review", "pending_review"}}) {
        // The extractor is swapped on each pass, so each file is read with its own confidence. The
        // shared harness and its store stay the same.
        h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(c.confidence)));
        // The confidence goes into the name (doc75.pdf, doc74.pdf, ...) so the four files never
        // collide and never become numbered copies.
        std::string name = "doc" + std::to_string(c.confidence) + ".pdf";
        fs::path src = h.dropPdf(name, {"lease " + name});
        // The bytes are read before filing because the original is gone once its copy is verified.
        std::string bytes = readFile(src);
        auto out = h.fileNow(src);
        ASSERT_TRUE(out.ok()) << out.detail();
        EXPECT_EQ(out->doc.status, c.status);
        EXPECT_EQ(out->doc.folder, c.folder);
        fs::path dest = h.archive() / c.folder / name;
        EXPECT_EQ(readFile(dest), bytes);
        EXPECT_FALSE(fs::exists(src)) << "original deleted after the verified copy";
    }
    // After the four files, two were filed automatically and two wait in review. The time saved is
    // expected to be 10 minutes with two documents processed.
    auto m = BackendHarness::json(h.get("/api/metrics"));
    EXPECT_EQ(m["total_docs_processed"], 2);
    EXPECT_EQ(m["pending_manual_review"], 2);
    EXPECT_EQ(m["time_saved_minutes"], 10);
    // All four count as Lease here, including the two in review, because their metadata still
    // names that type. Unreadable files waiting in review are not counted (see UnreadablePdf).
    EXPECT_EQ(m["doc_type_counts"]["Lease"], 4);
    EXPECT_EQ(BackendHarness::json(h.get("/api/triage/queue"))["queue"].size(), 2u);
}

// Each hostile address still produces a successful filing whose destination stays inside the
// archive. The path is exactly the category, a folder made from the address, and the file name.
TEST(Filing, TemplateValuesCannotLeaveTheArchive) {
    BackendHarness h;
    for (const std::string& address :
         std::vector<std::string>{"../../../etc", "/etc/passwd", "..\\..\\Windows", "C:\\Windows\\System32", "CON",
                                  "x/../../y", "%2e%2e%2f%2e%2e", "trailing...", std::string(400, 'a')}) {
        // The address is passed as the extractor's property_address. Every pass drops a file named
        // a.pdf, so later passes may get numbered names, but the depth check is the same.
        h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(90, address)));
        auto out = h.fileNow(h.dropPdf("a.pdf"));
        ASSERT_TRUE(out.ok()) << address << ": " << out.detail();
        EXPECT_TRUE(paths::isInside(out->dest, h.archive())) << address << " -> " << out->dest;
        // For example, Lease/<folder from address>/a.pdf has three parts, so the distance below
        // must be 3.
        fs::path rel = out->dest.lexically_relative(h.archive());
        EXPECT_EQ(rel.begin()->string(), "Lease") << address;
        // Exactly two levels: category and address.
        EXPECT_EQ(std::distance(rel.begin(), rel.end()), 3) << address << " -> " << rel;
    }
    // All nine originals left the inbox, so none of them was rejected back into it.
    EXPECT_EQ(filesBelow(h.data() / "Incoming").size(), 0u);
}

// The name is reused three times. Same content becomes "lease (1).pdf" with duplicateOf set.
// Different content becomes "lease (2).pdf" without it. The first file keeps its bytes.
TEST(Filing, DuplicatesBecomeNumberedCopiesNeverOverwriting) {
    BackendHarness h;
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(90)));
    fs::path first = h.dropPdf("lease.pdf", {"same content"});
    std::string bytes = readFile(first);
    ASSERT_TRUE(h.fileNow(first).ok());
    h.dropPdf("lease.pdf", {"same content"});
    auto second = h.fileNow(h.inbox() / "lease.pdf");
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second->doc.name, "lease (1).pdf");
    ASSERT_TRUE(second->doc.duplicateOf.has_value());
    // Different content, same name: also a numbered copy, and the first file is untouched.
    h.dropPdf("lease.pdf", {"other content"});
    auto third = h.fileNow(h.inbox() / "lease.pdf");
    EXPECT_EQ(third->doc.name, "lease (2).pdf");
    EXPECT_FALSE(third->doc.duplicateOf.has_value());
    fs::path folder = h.archive() / "Lease" / "12_Oak_Road";
    EXPECT_EQ(readFile(folder / "lease.pdf"), bytes);
    EXPECT_EQ(readFile(folder / "lease (1).pdf"), bytes);
    EXPECT_NE(readFile(folder / "lease (2).pdf"), bytes);
    // The JSON record names the earlier filed file by its file name, not by id.
    auto rec = h.app->pipeline().records().record(second->doc);
    EXPECT_EQ(rec["duplicate_of"], "lease.pdf");
}

struct UnreadableCase {
    const char* label;
    std::string bytes;
};
// This gives gtest a readable label, since the bytes of these cases may be empty or binary.
void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.label; }

class UnreadablePdf : public ::testing::TestWithParam<UnreadableCase> {};

// A file that cannot be read is still filed, not left in the inbox. It goes to Manual_Review with
// the Corrupted_File marker and confidence 0, and its bytes are copied unchanged.
TEST_P(UnreadablePdf, GoesToManualReviewAsCorruptedFile) {
    BackendHarness h;
    fs::path src = h.inbox() / "bad.pdf";
    writeBytes(src.string(), GetParam().bytes);
    auto out = h.fileNow(src);
    ASSERT_TRUE(out.ok()) << out.detail();
    EXPECT_EQ(out->doc.folder, "Manual_Review");
    EXPECT_EQ(out->doc.status, "pending_review");
    EXPECT_EQ(out->doc.metadata["property_address"], "Corrupted_File");
    EXPECT_EQ(out->doc.metadata["confidence_score"], 0);
    EXPECT_EQ(readFile(h.manualReview() / "bad.pdf"), GetParam().bytes);
    // Waiting in review, it is in no document category.
    EXPECT_EQ(BackendHarness::json(h.get("/api/metrics"))["doc_type_counts"], Json::object());
}

// The inputs are an empty file, a valid PDF cut to 60 bytes, a file with another format's
// signature, and a PDF header followed by 200 filler bytes.
INSTANTIATE_TEST_SUITE_P(Cases, UnreadablePdf,
                         ::testing::Values(UnreadableCase{"zero bytes", std::string()},
                                           UnreadableCase{"truncated", textPdfBytes({"hello"}).substr(0, 60)},
                                           UnreadableCase{"not a pdf", std::string("PK\x03\x04 zip archive")},
                                           UnreadableCase{"garbage after header",
                                                          std::string("%PDF-1.4\n") + std::string(200, '\x7f')}));

// A throwing extractor is told apart from an unreadable file. The document still goes to review,
// but with the Extraction_Failed marker.
TEST(Filing, ExtractorFailureIsExtractionFailed) {
    BackendHarness h;
    auto fake = std::make_shared<FakeExtractor>(leaseMetadata(90));
    fake->throws = true;
    h.useExtractor(fake);
    auto out = h.fileNow(h.dropPdf("x.pdf"));
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->doc.folder, "Manual_Review");
    EXPECT_EQ(out->doc.metadata["property_address"], "Extraction_Failed");
}

// The watcher is paused while the file is dropped into north/wing, so it is not taken half
// written. It is then turned on to file the file.
TEST(Filing, SubfolderPathIsRecordedAndUndoPutsTheFileBackAndPauses) {
    BackendHarness h(HarnessOptions::watching());
    h.app->watcher().setActive(false);
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(90)));
    fs::path src = h.dropPdf("north/wing/lease.pdf", {"north wing lease"});
    std::string bytes = readFile(src);
    h.app->watcher().setActive(true);
    // Waiting for the original to vanish and then for the metric keeps this test from racing the
    // background watcher.
    ASSERT_TRUE(waitFor([&] { return !fs::exists(src); }));
    ASSERT_TRUE(waitFor([&] { return BackendHarness::json(h.get("/api/metrics"))["total_docs_processed"] == 1; }));

    // Undo of a watcher filing puts the file back at its subfolder path and pauses the watcher.
    // Without the pause, the watcher would take the file again at once.
    auto r = h.postEmpty("/api/routing/undo");
    ASSERT_EQ(r->status, 200) << r->body;
    auto j = Json::parse(r->body);
    EXPECT_EQ(j["watcher_paused"], true);
    EXPECT_EQ(j["restored_path"], src.string());
    EXPECT_EQ(readFile(src), bytes);
    EXPECT_FALSE(h.app->watcher().active());
    EXPECT_TRUE(filesBelow(h.archive() / "Lease").empty());
    // Undo also removes the document from the count, bringing the processed total back from 1 to
    // 0.
    EXPECT_EQ(BackendHarness::json(h.get("/api/metrics"))["total_docs_processed"], 0);
    // Still there a while later: the paused watcher does not take it again.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(fs::exists(src));
    // Only one filing was recorded, so a second undo finds nothing and answers 404.
    EXPECT_EQ(h.postEmpty("/api/routing/undo")->status, 404);
}

// Confidence 40 sends the file to review first, and the approval then files it. Undo returns it to
// Manual_Review and the queue rather than the inbox, and it leaves the watcher running.
TEST(Filing, UndoOfAnUploadOrApprovalGoesBackToTriage) {
    BackendHarness h;
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(40)));
    auto out = h.fileNow(h.dropPdf("low.pdf"));
    ASSERT_EQ(out->doc.status, "pending_review");
    auto approve = h.post("/api/triage/approve", Json{{"filename", "low.pdf"}, {"metadata", leaseMetadata(100)}});
    ASSERT_EQ(approve->status, 200) << approve->body;
    EXPECT_TRUE(fs::exists(h.archive() / "Lease" / "12_Oak_Road" / "low.pdf"));

    auto r = h.postEmpty("/api/routing/undo");
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(Json::parse(r->body)["watcher_paused"], false);
    EXPECT_TRUE(fs::exists(h.manualReview() / "low.pdf"));
    auto q = BackendHarness::json(h.get("/api/triage/queue"))["queue"];
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0]["filename"], "low.pdf");
}

// Both files are in review at confidence 30. The secret.pdf in the data folder is the target the
// bad triage paths try to reach.
TEST(Triage, ApproveRejectAndPdfStayInManualReview) {
    BackendHarness h;
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(30)));
    auto a = h.fileNow(h.dropPdf("a b.pdf", {"first"}));
    auto b = h.fileNow(h.dropPdf("b.pdf", {"second"}));
    ASSERT_TRUE(a.ok() && b.ok());
    writeBytes((h.data() / "secret.pdf").string(), "%PDF-secret");

    // The space in "a b.pdf" arrives encoded as %20 and must still resolve to the file in
    // Manual_Review.
    auto pdf = h.get("/api/triage/pdf/a%20b.pdf");
    ASSERT_EQ(pdf->status, 200);
    EXPECT_EQ(pdf->body, readFile(h.manualReview() / "a b.pdf"));
    EXPECT_EQ(pdf->get_header_value("Content-Type"), "application/pdf");
    // These are encoded, plain and double-encoded ways out of Manual_Review, plus a missing name.
    // Each must be 404, and no PDF bytes may leak in the body.
    for (const char* bad : {"/api/triage/pdf/..%2F..%2Fsecret.pdf", "/api/triage/pdf/%2E%2E%2Fknowledge_base.db",
                            "/api/triage/pdf/../../secret.pdf", "/api/triage/pdf/missing.pdf",
                            "/api/triage/pdf/%252e%252e%252fsecret.pdf"}) {
        auto r = h.get(bad);
        ASSERT_TRUE(r) << bad;
        EXPECT_EQ(r->status, 404) << bad;
        EXPECT_EQ(r->body.find("%PDF"), std::string::npos) << bad;
    }
    EXPECT_EQ(h.del("/api/triage/reject/..%2F..%2Fsecret.pdf")->status, 404);
    EXPECT_TRUE(fs::exists(h.data() / "secret.pdf"));

    // The confidence is sent as the string "100" and ends up stored as the number 100. The address
    // "7 Pine Ave" becomes folder 7_Pine_Ave, while the metadata keeps the spaces.
    Json corrected = leaseMetadata(100, "7 Pine Ave");
    corrected["confidence_score"] = "100";
    auto ok = h.post("/api/triage/approve", Json{{"filename", "a b.pdf"}, {"metadata", corrected}});
    ASSERT_EQ(ok->status, 200) << ok->body;
    EXPECT_TRUE(fs::exists(h.archive() / "Lease" / "7_Pine_Ave" / "a b.pdf"));
    EXPECT_FALSE(fs::exists(h.manualReview() / "a b.pdf"));
    auto doc = h.app->store().document(a->doc.id);
    EXPECT_EQ(doc->status, "completed");
    EXPECT_EQ(doc->metadata["property_address"], "7 Pine Ave");
    EXPECT_EQ(doc->metadata["confidence_score"], 100);

    // Reject deletes both the file and its record, so a repeat finds nothing and answers 404.
    ASSERT_EQ(h.del("/api/triage/reject/b.pdf")->status, 200);
    EXPECT_FALSE(fs::exists(h.manualReview() / "b.pdf"));
    EXPECT_FALSE(h.app->store().document(b->doc.id));
    EXPECT_EQ(h.del("/api/triage/reject/b.pdf")->status, 404);
    EXPECT_TRUE(BackendHarness::json(h.get("/api/triage/queue"))["queue"].empty());
}

// The first lease creates folder 64_Beacon_Hill_Blvd. A low-confidence lease and a non-PDF then
// wait in review for the approvals below.
TEST(Triage, ApprovalFilesIntoTheExistingFolderAndNeverUnderAMarker) {
    BackendHarness h;
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(90, "64_Beacon_Hill_Blvd")));
    ASSERT_TRUE(h.fileNow(h.dropPdf("first.pdf", {"first"})).ok());
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(30)));
    auto low = h.fileNow(h.dropPdf("low.pdf", {"second"}));
    ASSERT_TRUE(low.ok());
    fs::path bad = h.inbox() / "bad.pdf";
    writeBytes(bad.string(), "not a pdf");
    ASSERT_TRUE(h.fileNow(bad).ok());

    // Corrected with spaces and another letter case: the folder already on disk, the value as typed.
    auto ok = h.post("/api/triage/approve",
                     Json{{"filename", "low.pdf"}, {"metadata", leaseMetadata(100, "64 beacon  Hill Blvd")}});
    // "64 beacon  Hill Blvd" has a double space and different letter case, but it lands in the
    // folder already on disk. The stored address keeps the text exactly as typed.
    ASSERT_EQ(ok->status, 200) << ok->body;
    EXPECT_TRUE(fs::exists(h.archive() / "Lease" / "64_Beacon_Hill_Blvd" / "low.pdf"));
    EXPECT_EQ(h.app->store().document(low->doc.id)->metadata["property_address"], "64 beacon  Hill Blvd");
    EXPECT_EQ(filesBelow(h.archive() / "Lease").size(), 2u);

    // An unreadable file approved as it came: its marker never becomes a folder.
    Json asShown = BackendHarness::json(h.get("/api/triage/queue"))["queue"][0]["metadata"];
    ASSERT_EQ(asShown["document_type"], "Corrupted_File");
    asShown["confidence_score"] = 100;
    ASSERT_EQ(h.post("/api/triage/approve", Json{{"filename", "bad.pdf"}, {"metadata", asShown}})->status, 200);
    // Approving the marker unchanged files it under Unknown/Unknown. No Corrupted_File folder
    // appears, and the metrics do not count it as a category.
    EXPECT_FALSE(fs::exists(h.archive() / "Corrupted_File"));
    EXPECT_TRUE(fs::exists(h.archive() / "Unknown" / "Unknown" / "bad.pdf"));
    // Nor a category: the categories count the two leases only.
    EXPECT_EQ(BackendHarness::json(h.get("/api/metrics"))["doc_type_counts"], Json({{"Lease", 2}}));
}

// delete_file=false drops only the record, and true also removes the archived file. After both,
// the recursive listing is empty.
TEST(Documents, DeleteWithAndWithoutFileAndReprocess) {
    BackendHarness h;
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(90)));
    auto keep = h.fileNow(h.dropPdf("keep.pdf", {"k"}));
    auto gone = h.fileNow(h.dropPdf("gone.pdf", {"g"}));
    fs::path keepFile = h.app->pipeline().fileOf(keep->doc), goneFile = h.app->pipeline().fileOf(gone->doc);

    EXPECT_EQ(h.del("/api/documents/" + std::to_string(keep->doc.id) + "?delete_file=false")->status, 200);
    EXPECT_TRUE(fs::exists(keepFile));
    EXPECT_EQ(h.del("/api/documents/" + std::to_string(gone->doc.id) + "?delete_file=true")->status, 200);
    EXPECT_FALSE(fs::exists(goneFile));
    EXPECT_TRUE(BackendHarness::json(h.get("/api/organized/browse?recursive=true"))["files"].empty());
    // Deleting an already-removed id is 404, and a delete_file value other than true or false is
    // 422.
    EXPECT_EQ(h.del("/api/documents/" + std::to_string(gone->doc.id))->status, 404);
    EXPECT_EQ(h.del("/api/documents/1?delete_file=maybe")->status, 422);

    // Reprocessing uses the extractor now installed. Confidence 50 is below the threshold, so the
    // filed document moves to Manual_Review as pending_review.
    auto doc = h.fileNow(h.dropPdf("re.pdf", {"r"}));
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(50)));
    auto r = h.postEmpty("/api/documents/" + std::to_string(doc->doc.id) + "/reprocess");
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(Json::parse(r->body)["doc_status"], "pending_review");
    EXPECT_TRUE(fs::exists(h.manualReview() / "re.pdf"));
}

// The recursive listing must carry every key checked below. The id is a string, and the subfolder
// is given relative to the archive.
TEST(Browse, RecursiveAndByFolderStayInTheArchive) {
    BackendHarness h;
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(90)));
    auto out = h.fileNow(h.dropPdf("x.pdf"));
    auto all = BackendHarness::json(h.get("/api/organized/browse?recursive=true"))["files"];
    ASSERT_EQ(all.size(), 1u);
    for (const char* key : {"id", "name", "original_name", "status", "metadata", "routed_path", "absolute_path", "path",
                            "timestamp", "subfolder"})
        EXPECT_TRUE(all[0].contains(key)) << key;
    EXPECT_EQ(all[0]["id"], std::to_string(out->doc.id));
    EXPECT_EQ(all[0]["subfolder"], "Lease/12_Oak_Road");

    // Manual_Review is listed even though it is empty, beside the single category folder.
    auto root = BackendHarness::json(h.get("/api/organized/browse?path="));
    std::vector<std::string> names;
    for (auto& f : root["folders"]) names.push_back(f["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"Lease", "Manual_Review"}));
    // The folder path arrives URL-encoded with %2F as the separator.
    auto leafRes = h.get("/api/organized/browse?path=Lease%2F12_Oak_Road");
    auto leaf = BackendHarness::json(leafRes);
    ASSERT_EQ(leafRes->status, 200) << leafRes->body;
    ASSERT_EQ(leaf["files"].size(), 1u);
    EXPECT_EQ(leaf["files"][0]["name"], "x.pdf");
    // Climbing out of the archive is a bad path (as elsewhere, 422); a folder it does not hold is 404.
    for (const auto& [bad, status] :
         std::vector<std::pair<const char*, int>>{{"/api/organized/browse?path=..", 422},
                                                  {"/api/organized/browse?path=Lease%2F..%2F..", 422},
                                                  {"/api/organized/browse?path=C:%5CWindows", 422},
                                                  {"/api/organized/browse?path=%2Fetc", 404}}) {
        auto r = h.get(bad);
        EXPECT_EQ(r->status, status) << bad;
    }
}

// An upload is staged under uploads as its SHA-256 plus .pdf. Routing files it by its upload name
// and removes the staged copy.
TEST(Uploads, ExtractStagesByHashWarnsOnDuplicateAndRouteFiles) {
    BackendHarness h;
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(60)));
    std::string bytes = textPdfBytes({"uploaded lease"});
    httplib::MultipartFormDataItems items = {{"file", bytes, "lease.pdf", "application/pdf"}};
    auto r = h.client->Post("/api/extract", items);
    ASSERT_EQ(r->status, 200) << r->body;
    auto j = Json::parse(r->body);
    EXPECT_EQ(j["metadata"]["confidence_score"], 60);
    EXPECT_TRUE(j["duplicate_warning"].is_null());
    EXPECT_EQ(j["ocr_used"], false);
    EXPECT_TRUE(fs::exists(h.data() / ".vellumar" / "uploads" / (sha256Hex(bytes) + ".pdf")));

    Json meta = j["metadata"];
    meta["confidence_score"] = 88;
    auto routed = h.post("/api/route", Json{{"filename", "lease.pdf"}, {"metadata", meta}});
    ASSERT_EQ(routed->status, 200) << routed->body;
    EXPECT_EQ(readFile(h.archive() / "Lease" / "12_Oak_Road" / "lease.pdf"), bytes);
    EXPECT_FALSE(fs::exists(h.data() / ".vellumar" / "uploads" / (sha256Hex(bytes) + ".pdf")));

    // Same bytes again, other name: warned, and routing makes a separate copy.
    items = {{"file", bytes, "again.pdf", "application/pdf"}};
    auto again = Json::parse(h.client->Post("/api/extract", items)->body);
    ASSERT_TRUE(again["duplicate_warning"].is_object());
    EXPECT_EQ(again["duplicate_warning"]["original_name"], "lease.pdf");
    EXPECT_EQ(again["duplicate_warning"]["routed_path"], "Organized_Archives/Lease/12_Oak_Road/lease.pdf");
    ASSERT_EQ(h.post("/api/route", Json{{"filename", "again.pdf"}, {"metadata", meta}})->status, 200);
    EXPECT_EQ(readFile(h.archive() / "Lease" / "12_Oak_Road" / "again.pdf"), bytes);

    // A non-PDF body in the file part and a JSON body with no multipart data are both 422.
    items = {{"file", "just text", "notes.pdf", "application/pdf"}};
    EXPECT_EQ(h.client->Post("/api/extract", items)->status, 422);
    EXPECT_EQ(h.client->Post("/api/extract", "{}", "application/json")->status, 422);
    // Upload names cannot reach outside the archive either.
    items = {{"file", textPdfBytes({"evil"}), "../../evil.pdf", "application/pdf"}};
    ASSERT_EQ(h.client->Post("/api/extract", items)->status, 200);
    auto evil = h.post("/api/route", Json{{"filename", "../../evil.pdf"}, {"metadata", meta}});
    ASSERT_EQ(evil->status, 200) << evil->body;
    EXPECT_TRUE(fs::exists(h.archive() / "Lease" / "12_Oak_Road" / "evil.pdf"));
}

// The part named "file" is the upload wherever it stands. Other parts, even other PDFs, are
// neither staged nor left behind as temporary files.
TEST(Uploads, TheFirstFilePartIsTheUploadWhereverItComes) {
    BackendHarness h;
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(60)));
    const std::string pdf = textPdfBytes({"uploaded lease"});
    const std::string other = textPdfBytes({"another lease"});
    struct Case {
        const char* name;
        httplib::MultipartFormDataItems items;
    };
    for (const auto& c : std::vector<Case>{
             {"after a field", {{"note", "from the scanner", "", ""}, {"file", pdf, "a.pdf", "application/pdf"}}},
             {"after another file",
              {{"scan", other, "other.pdf", "application/pdf"}, {"file", pdf, "b.pdf", "application/pdf"}}},
             {"before a second file part",
              {{"file", pdf, "c.pdf", "application/pdf"}, {"file", other, "d.pdf", "application/pdf"}}},
         }) {
        SCOPED_TRACE(c.name);
        auto r = h.client->Post("/api/extract", c.items);
        ASSERT_EQ(r->status, 200) << r->body;
        auto j = Json::parse(r->body);
        EXPECT_EQ(j["sha256"], sha256Hex(pdf));
        EXPECT_EQ(readFile(h.data() / ".vellumar" / "uploads" / (sha256Hex(pdf) + ".pdf")), pdf);
    }
    // All three cases upload the same bytes, so one staged file (named by its hash) is all that
    // may remain.
    EXPECT_FALSE(fs::exists(h.data() / ".vellumar" / "uploads" / (sha256Hex(other) + ".pdf")));
    // Only the staged copy is left: no temporary file of any part.
    EXPECT_EQ(filesBelow(h.data() / ".vellumar" / "uploads").size(), 1u);

    // A part named "files" does not count as "file", so this request has no upload and gets the
    // fixed 422 detail.
    httplib::MultipartFormDataItems noFile = {{"note", "just a note", "", ""},
                                              {"files", pdf, "x.pdf", "application/pdf"}};
    auto r = h.client->Post("/api/extract", noFile);
    EXPECT_EQ(r->status, 422);
    EXPECT_EQ(Json::parse(r->body)["detail"], "Send the PDF as multipart form data in the field 'file'.");
}

// The watcher is paused so both inbox files stay put. seen.pdf matches a filed document by
// content, and sub/new.pdf will be read at confidence 40.
TEST(DryRun, PredictsWithoutChangingAnything) {
    BackendHarness h(HarnessOptions::watching());
    h.app->watcher().setActive(false);
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(90)));
    auto first = h.fileNow(h.dropPdf("seen.pdf", {"seen before"}));
    h.dropPdf("seen.pdf", {"seen before"});
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(40)));
    h.dropPdf("sub/new.pdf", {"new one"});
    // The dry run is started only once the watcher's inbox view holds both files.
    ASSERT_TRUE(waitFor([&] { return h.app->watcher().inbox().size() == 2; }));

    auto before = filesBelow(h.data());
    auto logsBefore = h.app->store().recentLogs(1000).size();
    auto r = h.postEmpty("/api/watcher/dry-run");
    ASSERT_EQ(r->status, 200) << r->body;
    auto j = Json::parse(r->body);
    EXPECT_EQ(j["incoming_dir"], "./Incoming");
    ASSERT_EQ(j["previews"].size(), 2u);
    // Previews come in inbox order. The subfolder file is reported by its base name "new.pdf".
    auto seen = j["previews"][0], fresh = j["previews"][1];
    EXPECT_EQ(seen["filename"], "seen.pdf");
    EXPECT_EQ(seen["is_duplicate"], true);
    EXPECT_EQ(seen["duplicate_of"], "seen.pdf");
    EXPECT_EQ(fresh["filename"], "new.pdf");
    // Confidence 40 is below 75, so the prediction is Manual_Review, given relative to the data
    // folder.
    EXPECT_EQ(fresh["is_manual_review"], true);
    EXPECT_EQ(fresh["confidence_score"], 40);
    EXPECT_EQ(fresh["predicted_dest_path"], "Organized_Archives/Manual_Review/new.pdf");
    // A dry run leaves the data folder's files, the log and the document table exactly as they
    // were.
    EXPECT_EQ(filesBelow(h.data()), before);
    EXPECT_EQ(h.app->store().recentLogs(1000).size(), logsBefore);
    EXPECT_EQ(h.app->store().documents().size(), 1u);
    (void)first;
}

// The metadata is built to need CSV escaping: a formula with quotes, an embedded newline, and a
// sum that looks numeric.
TEST(Export, CsvIsRfc4180AndNeutralisesFormulas) {
    BackendHarness h;
    Json m = leaseMetadata(90);
    m["tenant_or_vendor"] = "=HYPERLINK(\"http://x\",\"y\")";
    m["date"] = "line1\nline2";
    m["total_amount"] = "-5+3";
    h.useExtractor(std::make_shared<FakeExtractor>(m));
    ASSERT_TRUE(h.fileNow(h.dropPdf("a,b.pdf")).ok());
    auto r = h.get("/api/documents/export");
    ASSERT_EQ(r->status, 200);
    EXPECT_NE(r->get_header_value("Content-Type").find("text/csv"), std::string::npos);
    const std::string& csv = r->body;
    // The header fixes the column order, and rows end in CRLF, which is why the first line is cut
    // at "\r\n".
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
              "id,name,original_name,status,routed_path,timestamp,document_type,property_address,"
              "tenant_or_vendor,date,total_amount,confidence_score");
    EXPECT_NE(csv.find("\"a,b.pdf\""), std::string::npos);
    // The formula gets a leading apostrophe, its quotes are doubled, and the whole cell is quoted.
    EXPECT_NE(csv.find("\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""), std::string::npos);
    EXPECT_NE(csv.find("\"line1\nline2\""), std::string::npos);
    // "-5+3" is not a plain number, so it is prefixed. It contains no comma, quote or newline, so
    // it stays unquoted.
    EXPECT_NE(csv.find(",'-5+3,"), std::string::npos);
    EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
}

struct CsvCellCase {
    std::string label, value, cell;
};
void PrintTo(const CsvCellCase& c, std::ostream* os) { *os << c.label; }

class CsvCell : public ::testing::TestWithParam<CsvCellCase> {};

// A plain signed decimal like -45.00 or +12 passes as it is. Any other text starting with -, +, =
// or @ gets an apostrophe, including "-5." and "-1e5". "-1,234.50" is prefixed and then quoted for
// its comma.
TEST_P(CsvCell, GuardsFormulasButNotNumbers) { EXPECT_EQ(CsvExport::cell(GetParam().value), GetParam().cell); }

INSTANTIATE_TEST_SUITE_P(
    Export, CsvCell,
    ::testing::Values(CsvCellCase{"negative_amount", "-45.00", "-45.00"}, CsvCellCase{"signed_integer", "+12", "+12"},
                      CsvCellCase{"sum", "-5+3", "'-5+3"}, CsvCellCase{"formula", "=1+1", "'=1+1"},
                      CsvCellCase{"at_sign", "@SUM(A1)", "'@SUM(A1)"}, CsvCellCase{"bare_minus", "-", "'-"},
                      CsvCellCase{"trailing_dot", "-5.", "'-5."}, CsvCellCase{"exponent", "-1e5", "'-1e5"},
                      CsvCellCase{"thousands", "-1,234.50", "\"'-1,234.50\""}, CsvCellCase{"plain_text", "Oak", "Oak"}),
    [](const auto& info) { return info.param.label; });

// The browse listing must equal record() for each stored row, in the same order. The vendor holds
// a quote, a backslash, a newline, a control byte and a non-ASCII letter, which tests escaping on
// both paths.
TEST(Browse, FastListingMatchesTheSingleRecordForm) {
    BackendHarness h;
    Json m = leaseMetadata(90);
    m["tenant_or_vendor"] = "Quote \" back\\slash\nnew line \x01 é";
    h.useExtractor(std::make_shared<FakeExtractor>(m));
    ASSERT_TRUE(h.fileNow(h.dropPdf("one.pdf", {"same"})).ok());
    // The second one.pdf has the same content, so it becomes the duplicate whose duplicate_of is
    // checked at index 1.
    ASSERT_TRUE(h.fileNow(h.dropPdf("one.pdf", {"same"})).ok()); // duplicate
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(10)));
    ASSERT_TRUE(h.fileNow(h.dropPdf("low.pdf", {"low"})).ok());
    auto listed = BackendHarness::json(h.get("/api/organized/browse?recursive=true"))["files"];
    auto rows = h.app->store().documents();
    ASSERT_EQ(listed.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(listed[i], h.app->pipeline().records().record(rows[i])) << i;
    EXPECT_EQ(listed[1]["duplicate_of"], "one.pdf");
    // Only the confidence-10 file waits in review. The two filed copies of one.pdf do not appear
    // in the queue.
    auto queue = BackendHarness::json(h.get("/api/triage/queue"))["queue"];
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0]["filename"], "low.pdf");
}
