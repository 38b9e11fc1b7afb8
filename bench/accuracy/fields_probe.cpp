// Reads PDFs the way the backend does (text layer, OCR for pages without one, the rules) and
// prints what the rules made of each, one JSON object a line. With --cache DIR the page text of
// each file is kept there, so a second look at a scanned file skips its OCR.
//   vellumar_fields_probe [--cache DIR] [--pages] [--lines] FILE.pdf...
#include "config/schema.h"
#include "pipeline/heuristic_extractor.h"
#include "pipeline/ocr.h"
#include "pipeline/page_layout.h"
#include "pipeline/page_text_extractor.h"

#include <filesystem>
#include <fstream>
#include <iostream>

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Each word is stored as a positional array (text, x0, y0, x1, y1, fontSize, bold, confidence),
// and fromJson reads it back by index, so the two orders must stay identical.
Json toJson(const std::vector<PageText>& pages) {
    Json out = Json::array();
    for (const auto& p : pages) {
        Json words = Json::array();
        for (const auto& w : p.words)
            words.push_back({w.text, w.x0, w.y0, w.x1, w.y1, w.fontSize, w.bold, w.confidence});
        out.push_back({{"page", p.page},
                       {"text", p.text},
                       {"ocr", p.ocr},
                       {"width", p.width},
                       {"height", p.height},
                       {"words", words}});
    }
    return out;
}

// Nothing is checked here, so a cache file with a missing key or a wrong type throws out of main.
std::vector<PageText> fromJson(const Json& j) {
    std::vector<PageText> pages;
    for (const auto& p : j) {
        PageText t;
        t.page = p["page"];
        t.text = p["text"];
        t.ocr = p["ocr"];
        t.width = p["width"];
        t.height = p["height"];
        for (const auto& w : p["words"]) t.words.push_back({w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]});
        pages.push_back(std::move(t));
    }
    return pages;
}

} // namespace

int main(int argc, char** argv) {
    fs::path cache;
    bool showPages = false, showLines = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // A trailing --cache with no directory, and any unknown option, is taken as a file name.
        if (a == "--cache" && i + 1 < argc) cache = argv[++i];
        else if (a == "--pages") showPages = true;
        else if (a == "--lines") showLines = true;
        else files.push_back(a);
    }
    if (!cache.empty()) fs::create_directories(cache);
    PageTextExtractor text;
    auto ocr = std::make_shared<PageOcr>();
    // The extractor passes 1-based page numbers and the OCR call takes them 0-based, hence page -
    // 1.
    text.setOcrHook([ocr](const std::string& pdf, int page) { return ocr->ocrPage(pdf, page - 1); });
    HeuristicExtractor rules;
    // Fields come from the first preset's fields_to_extract list.
    const Json fields = schema::presets()[0]["fields_to_extract"];
    for (const auto& file : files) {
        std::vector<PageText> pages;
        // The cache is keyed by stem alone, so a/x.pdf and b/x.pdf map to the same x.json, and the
        // second reuses the first's pages.
        const fs::path cached = cache.empty() ? fs::path() : cache / (fs::path(file).stem().string() + ".json");
        if (!cached.empty() && fs::exists(cached)) {
            std::ifstream in(cached);
            pages = fromJson(Json::parse(in));
        } else {
            pages = text.extract(file).pages;
            // The cache is written only after a fresh extraction and is never refreshed, so
            // deleting the file is the only way to read a PDF again.
            if (!cached.empty()) std::ofstream(cached) << toJson(pages).dump();
        }
        if (showLines) {
            // With --lines the layout dump goes to stdout ahead of the JSON line, so the output is
            // no longer one JSON object per line.
            const auto doc = layout::build(pages);
            for (const auto& l : doc.lines) {
                std::cout << "p" << l.page << " y=" << static_cast<int>(l.y0) << " s=" << l.size << (l.bold ? "B" : "")
                          << " |";
                for (const auto& s : l.segments) std::cout << " [" << static_cast<int>(s.x0) << "] " << s.text << " |";
                std::cout << "\n";
            }
        }
        auto ex = rules.extract(fields, pages, fs::path(file).filename().string());
        Json line = {{"file", fs::path(file).filename().string()}, {"metadata", ex.metadata}};
        Json sources = Json::object();
        // Each source is written as {"page", "boxes"}, the shape the backend stores for field
        // sources.
        for (const auto& [k, s] : ex.sources) sources[k] = {{"page", s.page}, {"boxes", s.boxes}};
        line["sources"] = sources;
        if (showPages) line["pages"] = toJson(pages);
        // endl flushes after each file, so results appear while later scanned files are still in
        // OCR.
        std::cout << line.dump() << std::endl;
    }
    return 0;
}
