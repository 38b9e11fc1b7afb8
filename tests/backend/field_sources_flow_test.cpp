// Every filed value carries where it came from, through the real service with a fake model.
#include "backend_harness.h"
#include "fake_ollama.h"
#include "pipeline/model_extractor.h"

using nlohmann::json;

namespace {

// The default schema's fields, as printed on a small invoice.
const std::vector<std::string> kInvoice = {
    "INVOICE No. 1007\nVendor: ACME Supplies Ltd\nProperty: 12 Elm Street\nDate: March 15, 2024\nWidgets 2,000.00\n"
    "Total due: $2,450.00"};

json trueValues() {
    return {
        {"document_type", "Invoice"}, {"property_address", "12_Elm_Street"}, {"tenant_or_vendor", "ACME Supplies Ltd"},
        {"date", "2024-03-15"},       {"total_amount", "2450.00"},           {"confidence_score", 95}};
}

bool logged(BackendHarness& h, const std::string& text) {
    for (const auto& l : h.app->store().recentLogs(200))
        if (l.message.find(text) != std::string::npos) return true;
    return false;
}

struct ModelCase {
    const char* name;
    std::string answer; // the model's extraction answer
    std::string status;
    std::string total;   // normalised
    std::string logLine; // a line the log must hold
};

class ModelAnswers : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ModelAnswers, TheFiledDocumentKeepsWhatThePageHolds) {
    const auto& c = GetParam();
    FakeOllama fake;
    fake.setModels({{"llama3.1:latest"}});
    fake.setResponder([&](const std::string&, const json&) { return FakeOllama::Reply::ok(c.answer); });
    fake.start();
    HarnessOptions o;
    o.ollamaUrl = fake.url();
    BackendHarness h(o);

    auto out = h.fileNow(h.dropPdf("invoice.pdf", kInvoice));
    ASSERT_TRUE(out.ok()) << out.detail();
    EXPECT_EQ(out->doc.status, c.status);
    const Json record = h.app->pipeline().records().record(out->doc);
    const Json& sources = record["field_sources"];
    ASSERT_EQ(sources.size(), 5u) << sources.dump();
    for (const auto& [key, source] : sources.items()) {
        ASSERT_TRUE(source.is_object()) << key << ": " << sources.dump();
        EXPECT_EQ(source["page"], 1) << key;
        EXPECT_TRUE(source["boxes"].is_array()) << key;
    }
    EXPECT_EQ(field_values::normalizeAmount(record["metadata"]["total_amount"].get<std::string>()), c.total);
    EXPECT_TRUE(logged(h, c.logLine)) << c.logLine;
    EXPECT_FALSE(logged(h, "Extracted 6 fields")); // the count is of fields that hold a value
}

json with(json j, const std::string& key, json v) {
    j[key] = std::move(v);
    return j;
}

INSTANTIATE_TEST_SUITE_P(
    FieldSources, ModelAnswers,
    ::testing::Values(ModelCase{"TrueValues", trueValues().dump(), "completed", "2450.00", "Extracted 5 of 5 fields"},
                      // The rules read the real total on the page; the invented one costs the automatic filing.
                      ModelCase{"InventedTotal", with(trueValues(), "total_amount", "5555.55").dump(), "pending_review",
                                "2450.00", "Total amount 5555.55 from the model is not in the document"},
                      // The rules' reading stands when the model gives nothing.
                      ModelCase{"EmptyAnswer", "{}", "completed", "2450.00", "(heuristic, confidence"}),
    [](const auto& info) { return std::string(info.param.name); });

// Approving with a corrected value: that field's source is the person; the others keep theirs.
// The queue, the approve reply, the archive listing and the Dropzone's replies all carry them.
TEST(FieldSources, ReviewAndRoutingKeepSourcesOfUneditedFieldsOnly) {
    BackendHarness h; // no model: the rules read the page
    auto out = h.fileNow(h.dropPdf("bill.pdf", {"Bill\nDate: 2024-05-02\nTotal due: $98.10\nSome words"}));
    ASSERT_TRUE(out.ok()) << out.detail();
    ASSERT_EQ(out->doc.status, "pending_review");
    auto queue = BackendHarness::json(h.get("/api/triage/queue"))["queue"];
    ASSERT_EQ(queue.size(), 1u);
    const Json before = queue[0]["field_sources"];
    ASSERT_TRUE(before["total_amount"].is_object()) << before.dump();
    ASSERT_TRUE(before["date"].is_object()) << before.dump();

    Json metadata = queue[0]["metadata"];
    metadata["date"] = "2024-05-03";
    metadata["confidence_score"] = 100;
    auto reply = BackendHarness::json(
        h.post("/api/triage/approve", Json{{"filename", queue[0]["name"]}, {"metadata", metadata}}));
    EXPECT_TRUE(reply["document"]["field_sources"]["date"].is_null()) << reply.dump();
    EXPECT_EQ(reply["document"]["field_sources"]["total_amount"], before["total_amount"]);
    Json listed;
    const Json listing = BackendHarness::json(h.get("/api/organized/browse?recursive=true"));
    for (const auto& f : listing["files"])
        if (f["original_name"] == "bill.pdf") listed = f;
    EXPECT_EQ(listed["field_sources"], reply["document"]["field_sources"]) << listing.dump();

    // The Dropzone: an upload routed with one field changed.
    auto extracted = h.client->Post(
        "/api/extract", h.headers,
        {{"file", textPdfBytes({"Receipt\nDate: 2024-06-01\nTotal due: $12.50"}), "r.pdf", "application/pdf"}});
    ASSERT_TRUE(extracted);
    ASSERT_EQ(extracted->status, 200) << extracted->body;
    Json staged = BackendHarness::json(extracted);
    ASSERT_TRUE(staged["field_sources"]["total_amount"].is_object()) << staged.dump();
    ASSERT_TRUE(staged["field_sources"]["date"].is_object()) << staged.dump();
    Json routed = staged["metadata"];
    routed["total_amount"] = "12.60";
    routed["confidence_score"] = 100;
    reply = BackendHarness::json(h.post("/api/route", Json{{"filename", "r.pdf"}, {"metadata", routed}}));
    EXPECT_TRUE(reply["document"]["field_sources"]["total_amount"].is_null()) << reply.dump();
    EXPECT_EQ(reply["document"]["field_sources"]["date"], staged["field_sources"]["date"]);
}

} // namespace
