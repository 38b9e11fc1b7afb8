// The HTTP surface: token check, error bodies, schema, presets, status, feedback.
#include "backend_harness.h"
#include "http/http_util.h"
#include "scan_fixtures.h"

#include <unistd.h>

// Only /api/health answers without a token, and it reports that one is required. A missing value,
// a value one character longer and one a character shorter are all refused, so sharing a prefix
// with the token is not enough.
TEST(HttpAuth, TokenRequiredEverywhereButHealth) {
    BackendHarness h(HarnessOptions::withToken("s3cret"));
    // This client sends no token header. The harness's own h.get at the end gets 200, so its
    // requests carry the token.
    httplib::Client bare("127.0.0.1", h.app->port());

    auto health = bare.Get("/api/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    auto hj = Json::parse(health->body);
    EXPECT_EQ(hj["service"], "vellumar");
    EXPECT_EQ(hj["status"], "ok");
    EXPECT_EQ(hj["auth_required"], true);
    EXPECT_TRUE(hj["version"].is_string());

    for (const char* path : {"/api/schema", "/api/metrics", "/api/system/status", "/api/events", "/api/logs"}) {
        auto none = bare.Get(path);
        ASSERT_TRUE(none) << path;
        EXPECT_EQ(none->status, 401) << path;
        EXPECT_TRUE(Json::parse(none->body)["detail"].is_string()) << path;
        auto wrong = bare.Get(path, {{"X-Vellumar-Token", "s3cret!"}});
        EXPECT_EQ(wrong->status, 401) << path;
        auto prefix = bare.Get(path, {{"X-Vellumar-Token", "s3cre"}});
        EXPECT_EQ(prefix->status, 401) << path;
    }
    // A POST is refused too, so the check covers writes as well as reads.
    auto post = bare.Post("/api/schema", "{}", "application/json");
    EXPECT_EQ(post->status, 401);
    EXPECT_EQ(h.get("/api/schema")->status, 200);
}

// With no token configured, health says auth is not required and other routes answer without a
// header.
TEST(HttpAuth, OpenWhenNoTokenConfigured) {
    BackendHarness h;
    EXPECT_EQ(BackendHarness::json(h.get("/api/health"))["auth_required"], false);
    EXPECT_EQ(h.get("/api/schema")->status, 200);
}

TEST(HttpErrors, BadBodiesGetADetail) {
    BackendHarness h;
    struct Case {
        const char* path;
        std::string body;
        int status;
    };
    // Validation comes before lookup. Approve without metadata is 422, while a well-formed approve
    // or route naming a file the backend never saw is 404.
    std::vector<Case> cases = {
        {"/api/schema", "{not json", 422},
        {"/api/schema", "[1,2]", 422},
        {"/api/watcher/directory", R"({"incoming_dir": 5})", 422},
        {"/api/watcher/directory", R"({})", 422},
        {"/api/triage/approve", R"({"filename": "x.pdf"})", 422},
        {"/api/triage/approve", R"({"filename": "x.pdf", "metadata": {}})", 404},
        {"/api/route", R"({"filename": "never-uploaded.pdf", "metadata": {}})", 404},
        {"/api/feedback", R"({"text": "   "})", 422},
        {"/api/feedback", R"({"text": 3})", 422},
        // The same mistake gets the same status on every route: a body that is not an
        // object, a required value missing, empty or of the wrong type.
        {"/api/feedback", "[1,2]", 422},
        {"/api/chat", "[1,2]", 422},
        {"/api/ollama/setup", "[1,2]", 422},
        {"/api/ollama/address", "[1,2]", 422},
        {"/api/chat", R"({})", 422},
        {"/api/chat", R"({"query": "   "})", 422},
        {"/api/ollama/setup", R"({"install_ollama": "yes"})", 422},
        {"/api/ollama/setup", R"({"models": "llama3.1"})", 422},
        {"/api/ollama/address", R"({"url": 5})", 422},
    };
    for (const auto& c : cases) {
        auto r = h.client->Post(c.path, c.body, "application/json");
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, c.status) << c.path << " " << c.body;
        // Parsing with exceptions off turns a non-JSON reply into a discarded value, so the
        // is_object check fails instead of the test throwing.
        auto j = Json::parse(r->body, nullptr, false);
        ASSERT_TRUE(j.is_object()) << r->body;
        EXPECT_TRUE(j["detail"].is_string() && !j["detail"].get<std::string>().empty()) << r->body;
    }
    auto unknown = h.get("/api/nope");
    EXPECT_EQ(unknown->status, 404);
    EXPECT_TRUE(Json::parse(unknown->body)["detail"].is_string());
    // Deletes by id. An unknown number, a non-number and an encoded "../" all answer 404.
    for (const char* path : {"/api/documents/999", "/api/documents/abc", "/api/documents/..%2F1"}) {
        auto r = h.del(path);
        EXPECT_EQ(r->status, 404) << path;
    }
    EXPECT_EQ(h.postEmpty("/api/documents/42/reprocess")->status, 404);
}

// items() walks keys in stored order, so these order checks pass only because the Json type keeps
// insertion order.
TEST(Schema, DefaultIsPropertyManagementWithIncomingFolder) {
    BackendHarness h;
    auto s = BackendHarness::json(h.get("/api/schema"));
    EXPECT_EQ(s["industry"], "Property Management");
    EXPECT_EQ(s["incoming_dir"], "./Incoming");
    EXPECT_EQ(s["folder_structure"], "./Organized_Archives/{document_type}/{property_address}/");
    std::vector<std::string> keys;
    for (auto& [k, v] : s["fields_to_extract"].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"document_type", "property_address", "tenant_or_vendor", "date",
                                              "total_amount", "confidence_score"}));
    // Keys in exactly this order.
    std::vector<std::string> top;
    for (auto& [k, v] : s.items()) top.push_back(k);
    EXPECT_EQ(top, (std::vector<std::string>{"industry", "incoming_dir", "fields_to_extract", "folder_structure"}));
}

// Saving keeps the caller's field order ("zeta" before "alpha"), appends confidence_score with its
// fixed wording, and creates the new inbox folder under the data folder.
TEST(Schema, RoundTripKeepsOrderAndAddsConfidence) {
    BackendHarness h;
    Json body = Json::parse(R"({"industry":"Retail","incoming_dir":"./Scans",
        "fields_to_extract":{"zeta":"last letter","alpha":"first letter","vendor_name":"who"},
        "folder_structure":"./Organized_Archives/{vendor_name}/"})");
    auto r = h.post("/api/schema", body);
    ASSERT_EQ(r->status, 200) << r->body;
    auto s = BackendHarness::json(h.get("/api/schema"));
    EXPECT_EQ(s["industry"], "Retail");
    EXPECT_EQ(s["incoming_dir"], "./Scans");
    std::vector<std::string> keys;
    for (auto& [k, v] : s["fields_to_extract"].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alpha", "vendor_name", "confidence_score"}));
    EXPECT_EQ(s["fields_to_extract"]["confidence_score"],
              "A score from 1-100 on how confident you are in this extraction.");
    EXPECT_TRUE(fs::is_directory(h.data() / "Scans"));
    // Survives a restart: it is stored, not just held.
    Schema again = SchemaStore(h.app->store()).current();
    EXPECT_EQ(again.industry, "Retail");
}

// status defaults to 422, and every listed case relies on that default.
struct SchemaRefusalCase {
    const char* what;
    const char* patch;
    int status = 422;
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SchemaRefusalCase& c, std::ostream* os) { *os << c.what; }
class SchemaRefusal : public ::testing::TestWithParam<SchemaRefusalCase> {};

// Each case starts from a valid body and replaces whole top-level values with the patch, so only
// the patched key makes it invalid. For example, "no fields" swaps in an empty fields_to_extract.
// After the refusal the schema must still show the default industry.
TEST_P(SchemaRefusal, RefusedWithDetailAndNothingChanges) {
    BackendHarness h;
    Json body = Json::parse(R"({"industry":"X","incoming_dir":"./Incoming",
        "fields_to_extract":{"document_type":"t","vendor_name":"v"},
        "folder_structure":"./Organized_Archives/{document_type}/"})");
    Json patch = Json::parse(GetParam().patch);
    for (auto& [k, v] : patch.items()) body[k] = v;
    auto r = h.post("/api/schema", body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, GetParam().status) << GetParam().what;
    const Json detail = Json::parse(r->body)["detail"];
    ASSERT_TRUE(detail.is_string());
    // Shown to the person who saved: plain words, never the body's own key names.
    EXPECT_EQ(detail.get<std::string>().find("folder_structure"), std::string::npos) << detail;
    EXPECT_EQ(BackendHarness::json(h.get("/api/schema"))["industry"], "Property Management");
}

// A template naming a field the schema does not extract says which, and both ways out.
TEST(Schema, UnknownPlaceholderSaysWhatToDo) {
    BackendHarness h;
    Json body = Json::parse(R"({"industry":"X","incoming_dir":"./Incoming",
        "fields_to_extract":{"document_type":"t"},
        "folder_structure":"./Organized_Archives/{document_type}/{property_address}/"})");
    // The template names property_address, which the field map lacks. The reply quotes the
    // placeholder in braces and the field name in quotes, and offers both ways out.
    auto r = h.post("/api/schema", body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 422);
    EXPECT_EQ(Json::parse(r->body)["detail"],
              "The folder structure uses {property_address}, which is not one of the fields to extract. Add a field "
              "named \"property_address\", or remove {property_address} from the folder structure.");
}

// The cases cover templates that leave the archive (absolute, drive letter, "..") and malformed or
// unknown placeholders. They also cover bad field maps, a non-text industry, and inbox folders
// that are blank, equal the data folder, or equal or sit inside the archive.
INSTANTIATE_TEST_SUITE_P(
    Cases, SchemaRefusal,
    ::testing::Values(
        SchemaRefusalCase{"absolute template", R"({"folder_structure":"/etc/{document_type}/"})"},
        SchemaRefusalCase{"drive template", R"({"folder_structure":"C:\\Windows\\{document_type}"})"},
        SchemaRefusalCase{"climbing template", R"({"folder_structure":"./Organized_Archives/../../{document_type}"})"},
        SchemaRefusalCase{"unknown placeholder", R"({"folder_structure":"./Organized_Archives/{nope}/"})"},
        SchemaRefusalCase{"unbalanced braces", R"({"folder_structure":"./Organized_Archives/{document_type/"})"},
        SchemaRefusalCase{"empty template", R"({"folder_structure":"  "})"},
        SchemaRefusalCase{"no fields", R"({"fields_to_extract":{}})"},
        SchemaRefusalCase{"field not text", R"({"fields_to_extract":{"a":1}})"},
        SchemaRefusalCase{"key with slash", R"({"fields_to_extract":{"a/b":"x"}})"},
        SchemaRefusalCase{"industry not text", R"({"industry":7})"},
        SchemaRefusalCase{"inbox is the archive", R"({"incoming_dir":"./Organized_Archives"})"},
        SchemaRefusalCase{"inbox inside archive", R"({"incoming_dir":"Organized_Archives/Lease"})"},
        SchemaRefusalCase{"inbox is the data folder", R"({"incoming_dir":"."})"},
        SchemaRefusalCase{"empty inbox", R"({"incoming_dir":"   "})"}),
    [](const ::testing::TestParamInfo<SchemaRefusalCase>& info) {
        // Test names may hold only letters, digits and underscores, so every other character
        // becomes '_'. For example, "inbox is the archive" becomes "inbox_is_the_archive".
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// Checks the four presets in order, their folder templates, and each one's second field and
// wording.
TEST(Schema, PresetsAreTheFourBuiltInOnesVerbatim) {
    BackendHarness h;
    auto p = BackendHarness::json(h.get("/api/schema/presets"))["presets"];
    ASSERT_EQ(p.size(), 4u);
    struct Expect {
        const char *id, *name, *industry, *folders, *second, *secondText;
    };
    std::vector<Expect> expected = {
        {"property_management", "Property Management", "Property Management",
         "./Organized_Archives/{document_type}/{property_address}/", "property_address",
         "The physical street address mentioned in the document. Replace spaces with underscores."},
        {"legal_operations", "Legal Operations", "Legal Operations",
         "./Organized_Archives/{document_type}/{matter_id}/", "matter_id",
         "Case or matter identifier. Replace spaces with underscores."},
        {"solopreneur_accounting", "Solopreneur Accounting", "Finance",
         "./Organized_Archives/{document_type}/{vendor_name}/", "vendor_name",
         "Merchant, supplier, or issuing organization. Replace spaces with underscores."},
        {"healthcare_admin", "Healthcare Administration", "Healthcare",
         "./Organized_Archives/{document_type}/{department}/", "department",
         "Clinical department or facility name. Replace spaces with underscores."},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& e = expected[i];
        EXPECT_EQ(p[i]["id"], e.id);
        EXPECT_EQ(p[i]["name"], e.name);
        EXPECT_EQ(p[i]["industry"], e.industry);
        EXPECT_EQ(p[i]["folder_structure"], e.folders);
        auto f = p[i]["fields_to_extract"];
        ASSERT_EQ(f.size(), 6u);
        auto it = f.begin();
        EXPECT_EQ(it.key(), "document_type");
        ++it;
        EXPECT_EQ(it.key(), e.second);
        EXPECT_EQ(it.value(), e.secondText);
        // The comma expression advances three times, from the second key to the fifth
        // (total_amount). The next line then steps to the sixth, confidence_score.
        EXPECT_EQ((++it, ++it, ++it).key(), "total_amount");
        EXPECT_EQ((++it).key(), "confidence_score");
        EXPECT_EQ(it.value(), "A score from 1-100 on how confident you are in this extraction.");
    }
    EXPECT_EQ(p[0]["fields_to_extract"]["document_type"],
              "The category of the document (e.g., Lease, Invoice, Maintenance Request)");
    EXPECT_EQ(p[2]["fields_to_extract"]["tax_category"], "Bookkeeping category (e.g., Software, Travel, Contractor)");
    EXPECT_EQ(p[3]["fields_to_extract"]["total_amount"], "Billed or co-pay monetary amount. If none, output 0.");
}

// The core services report ready, but all_ready stays false because no model server answers. That
// server shows as offline with status "warning".
TEST(SystemStatus, ReportsFiveProcessesAndOnboarding) {
    BackendHarness h;
    auto s = BackendHarness::json(h.get("/api/system/status"));
    EXPECT_EQ(s["core_ready"], true);
    EXPECT_EQ(s["all_ready"], false); // no model runtime in this build
    for (const char* id : {"api", "database", "watcher", "vector_index", "ollama"})
        EXPECT_TRUE(s["processes"][id]["status"].is_string()) << id;
    EXPECT_EQ(s["processes"]["ollama"]["online"], false);
    EXPECT_EQ(s["processes"]["ollama"]["status"], "warning");
    EXPECT_EQ(s["onboarding"]["monitored_folder_configured"], false);
    EXPECT_EQ(s["onboarding"]["incoming_dir"], "./Incoming");
    EXPECT_EQ(s["onboarding"]["resolved_incoming_dir"], (h.data() / "Incoming").string());

    // The surrounding spaces are trimmed before storing, and the new inbox is written into the
    // schema too.
    ASSERT_EQ(h.post("/api/watcher/directory", Json{{"incoming_dir", "  ./Drop  "}})->status, 200);
    s = BackendHarness::json(h.get("/api/system/status"));
    EXPECT_EQ(s["onboarding"]["monitored_folder_configured"], true);
    EXPECT_EQ(s["onboarding"]["incoming_dir"], "./Drop");
    EXPECT_EQ(BackendHarness::json(h.get("/api/schema"))["incoming_dir"], "./Drop");

    // One toggle from the started state leaves the watcher paused.
    h.post("/api/watcher/toggle", Json::object());
    s = BackendHarness::json(h.get("/api/system/status"));
    EXPECT_EQ(s["processes"]["watcher"]["status"], "paused");
}

// Every case is refused with a detail, and the inbox stays "./Incoming". Refused folders are blank
// ones, an existing file, the archive or anything inside it (relative or absolute), and the
// ".vellumar" folder.
TEST(Watcher, DirectoryChangeRefusesArchiveAndFiles) {
    BackendHarness h;
    // A plain file, so "./afile" is a path that exists but is not a folder.
    writeBytes((h.data() / "afile").string(), "x");
    struct Case {
        std::string dir;
        int status;
    };
    for (const auto& [dir, status] : std::vector<Case>{{"", 422},
                                                       {"   ", 422},
                                                       {"./afile", 422},
                                                       {"./Organized_Archives", 422},
                                                       {"Organized_Archives/Manual_Review", 422},
                                                       {(h.data() / "Organized_Archives" / "x").string(), 422},
                                                       {"./.vellumar", 422}}) {
        auto r = h.post("/api/watcher/directory", Json{{"incoming_dir", dir}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, status) << dir;
        EXPECT_FALSE(Json::parse(r->body)["detail"].get<std::string>().empty());
    }
    EXPECT_EQ(BackendHarness::json(h.get("/api/schema"))["incoming_dir"], "./Incoming");
}

// Without a model, the model list says offline with a null active model. Chat still replies 200
// with an explanatory answer, and setup reports idle.
TEST(ModelEndpoints, AnswerHonestlyWithoutAModel) {
    BackendHarness h;
    auto m = BackendHarness::json(h.get("/api/models"));
    EXPECT_EQ(m["ollama_online"], false);
    EXPECT_TRUE(m["active_model"].is_null());
    auto chat = h.post("/api/chat", Json{{"query", "hi"}, {"history", Json::array()}});
    ASSERT_EQ(chat->status, 200);
    // rfind with position 0 can only match at the start, so this is a starts-with check.
    EXPECT_EQ(Json::parse(chat->body)["answer"].get<std::string>().rfind("The local Ollama model is offline", 0), 0u);
    auto st = BackendHarness::json(h.get("/api/ollama/setup/status"));
    EXPECT_EQ(st["running"], false);
    EXPECT_EQ(st["phase"], "idle");
}

// The feedback gets a numeric id, and the newest log entry mentions it. Every log entry carries
// timestamp and type strings.
TEST(Feedback, StoredAndAnswered200) {
    BackendHarness h;
    Json body = Json::parse(R"({"text":"The export button is hard to find","os":"Windows","route":"Dashboard",
        "telemetry":{"timestamp":"2026-01-01T10:00:00.000","app_version":"2.5.0"}})");
    auto r = h.post("/api/feedback", body);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_TRUE(Json::parse(r->body)["id"].is_number());
    auto logs = BackendHarness::json(h.get("/api/logs"))["logs"];
    ASSERT_FALSE(logs.empty());
    EXPECT_NE(logs.back()["message"].get<std::string>().find("Feedback"), std::string::npos);
    for (auto& l : logs) {
        EXPECT_TRUE(l["timestamp"].is_string());
        EXPECT_TRUE(l["type"].is_string());
    }
}

// A second app given the first one's port must throw StartupError saying the port is already in
// use. Then a data folder it cannot write must also make start() throw.
TEST(Startup, TakenPortAndUnwritableFolderAreClearErrors) {
    BackendHarness h;
    TempDir other;
    BackendConfig cfg;
    cfg.dataDir = other.path;
    cfg.port = h.app->port();
    cfg.startWatcher = false;
    BackendApp second(cfg);
    try {
        second.start();
        FAIL() << "a second backend started on a taken port";
    } catch (const StartupError& e) {
        EXPECT_NE(std::string(e.what()).find("already in use"), std::string::npos) << e.what();
    }
    if (::geteuid() != 0) { // root writes anywhere
        // Read and execute only, so the app cannot create anything in the folder.
        fs::permissions(other.path, fs::perms::owner_read | fs::perms::owner_exec);
        BackendConfig ro;
        ro.dataDir = other.path;
        ro.port = 0;
        BackendApp third(ro);
        EXPECT_THROW(third.start(), StartupError);
    }
}

// The Accept-Encoding value offered, and the value left once brotli is removed.
struct EncodingCase {
    const char* offered;
    const char* kept;
};
void PrintTo(const EncodingCase& c, std::ostream* os) { *os << '"' << c.offered << '"'; }

class AcceptEncoding : public ::testing::TestWithParam<EncodingCase> {};

// The br token is dropped whatever its case, spacing or q-value, empty entries are dropped, and
// the rest is rejoined with ", ". For example, "br;q=1.0, gzip;q=0.8" becomes "gzip;q=0.8", and
// "br" alone becomes an empty value.
TEST_P(AcceptEncoding, BrotliIsNeverOffered) { EXPECT_EQ(http::withoutBrotli(GetParam().offered), GetParam().kept); }

INSTANTIATE_TEST_SUITE_P(Cases, AcceptEncoding,
                         ::testing::Values(EncodingCase{"gzip, deflate, br", "gzip, deflate"}, EncodingCase{"br", ""},
                                           EncodingCase{"br;q=1.0, gzip;q=0.8", "gzip;q=0.8"},
                                           EncodingCase{" BR ,gzip", "gzip"}, EncodingCase{"identity", "identity"},
                                           EncodingCase{"", ""}, EncodingCase{"gzip,,deflate", "gzip, deflate"}));

// Filing a lease first gives the export a row. With br offered, the reply must be gzip, and the
// body check expects the CSV header, so the client returns the decoded text.
TEST(Compression, LargeRepliesAreGzippedEvenWhenBrotliIsOffered) {
    BackendHarness h;
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(90)));
    ASSERT_TRUE(h.fileNow(h.dropPdf("lease.pdf")).ok());
    h.headers.emplace("Accept-Encoding", "gzip, deflate, br"); // what the app's network stack sends
    auto r = h.get("/api/documents/export");
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Encoding"), "gzip");
    EXPECT_EQ(r->body.rfind("id,name,", 0), 0u) << r->body.substr(0, 40);
}

// Each filed document's pages come back numbered from 1 with their source. A typed PDF reads as
// "text" and a scanned one as "ocr" with its recognised digits.
TEST(DocumentText, PagesWithWhatReadThem) {
    BackendHarness h(HarnessOptions::withToken("s3cret"));
    const auto typed = h.fileNow(h.dropPdf("typed.pdf", {"Lease agreement page one", "Signatures on page two"}));
    ASSERT_TRUE(typed.ok()) << typed.detail();
    const auto scanPath = h.inbox() / "scan.pdf";
    writeScannedPdf(scanPath.string(), {{"INVOICE 4711", "TOTAL 250.00"}});
    const auto scanned = h.fileNow(scanPath);
    ASSERT_TRUE(scanned.ok()) << scanned.detail();

    const auto typedText = BackendHarness::json(h.get("/api/documents/" + std::to_string(typed->doc.id) + "/text"));
    // The id comes back as a string, not a number.
    EXPECT_EQ(typedText["id"], std::to_string(typed->doc.id));
    ASSERT_EQ(typedText["pages"].size(), 2u) << typedText.dump();
    EXPECT_EQ(typedText["pages"][1]["page"], 2);
    EXPECT_NE(typedText["pages"][1]["text"].get<std::string>().find("Signatures on page two"), std::string::npos);
    EXPECT_EQ(typedText["pages"][0]["source"], "text");

    const auto scanText = BackendHarness::json(h.get("/api/documents/" + std::to_string(scanned->doc.id) + "/text"));
    ASSERT_EQ(scanText["pages"].size(), 1u) << scanText.dump();
    EXPECT_EQ(scanText["pages"][0]["source"], "ocr");
    EXPECT_NE(scanText["pages"][0]["text"].get<std::string>().find("4711"), std::string::npos);

    // An unknown id and a non-numeric id both answer 404.
    for (const char* path : {"/api/documents/999/text", "/api/documents/abc/text"}) {
        auto r = h.get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 404) << path;
    }
    httplib::Client bare("127.0.0.1", h.app->port());
    // A client without the token gets 401, so the text route sits behind the token check.
    EXPECT_EQ(bare.Get(("/api/documents/" + std::to_string(typed->doc.id) + "/text").c_str())->status, 401);
}
