// Search over the archive: which document a question finds first, and the index following
// the archive in the product's own configuration (the store's page table).
#include "backend_harness.h"
#include "fake_ollama.h"
#include "ollama/ollama_services.h"
#include "search/search_index.h"

#include <algorithm>
#include <map>

using nlohmann::ordered_json;

namespace {

// A null id and name mark a filler document; fill() then makes up both.
struct Doc {
    const char* id;
    const char* name;
    std::vector<const char*> pages;
};

// A small archive: a few telling documents among many ordinary ones whose words ("property",
// "management", "street", "document") are in most pages.
const std::vector<Doc>& archive() {
    // Built once on first call. filler is static as well because Doc keeps const char* pointers
    // into those strings, and they must outlive the lambda.
    static const std::vector<Doc> docs = [] {
        std::vector<Doc> d = {
            {"1",
             "lease_elm.pdf",
             {"Residential lease agreement for 12 Elm Street between the landlord and the tenant.",
              "The monthly rent is 1,450 dollars, due on the first day of each month."}},
            {"2",
             "invoice_boiler.pdf",
             {"ACME Plumbing invoice for repairing the boiler at 12 Elm Street. Total 380.00"}},
            {"3",
             "insurance_policy.pdf",
             {"Building insurance policy. The policy renews every year on the first of March."}},
            {"4", "roof_inspection.pdf", {"Roof inspection report. Inspection fee 220 dollars, paid in cash."}},
            {"5", "lease_oak.pdf", {"Lease for 40 Oak Avenue. Tenant: Maria Lopez. Deposit 900 dollars."}},
            {"6", "parking_memo.pdf", {"Memo: parking permits for the garage are issued by the front desk."}},
        };
        static std::vector<std::string> filler;
        filler.reserve(40);
        for (int i = 0; i < 40; ++i)
            filler.push_back("Property management document number " + std::to_string(i) +
                             " for the street office; routine correspondence and notes.");
        // Each of the 40 filler documents holds "property", "management", "street" and "document".
        // These words are therefore on 40 of 46 documents, and "street" on two more.
        for (int i = 0; i < 40; ++i) d.push_back({nullptr, nullptr, {filler[static_cast<size_t>(i)].c_str()}});
        return d;
    }();
    return docs;
}

// Filler ids count up from 100, giving names such as "filler_100.pdf" and paths such as
// "/archive/100". Page numbers start at 1.
void fill(SearchIndex& index) {
    int n = 100;
    for (const auto& d : archive()) {
        std::vector<PageText> pages;
        for (size_t p = 0; p < d.pages.size(); ++p) pages.push_back({static_cast<int>(p + 1), d.pages[p], false});
        const std::string id = d.id ? d.id : std::to_string(n++);
        index.indexDocument({id, d.name ? d.name : "filler_" + id + ".pdf", "/archive/" + id, ordered_json::object()},
                            pages);
    }
}

// label names the test instance; expectedPage defaults to the first page.
struct RelevanceCase {
    std::string label;
    std::string question;
    std::string expectedFirst;
    int expectedPage = 1;
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RelevanceCase& c, std::ostream* os) { *os << c.label; }

class Relevance : public ::testing::TestWithParam<RelevanceCase> {};

// Each case builds a fresh index in its own TempDir, asks for up to six hits, and checks only the
// first.
TEST_P(Relevance, TheTellingDocumentComesFirst) {
    TempDir dir;
    SearchIndex index((dir.path / "knowledge_base.db").string());
    fill(index);
    const auto& c = GetParam();
    auto hits = index.search(c.question, 6);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].document.name, c.expectedFirst);
    EXPECT_EQ(hits[0].page, c.expectedPage);
    EXPECT_FALSE(hits[0].snippet.empty());
}

// "plural_and_stem" needs "invoices" and "repairs" to match "invoice" and "repairing". The last
// case sets the one rare word "parking" against words found on nearly every page, and the memo
// must still come first. The last argument makes each label the test name.
INSTANTIATE_TEST_SUITE_P(
    Questions, Relevance,
    ::testing::Values(RelevanceCase{"rent", "What is the monthly rent for 12 Elm Street?", "lease_elm.pdf", 2},
                      RelevanceCase{"plural_and_stem", "Which invoices mention boiler repairs?", "invoice_boiler.pdf"},
                      RelevanceCase{"renewal", "When does the insurance policy renew?", "insurance_policy.pdf"},
                      RelevanceCase{"amount", "How much was the roof inspection?", "roof_inspection.pdf"},
                      RelevanceCase{"person", "Who is the tenant at 40 Oak Avenue?", "lease_oak.pdf"},
                      RelevanceCase{"common_words_do_not_decide", "parking permit for the property management street",
                                    "parking_memo.pdf"}),
    [](const auto& info) { return info.param.label; });

TEST(SearchIndexTest, OnlyCommonOrStopWordsStillAnswerAndOddQueriesAreSafe) {
    TempDir dir;
    SearchIndex index((dir.path / "knowledge_base.db").string());
    fill(index);
    // Every word in most pages: pages holding them all come back, without ranking the archive.
    auto hits = index.search("property management street", 3);
    // All three words are on every filler page, so three filler pages come back, and on no telling
    // page does "management" appear.
    EXPECT_EQ(hits.size(), 3u);
    for (const auto& h : hits) EXPECT_EQ(h.document.name.rfind("filler_", 0), 0u) << h.document.name;
    // Only stop words leaves no query and no hits.
    EXPECT_TRUE(index.search("what is the", 3).empty());
    for (const char* odd : {"\"unbalanced", "NEAR(", "*", "' OR 1=1 --", ""})
        EXPECT_NO_THROW(index.search(odd, 5)) << odd;
    // Document ids beyond 32 bits read back whole.
    index.indexDocument({"5000000000", "big.pdf", "/a/big.pdf", ordered_json::object()},
                        {{1, "zeppelin hangar", false}});
    // An id past 32 bits must come back as the same text, "5000000000".
    hits = index.search("zeppelin", 1);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].document.id, "5000000000");
}

// Letters beyond ASCII match in any case, with or without their accents, in the question and
// in the pages alike; a word typed twice in two cases is still one word of the question.
TEST(SearchIndexTest, NonAsciiWordsMatchInAnyCaseAndCountOnce) {
    TempDir dir;
    SearchIndex index((dir.path / "knowledge_base.db").string());
    // The pages hold one surname in two cases, an accented French word in upper case, a Cyrillic
    // line and "Monthly rent".
    const std::vector<std::pair<const char*, const char*>> pages = {
        {"mueller_1.pdf", "Herrn MÜLLER"},
        {"mueller_2.pdf", "Frau Müller"},
        {"ete.pdf", "Rapport d'ÉTÉ de la société"},
        {"lease_moscow.pdf", "Договор аренды, Москва"},
        {"rent.pdf", "Monthly rent"},
    };
    int id = 1;
    for (const auto& [name, text] : pages)
        index.indexDocument({std::to_string(id++), name, std::string("/archive/") + name, ordered_json::object()},
                            {{1, text, false}});
    // Five filler pages on the same words make the index less sparse. No question below matches
    // them.
    for (int i = 0; i < 5; ++i)
        index.indexDocument({std::to_string(id++), "filler.pdf", "/archive/filler.pdf", ordered_json::object()},
                            {{1, "Notiz, Gartenstraße", false}});

    // "Muller" without the umlaut finds both pages, so accents are folded. Upper-case Cyrillic
    // finds the lower-case page, and "SOCIÉTÉ" finds "société".
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
        {"müller", {"mueller_1.pdf", "mueller_2.pdf"}},
        {"MÜLLER", {"mueller_1.pdf", "mueller_2.pdf"}},
        {"Muller", {"mueller_1.pdf", "mueller_2.pdf"}},
        {"été", {"ete.pdf"}},
        {"ÉTÉ", {"ete.pdf"}},
        {"SOCIÉTÉ", {"ete.pdf"}},
        {"МОСКВА", {"lease_moscow.pdf"}},
        {"ДОГОВОР аренды", {"lease_moscow.pdf"}},
    };
    for (const auto& [question, expected] : cases) {
        std::vector<std::string> found;
        // Names are sorted before comparing, so only which documents match is checked, not their
        // order.
        for (const auto& h : index.search(question, 6)) found.push_back(h.document.name);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected) << question;
    }

    // "rent" is in fewer pages than "müller", so it is the telling word; "MÜLLER müller" must not
    // weigh twice and outrank it.
    const auto hits = index.search("MÜLLER müller rent", 6);
    // Three pages match: the two surname pages and rent.pdf. rent.pdf comes first because "rent"
    // is on one page while "müller" is on two, and the repeated word must count once.
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].document.name, "rent.pdf");
}

// The product's configuration: the archive writes page texts into its own table and the
// index adds embeddings; both follow filing, deleting, rejecting and re-processing.
TEST(SearchInTheArchive, FiledPagesGetEmbeddingsAndLeaveWithTheirDocument) {
    FakeOllama fake;
    fake.setModels({{"nomic-embed-text:latest", 1, "nomic-bert", {"embedding"}}});
    // The vector has a boiler axis, a lease axis and a constant third component.
    fake.setEmbedder([](const std::string& t) {
        auto has = [&](const char* w) { return t.find(w) != std::string::npos ? 1.0f : 0.0f; };
        return std::vector<float>{has("boiler"), has("lease"), 0.1f};
    });
    fake.start();
    HarnessOptions o;
    o.ollamaUrl = fake.url();
    BackendHarness h(o);
    auto& index = *h.app->ollama().index;
    // The first two files are filed with metadata at 90. The third is filed at 20 and is later
    // removed through the triage reject endpoint.
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(90)));
    auto kept = h.fileNow(h.dropPdf("boiler.pdf", {"boiler service invoice", "Second page about the boiler"}));
    auto deleted = h.fileNow(h.dropPdf("lease.pdf", {"Lease of the garden flat"}));
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(20)));
    auto rejected = h.fileNow(h.dropPdf("low.pdf", {"Lease draft, unsigned"}));
    ASSERT_TRUE(kept.ok() && deleted.ok() && rejected.ok());

    // No log line reports a failure to index page text.
    for (const auto& log : h.app->store().recentLogs(200))
        EXPECT_EQ(log.message.find("Could not index page text"), std::string::npos) << log.message;
    // Four pages in all, so four embeddings: two boiler pages, the garden flat lease and the
    // draft.
    EXPECT_EQ(index.embeddingCount(), 4u);
    auto hits = index.search("boiler", 3);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].document.name, "boiler.pdf");
    // The hit's path is UTF-8 text that leads to the filed file on disk.
    EXPECT_TRUE(fs::exists(paths::fromUtf8(hits[0].document.path)));

    // Deleting the document with its file and rejecting the triage file take their embeddings with
    // them, 4 down to 2, and their words no longer match.
    auto r = h.del("/api/documents/" + std::to_string(deleted->doc.id) + "?delete_file=true");
    ASSERT_TRUE(r && r->status == 200);
    r = h.del("/api/triage/reject/low.pdf");
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "");
    EXPECT_EQ(index.embeddingCount(), 2u);
    EXPECT_TRUE(index.search("garden flat", 3).empty());
    EXPECT_TRUE(index.search("unsigned draft", 3).empty());

    // Reprocessing re-indexes the kept document. The count stays at 2 and both boiler pages come
    // back, so pages are replaced, not added twice.
    r = h.client->Post(("/api/documents/" + std::to_string(kept->doc.id) + "/reprocess").c_str(), h.headers, "",
                       "application/json");
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "");
    EXPECT_EQ(index.embeddingCount(), 2u);
    hits = index.search("boiler", 3);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].document.id, std::to_string(kept->doc.id));
}

} // namespace

// The Command Center's text search: documents whose pages hold every word, the last word
// also as the start of a longer one while it is being typed; what is not there finds nothing.
TEST(SearchInTheArchive, DocumentsByTheWordsOfTheirPages) {
    BackendHarness h;
    h.useExtractor(std::make_shared<FakeExtractor>(leaseMetadata(90)));
    // "Gonzalez" is on two of the three pages, and "boiler" and "parking" on one each.
    for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
             {"lease.pdf", "Lease for 40 Oak Avenue. Tenant: Rosa Gonzalez."},
             {"invoice.pdf", "Invoice to R. Gonzalez for boiler repair."},
             {"receipt.pdf", "Receipt for parking permit, paid by Tom Reed."}}) {
        auto out = h.fileNow(h.dropPdf(name, {text}));
        ASSERT_TRUE(out.ok()) << out.detail();
    }
    struct Case {
        std::string q;
        std::vector<std::string> names;
    };
    // "gonz" matches as the start of a longer word. "Gonzalez parking" needs both words in one
    // document and finds none. SQL-looking text and an empty query return 200 with no matches.
    for (const auto& c : std::vector<Case>{{"Gonzalez", {"lease.pdf", "invoice.pdf"}},
                                           {"gonz", {"lease.pdf", "invoice.pdf"}},
                                           {"gonzalez boiler", {"invoice.pdf"}},
                                           {"Gonzalez parking", {}},
                                           {"\"; DROP TABLE pages; --", {}},
                                           {"", {}}}) {
        // The query is URL-encoded so quotes, spaces and semicolons arrive intact.
        auto res = h.get("/api/documents/search?q=" + httplib::detail::encode_query_param(c.q));
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << res->body;
        std::vector<std::string> names;
        const Json body = BackendHarness::json(res);
        for (const auto& m : body["matches"]) {
            // Matches carry ids as strings. An id the store does not know shows up as "?" and
            // fails the comparison.
            auto doc = h.app->store().document(std::stoll(m["id"].get<std::string>()));
            names.push_back(doc ? doc->name : "?");
        }
        std::sort(names.begin(), names.end());
        auto expected = c.names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected) << c.q << " -> " << res->body;
    }
}
