// Run: build/bin/vellumar_ollama_pipeline_bench
//   BM_TextPdfOverhead   text extraction + model round trip against an instant fake Ollama +
//                        answer repair + search indexing, per 3-page text PDF (target < 50 ms)
//   BM_OcrPage300Dpi     Tesseract on one scanned page rendered at 300 dpi (seconds per page)
//   BM_Search10k         one question over 10,000 indexed documents (3 pages each); counters
//                        p50_ms / p99_ms (target p99 < 20 ms)
//   BM_Search100k        the same over 100,000 documents (target p99 < 100 ms)
#include "fake_ollama.h"
#include "ollama/ollama_runtime.h"
#include "pipeline/model_extractor.h"
#include "pipeline/ocr.h"
#include "scan_fixtures.h"
#include "search/search_index.h"

#include <benchmark/benchmark.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// One directory per process and name, created here; each benchmark removes it when it finishes.
fs::path scratch(const std::string& name) {
    auto d = fs::temp_directory_path() / ("vellumar-bench-" + std::to_string(::getpid()) + "-" + name);
    fs::create_directories(d);
    return d;
}

// Page numbers start at 1, and each page's last field is false. If poppler cannot load the file,
// doc is null and the result is empty.
std::vector<PageText> readPages(const std::string& path) {
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
    std::vector<PageText> pages;
    for (int i = 0; doc && i < doc->pages(); ++i) {
        std::unique_ptr<poppler::page> p(doc->create_page(i));
        const auto bytes = p->text().to_utf8();
        pages.push_back({i + 1, std::string(bytes.begin(), bytes.end()), false});
    }
    return pages;
}

// Extractor handed to ModelExtractor alongside the runtime. It returns every requested field as
// null, with confidence 10.
class Heuristic final : public MetadataExtractor {
public:
    Extraction extract(const ordered_json& f, const std::vector<PageText>&, const std::string&) override {
        Extraction e;
        for (auto it = f.begin(); it != f.end(); ++it) e.metadata[it.key()] = nullptr;
        e.metadata["confidence_score"] = 10;
        return e;
    }
};

const std::vector<std::string> kWords = {"invoice", "lease",   "rent",   "boiler",  "plumbing", "tenant", "deposit",
                                         "repair",  "amount",  "street", "meter",   "roof",     "garden", "insurance",
                                         "tax",     "receipt", "vendor", "parking", "elevator", "window"};

// Picks words uniformly from kWords and adds a number from 1 to 99999 after the 1st, 8th, 15th,
// ... word (i % 7 == 0). Ten words therefore give 12 tokens.
std::string randomText(std::mt19937& rng, int words) {
    std::uniform_int_distribution<std::size_t> pick(0, kWords.size() - 1);
    std::uniform_int_distribution<int> num(1, 99999);
    std::string t;
    for (int i = 0; i < words; ++i) {
        t += kWords[pick(rng)] + " ";
        if (i % 7 == 0) t += std::to_string(num(rng)) + " ";
    }
    return t;
}

void BM_TextPdfOverhead(benchmark::State& state) {
    const auto dir = scratch("overhead");
    const auto pdf = (dir / "invoice.pdf").string();
    std::vector<std::vector<std::string>> pages(3);
    // A fixed seed gives every run the same document.
    std::mt19937 rng(1);
    for (auto& p : pages) {
        for (int l = 0; l < 40; ++l) p.push_back(randomText(rng, 10));
    }
    writeTypesetPdf(pdf, pages);
    FakeOllama fake;
    fake.setModels({{"llama3.1:latest"}});
    // The fake answers every request with the same JSON, whatever was asked, so the model's share
    // of the time is close to nothing.
    fake.setResponder([](const std::string&, const nlohmann::json&) {
        return FakeOllama::Reply::ok(R"({"document_type":"Invoice","vendor_name":"ACME","date":"2024-03-05",)"
                                     R"("total_amount":"$1,234.50","confidence_score":91})");
    });
    fake.start();
    auto runtime = std::make_shared<OllamaRuntime>(OllamaClient(fake.url()), OllamaRuntime::Options{});
    ModelExtractor extractor(runtime, std::make_shared<Heuristic>());
    SearchIndex index((dir / "knowledge_base.db").string(), runtime);
    const auto fields = ordered_json::parse(R"({"document_type":"Type","vendor_name":"Vendor","date":"Date",)"
                                            R"("total_amount":"Total","confidence_score":"Confidence"})");
    int n = 0;
    for (auto _ : state) {
        // Reading the PDF inside the loop makes poppler's text extraction part of each timed
        // iteration.
        const auto text = readPages(pdf);
        auto ex = extractor.extract(fields, text, "invoice.pdf");
        // A new id each iteration indexes a new document, so the index grows over the run.
        index.indexDocument({std::to_string(n++), "invoice.pdf", pdf, ex.metadata}, text);
        benchmark::DoNotOptimize(ex);
    }
    fake.stop();
    fs::remove_all(dir);
}
BENCHMARK(BM_TextPdfOverhead)->Unit(benchmark::kMillisecond);

void BM_OcrPage300Dpi(benchmark::State& state) {
    const auto dir = scratch("ocr");
    const auto pdf = (dir / "scan.pdf").string();
    std::vector<std::string> lines;
    std::mt19937 rng(2);
    for (int l = 0; l < 14; ++l) lines.push_back(randomText(rng, 4));
    writeScannedPdf(pdf, {lines}, 200);
    PageOcr ocr;
    for (auto _ : state) {
        auto text = ocr.ocrPage(pdf, 0);
        benchmark::DoNotOptimize(text);
    }
    fs::remove_all(dir);
}
// Only three iterations, because each one is a full page of OCR, measured in seconds.
BENCHMARK(BM_OcrPage300Dpi)->Unit(benchmark::kSecond)->Iterations(3);

// One question-shaped query over N indexed documents of three pages each.
void searchBench(benchmark::State& state, int documents) {
    const auto dir = scratch("search-" + std::to_string(documents));
    SearchIndex index((dir / "knowledge_base.db").string());
    std::mt19937 rng(3);
    {
        // The corpus goes in as indexDocument writes it, but in one transaction: a commit per
        // document (each one flushed to disk) would take the better part of an hour at 100,000.
        SqliteConnection db((dir / "knowledge_base.db").string(), false);
        // Everything up to tx.commit() is one transaction; a failure before it writes nothing that
        // counts.
        Transaction tx(db);
        const std::string metadata = ordered_json{{"document_type", "Invoice"}}.dump();
        for (int d = 0; d < documents; ++d) {
            for (int p = 1; p <= 3; ++p)
                db.prepare("INSERT INTO pages (doc_id, page, text) VALUES (?1, ?2, ?3)")
                    .bind(1, int64_t(d))
                    .bind(2, p)
                    .bind(3, randomText(rng, 120))
                    .run();
            db.prepare("INSERT INTO search_documents (doc_id, name, path, metadata) VALUES (?1, ?2, ?3, ?4)")
                .bind(1, int64_t(d))
                .bind(2, "doc" + std::to_string(d) + ".pdf")
                .bind(3, "/archive/doc.pdf")
                .bind(4, metadata)
                .run();
        }
        tx.commit();
    }
    std::vector<double> ms;
    std::uniform_int_distribution<std::size_t> pick(0, kWords.size() - 1);
    for (auto _ : state) {
        // Both query words come from kWords, so every query matches corpus text.
        const auto query = "What about the " + kWords[pick(rng)] + " and " + kWords[pick(rng)] + "?";
        const auto t0 = std::chrono::steady_clock::now();
        auto hits = index.search(query, 6);
        // Each query is timed on its own, so the percentiles below come from individual latencies.
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        benchmark::DoNotOptimize(hits);
    }
    std::sort(ms.begin(), ms.end());
    // The sorted middle element; with 500 samples that is index 250.
    state.counters["p50_ms"] = ms[ms.size() / 2];
    // Index n*99/100, capped at the last element: 500 samples give index 495 and 200 give 198.
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    fs::remove_all(dir);
}

void BM_Search10k(benchmark::State& state) { searchBench(state, 10000); }
// Fixed iteration counts keep the percentile sample size the same on every run.
BENCHMARK(BM_Search10k)->Unit(benchmark::kMillisecond)->Iterations(500);

void BM_Search100k(benchmark::State& state) { searchBench(state, 100000); }
BENCHMARK(BM_Search100k)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

BENCHMARK_MAIN();
