// The whole service with a (fake) local Ollama, and without any.
#include "backend_harness.h"
#include "fake_ollama.h"
#include "scan_fixtures.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Answers extraction requests with every key the schema asks for, with what the lease says
// (nothing for other documents); the prompt decides the document type and confidence. Chat
// answers cite the first source.
FakeOllama::Reply scriptedModel(const std::string& path, const json& body) {
    // Every chat reply carries the [S1] marker, which the service must turn into a citation.
    if (path == "/api/chat") return FakeOllama::Reply::ok("The monthly rent is 1,450 dollars [S1].");
    // A missing prompt reads as empty, which takes the non-lease branch.
    const auto prompt = body.value("prompt", std::string());
    const bool lease = prompt.find("Residential lease") != std::string::npos;
    const json leaseValues = {{"property_address", "12 Elm Street"}, {"total_amount", "1450"}};
    json answer = json::object();
    // Walks the schema's required keys, so the answer always has exactly the keys the extractor
    // asked for. confidence_score is skipped here and set after the loop.
    for (const auto& key : body["format"]["required"]) {
        const auto k = key.get<std::string>();
        if (k == "confidence_score") continue;
        // document_type depends on the prompt; lease fields come from leaseValues; every other key
        // is null.
        answer[k] = k == "document_type"               ? json(lease ? "Lease" : "Invoice")
                    : lease && leaseValues.contains(k) ? leaseValues[k]
                                                       : json(nullptr);
    }
    // The lease is expected to end "completed" at 92, and the bill "pending_review" at 55, so the
    // filing threshold lies between these.
    answer["confidence_score"] = lease ? 92 : 55;
    return FakeOllama::Reply::ok(answer.dump());
}

// Returns the record JSON of the first stored document with that original name, or a null Json
// when there is none.
Json recordNamed(BackendHarness& h, const std::string& originalName) {
    for (const auto& row : h.app->store().documents()) {
        if (row.originalName == originalName) return h.app->pipeline().records().record(row);
    }
    return Json();
}

} // namespace

TEST(OllamaFlow, ExtractsFilesOcrsChatsAndSetsUpWithTheLocalModel) {
    FakeOllama fake;
    // The first model is given by name only; its other fields take their defaults.
    fake.setModels({{"llama3.1:latest"},
                    {"gemma3:4b", 1, "gemma3", {"completion", "vision"}},
                    {"nomic-embed-text:latest", 1, "nomic-bert", {"embedding"}}});
    fake.setResponder(scriptedModel);
    // A 10 ms delay per pull step gives the status polling below time to see bytes while the pull
    // runs.
    fake.setPullScript({{4000, 1000}, 4, 10ms, ""});
    fake.start();
    HarnessOptions o;
    // Points the harness at the fake instead of its default closed port.
    o.ollamaUrl = fake.url();
    BackendHarness h(o);

    // Extraction by the model; filing by its confidence.
    auto out =
        h.fileNow(h.dropPdf("lease.pdf", {"Residential lease for 12 Elm Street", "The monthly rent is 1,450 dollars"}));
    ASSERT_TRUE(out.ok()) << out.detail();
    EXPECT_EQ(out->doc.status, "completed");
    // engine records which model did the extraction.
    EXPECT_EQ(out->doc.engine, "llama3.1:latest");
    out = h.fileNow(h.dropPdf("bill.pdf", {"Some bill without much detail"}));
    ASSERT_TRUE(out.ok()) << out.detail();
    EXPECT_EQ(out->doc.status, "pending_review");

    // A scan: its text comes from OCR and reaches the model.
    const auto scan = h.inbox() / "scan.pdf";
    writeScannedPdf(scan.string(), {{"INVOICE 4711", "TOTAL 250.00"}});
    out = h.fileNow(scan);
    ASSERT_TRUE(out.ok()) << out.detail();
    EXPECT_TRUE(out->doc.ocrUsed);
    EXPECT_EQ(recordNamed(h, "scan.pdf")["metadata"]["ocr_used"], true);
    // Any generate prompt containing "4711" shows that the OCR text reached the model.
    bool promptHadScanText = false;
    for (const auto& r : fake.requestsTo("/api/generate")) {
        promptHadScanText = promptHadScanText || r.body["prompt"].get<std::string>().find("4711") != std::string::npos;
    }
    EXPECT_TRUE(promptHadScanText);

    // Chat cites the page the answer used, with the document's current path.
    auto r = h.post("/api/chat", Json{{"query", "What is the monthly rent?"}, {"history", Json::array()}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    auto body = BackendHarness::json(r);
    // The fake's [S1] marker is replaced by the first source's name and page. Page 2 is cited
    // because the rent sentence is on the lease's second page.
    EXPECT_EQ(body["answer"], "The monthly rent is 1,450 dollars (lease.pdf, p. 2).");
    ASSERT_EQ(body["citations"].size(), 1u);
    EXPECT_EQ(body["citations"][0]["name"], "lease.pdf");
    EXPECT_EQ(body["citations"][0]["pages"], Json::array({2}));
    // The citation path must exist on disk, i.e. it follows the document to where filing moved it.
    EXPECT_TRUE(fs::exists(paths::fromUtf8(body["citations"][0]["path"].get<std::string>())));
    EXPECT_EQ(body["citations"][0]["metadata"]["document_type"], "Lease");

    body = BackendHarness::json(h.get("/api/models"));
    EXPECT_EQ(body["ollama_online"], true);
    EXPECT_EQ(body["active_model"], "llama3.1:latest");
    EXPECT_EQ(body["vision_model"], "gemma3:4b");
    // The engine label joins the full-text index with the chosen embedding model.
    EXPECT_EQ(body["embedding_engine"], "SQLite FTS5 + nomic-embed-text:latest");

    body = BackendHarness::json(h.get("/api/system/status"));
    EXPECT_EQ(body["processes"]["ollama"]["status"], "ready");
    EXPECT_EQ(body["processes"]["ollama"]["online"], true);
    EXPECT_EQ(body["all_ready"], true);

    // The setup job pulls a model with byte progress; a second one is refused meanwhile.
    r = h.post("/api/ollama/setup",
               Json{{"install_ollama", true}, {"start_ollama", true}, {"models", {"qwen2.5:0.5b"}}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    // A second setup while the first is running gets 409.
    EXPECT_EQ(h.post("/api/ollama/setup", Json{{"models", {"llama3.1"}}})->status, 409);
    bool sawBytes = false;
    Json status;
    // Polls for up to 30 s. sawBytes needs a positive completed_bytes while running is still true,
    // so progress must show during the pull, not only at its end.
    ASSERT_TRUE(waitFor(
        [&] {
            status = BackendHarness::json(h.get("/api/ollama/setup/status"));
            sawBytes = sawBytes || (status["completed_bytes"].is_number() && status["completed_bytes"] > 0 &&
                                    status["running"] == true);
            return status["running"] == false;
        },
        std::chrono::seconds(30)));
    EXPECT_TRUE(sawBytes);
    EXPECT_EQ(status["phase"], "completed");
    EXPECT_NE(std::find(status["available_models"].begin(), status["available_models"].end(), "qwen2.5:0.5b"),
              status["available_models"].end());
}

TEST(OllamaFlow, WithoutOllamaTheServiceStillFilesAndAnswersHonestly) {
    BackendHarness h; // Ollama address: a closed port
    auto out = h.fileNow(h.dropPdf("lease.pdf", {"Residential lease", "The monthly rent is 1,450 dollars"}));
    ASSERT_TRUE(out.ok()) << out.detail();
    // With the server unreachable, extraction falls back to the heuristic engine.
    EXPECT_EQ(out->doc.engine, "heuristic");
    bool logged = false;
    for (const auto& l : h.app->store().recentLogs(50)) {
        // The warning must name both the offline model and the file it fell back for.
        logged = logged || (l.type == "WARN" && l.message.find("Ollama is offline") != std::string::npos &&
                            l.message.find("heuristic extraction used for lease.pdf") != std::string::npos);
    }
    EXPECT_TRUE(logged);

    auto r = h.post("/api/chat", Json{{"query", "monthly rent"}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    auto body = BackendHarness::json(r);
    // rfind with position 0 tests that the answer starts with this text.
    EXPECT_EQ(body["answer"].get<std::string>().rfind("The local Ollama model is offline", 0), 0u);
    // Even offline, search still finds the lease and cites it.
    ASSERT_EQ(body["citations"].size(), 1u);
    EXPECT_EQ(body["citations"][0]["name"], "lease.pdf");

    body = BackendHarness::json(h.get("/api/models"));
    EXPECT_EQ(body["ollama_online"], false);
    EXPECT_TRUE(body["active_model"].is_null());
    body = BackendHarness::json(h.get("/api/system/status"));
    EXPECT_EQ(body["core_ready"], true);
    // The core is ready, but the whole system is not while Ollama is missing.
    EXPECT_EQ(body["all_ready"], false);
    EXPECT_EQ(body["processes"]["ollama"]["status"], "warning");
    // The setup status stays reachable without a server, so the screens can offer setup.
    EXPECT_EQ(h.get("/api/ollama/setup/status")->status, 200);

    // Deleting a document takes it out of the answers.
    ASSERT_EQ(h.del("/api/documents/" + std::to_string(out->doc.id))->status, 200);
    body = BackendHarness::json(h.post("/api/chat", Json{{"query", "monthly rent"}}));
    // After the delete the same query cites nothing.
    EXPECT_TRUE(body["citations"].empty());
}
