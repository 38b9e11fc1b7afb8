#include "pipeline/page_text_extractor.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace {

// A one-page document kept open for the life of the process. poppler builds its global
// settings (a scan of the encoding and font folders) when the first document opens and tears
// them down when the last one closes, so without it every file paid for both: about a sixth
// of the time spent filing a small PDF. Never freed on purpose; the bytes are static.
constexpr char kKeepAlivePdf[] =
    "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
    "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";

// poppler writes warnings about damaged files to stderr; they are expected here.
void quietPoppler() {
    static std::once_flag once;
    std::call_once(once, [] {
        poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
        [[maybe_unused]] static poppler::document* keepAlive =
            poppler::document::load_from_raw_data(kKeepAlivePdf, static_cast<int>(sizeof kKeepAlivePdf - 1));
    });
}

size_t visibleChars(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if (!std::isspace(c)) ++n;
    return n;
}

size_t letters(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if (std::isalpha(c) || c >= 0x80) ++n;
    return n;
}

bool boldFont(const std::string& name) {
    std::string l;
    for (unsigned char c : name) l.push_back(static_cast<char>(std::tolower(c)));
    return l.find("bold") != std::string::npos || l.find("black") != std::string::npos ||
           l.find("heavy") != std::string::npos || l.find("semibold") != std::string::npos;
}

// The page's words with their boxes, as poppler lays them out (top-left origin, points).
void readWords(const poppler::page& page, PageText& out) {
    const auto rect = page.page_rect();
    out.width = rect.width();
    out.height = rect.height();
    for (const auto& box : page.text_list(poppler::page::text_list_include_font)) {
        auto bytes = box.text().to_utf8();
        std::string text(bytes.begin(), bytes.end());
        if (visibleChars(text) == 0) continue;
        const auto b = box.bbox();
        PageWord w;
        w.text = std::move(text);
        w.x0 = b.left();
        w.y0 = b.top();
        w.x1 = b.right();
        w.y1 = b.bottom();
        if (box.has_font_info()) {
            w.fontSize = box.get_font_size();
            w.bold = boldFont(box.get_font_name(0));
        }
        out.words.push_back(std::move(w));
    }
}

bool hasPdfHeader(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[1024] = {};
    in.read(head, sizeof head);
    std::string_view h(head, static_cast<size_t>(in.gcount()));
    return h.find("%PDF-") != std::string_view::npos;
}

bool noText(const PageText& page) { return visibleChars(page.text) < PageTextExtractor::kMinTextChars; }

// Hands the pages without a usable text layer to OCR, on as many threads as there are cores
// (each thread takes the next page left). A text layer of a few stray characters (a font
// without a usable encoding, a stamp on a scan) is no text: the page is read as a picture,
// and the richer reading kept.
void ocrPages(const PageTextExtractor::OcrHook& ocr, const std::string& pdfPath, PdfText& out) {
    std::vector<std::size_t> todo;
    for (std::size_t i = 0; i < out.pages.size(); ++i)
        if (noText(out.pages[i]) || letters(out.pages[i].text) < PageTextExtractor::kMinTextLetters) todo.push_back(i);
    if (todo.empty()) return;
    std::vector<std::optional<PageText>> read(todo.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t k; (k = next++) < todo.size();) {
            try {
                read[k] = ocr(pdfPath, out.pages[todo[k]].page);
            } catch (const std::exception&) {
                read[k].reset();
            }
        }
    };
    const std::size_t threads = std::min<std::size_t>(todo.size(), std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    for (std::size_t k = 0; k < todo.size(); ++k) {
        PageText& pt = out.pages[todo[k]];
        if (!read[k] || visibleChars(read[k]->text) == 0 || (!noText(pt) && letters(read[k]->text) <= letters(pt.text)))
            continue;
        const int number = pt.page;
        pt = std::move(*read[k]);
        pt.page = number;
        pt.ocr = true;
        out.ocrUsed = true;
    }
}

} // namespace

void PageTextExtractor::setOcrHook(OcrHook hook) {
    std::lock_guard lock(_mu);
    _ocr = hook ? std::make_shared<const OcrHook>(std::move(hook)) : nullptr;
}

PdfText PageTextExtractor::extract(const std::string& pdfPath) const {
    quietPoppler();
    PdfText out;
    if (!hasPdfHeader(pdfPath)) {
        out.status = PdfText::Status::Unreadable;
        out.error = "not a PDF file";
        return out;
    }
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(pdfPath));
    if (!doc) {
        out.status = PdfText::Status::Unreadable;
        out.error = "the PDF is damaged or truncated";
        return out;
    }
    if (doc->is_locked()) {
        out.status = PdfText::Status::Encrypted;
        out.error = "the PDF is password-protected";
        return out;
    }
    out.pageCount = doc->pages();
    if (out.pageCount <= 0) {
        out.status = PdfText::Status::Unreadable;
        out.error = "the PDF has no pages";
        return out;
    }
    std::shared_ptr<const OcrHook> ocr;
    {
        std::lock_guard lock(_mu);
        ocr = _ocr;
    }
    for (int i = 0; i < out.pageCount; ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        PageText pt;
        pt.page = i + 1;
        if (page) {
            auto bytes = page->text().to_utf8();
            pt.text.assign(bytes.begin(), bytes.end());
            if (visibleChars(pt.text) >= kMinTextChars) readWords(*page, pt);
        }
        out.pages.push_back(std::move(pt));
    }
    if (ocr && *ocr) ocrPages(*ocr, pdfPath, out);
    return out;
}
