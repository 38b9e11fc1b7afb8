/*
 * Reads a page that has no text layer. pageSource supplies the page's picture: either the embedded
 * image, through a PdfImageReader cached when nativeImage is set, or a render at _dpi.
 * readPageImage then runs Tesseract on it. Only when that reading fails looksReadable, and the
 * runtime's snapshot names a vision model, is the page sent to that model, as a PNG rendered at
 * kVisionDpi and base64-encoded. Warnings from every step collect in the one OcrResult, and the
 * cached reader is shared between threads under _readerMu.
 */
#include "pipeline/ocr.h"

#include "ollama/ollama_runtime.h"
#include "pipeline/ocr_image.h"
#include "pipeline/pdf_images.h"
#include "util/text.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Rendering a page for a vision model: enough to read body text, small enough to upload fast.
constexpr int kVisionDpi = 150;

// A locked (encrypted) document is refused just like one that cannot be loaded, so callers handle
// both cases the same way.
std::unique_ptr<poppler::document> openPdf(const std::string& path) {
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
    if (!doc || doc->is_locked()) return nullptr;
    return doc;
}

using strings::trim;

} // namespace

// Counts letters and digits byte by byte, so non-ASCII text adds nothing. For example, "ab" at
// confidence 95 fails, while "abc" at confidence 40 passes.
bool looksReadable(const OcrResult& result) {
    const auto alnum =
        std::count_if(result.text.begin(), result.text.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
    return alnum >= 3 && result.meanConfidence >= 40;
}

// Each 3 input bytes become 4 characters, so 6 bytes give 8 characters with no padding.
std::string base64Encode(const std::string& bytes) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v =
            (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += table[v >> 18 & 63];
        out += table[v >> 12 & 63];
        out += table[v >> 6 & 63];
        out += table[v & 63];
    }
    // One or two bytes are left over here. For example, 4 bytes end in "xx==" and 5 bytes end in
    // "xxx=".
    if (i < bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16;
        if (i + 1 < bytes.size()) v |= (unsigned char)bytes[i + 1] << 8;
        out += table[v >> 18 & 63];
        out += table[v >> 12 & 63];
        out += i + 1 < bytes.size() ? table[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

PageOcr::PageOcr(std::shared_ptr<OllamaRuntime> runtime, int dpi, OcrOptions options)
    : _runtime(std::move(runtime)), _dpi(dpi), _options(options) {}

std::optional<PageText> PageOcr::ocrPage(const std::string& pdfPath, int pageIndex) {
    auto r = ocrPageDetailed(pdfPath, pageIndex);
    if (r.text.empty()) return std::nullopt;
    PageText page;
    page.page = pageIndex + 1;
    page.text = std::move(r.text);
    page.ocr = true;
    page.width = r.pageWidth;
    page.height = r.pageHeight;
    page.words = std::move(r.words);
    return page;
}

// The cached reader is reused only when the path, size and modification time all match, so a file
// rewritten in place is opened again. If either filesystem query fails, null is returned and
// pageSource renders the page instead.
std::shared_ptr<const PdfImageReader> PageOcr::reader(const std::string& pdfPath) {
    std::error_code ec;
    const auto size = fs::file_size(pdfPath, ec);
    const auto mtime = fs::last_write_time(pdfPath, ec);
    if (ec) return nullptr;
    {
        std::lock_guard lock(_readerMu);
        if (_reader && _readerPath == pdfPath && _readerSize == size && _readerTime == mtime) return _reader;
    }
    // The file is opened outside the lock, so two threads may both open it, and the one that
    // stores last wins.
    auto r = PdfImageReader::open(pdfPath);
    std::lock_guard lock(_readerMu);
    _reader = r;
    _readerPath = pdfPath;
    _readerSize = size;
    _readerTime = mtime;
    return r;
}

OcrResult PageOcr::ocrPageDetailed(const std::string& pdfPath, int pageIndex) {
    OcrResult result;
    const auto label = "page " + std::to_string(pageIndex + 1);
    // A null reader makes pageSource render the page even when it is a single picture.
    auto source = pageSource(pdfPath, pageIndex, _dpi, _options.nativeImage ? reader(pdfPath) : nullptr);
    if (!source) {
        result.warnings.push_back("Could not render " + label + " for OCR");
        return result;
    }
    if (auto read = readPageImage(*source, _options)) {
        // A readable Tesseract result is returned whole. An unreadable one keeps only the page
        // size, so if the vision step also fails, the text stays empty and ocrPage yields nothing.
        if (looksReadable(*read)) return *read;
        result.warnings.push_back("Tesseract could not read " + label + " (confidence " +
                                  std::to_string(read->meanConfidence) + ")");
        result.pageWidth = read->pageWidth;
        result.pageHeight = read->pageHeight;
    } else {
        result.warnings.push_back("Tesseract is not available (English language data missing?)");
    }
    if (!_runtime) return result;
    ModelSelection sel;
    // A runtime that throws while taking its snapshot means there is no vision fallback, and no
    // warning is added for it.
    try {
        sel = _runtime->snapshot();
    } catch (const std::exception&) {
        return result;
    }
    if (!sel.visionModel) return result;
    if (auto text = visionRead(pdfPath, pageIndex, *sel.visionModel, result.warnings)) {
        result.text = *text;
        result.engine = *sel.visionModel;
        // Vision text carries no confidence and no word boxes.
        result.meanConfidence = 0;
    }
    return result;
}

std::optional<std::string> PageOcr::visionRead(const std::string& pdfPath, int pageIndex, const std::string& model,
                                               std::vector<std::string>& warnings) {
    auto doc = openPdf(pdfPath);
    if (!doc || pageIndex < 0 || pageIndex >= doc->pages()) return std::nullopt;
    std::unique_ptr<poppler::page> page(doc->create_page(pageIndex));
    if (!page) return std::nullopt;
    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
    const auto img = renderer.render_page(page.get(), kVisionDpi, kVisionDpi);
    if (!img.is_valid()) return std::nullopt;

    // Adding the process id and a shared atomic counter to the name keeps temporary files apart
    // across threads and processes.
    static std::atomic<int> counter{0};
    const auto tmp = fs::temp_directory_path() /
                     ("vellumar-ocr-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".png");
    std::string png;
    if (img.save(tmp.string(), "png")) {
        std::ifstream in(tmp, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        png = ss.str();
    }
    std::error_code ec;
    fs::remove(tmp, ec);
    // The PNG is empty if saving failed or if the file could not be read back; the temporary file
    // is removed in either case.
    if (png.empty()) {
        warnings.push_back("Could not encode page " + std::to_string(pageIndex + 1) + " for the vision model");
        return std::nullopt;
    }
    try {
        auto text = _runtime->client().generate(
            model,
            "Transcribe all text on this scanned page exactly as written, in reading order. Answer with the text "
            "only. If the page has no readable text, answer with nothing.",
            nullptr, {base64Encode(png)}, std::chrono::seconds(180));
        text = trim(text);
        // An empty transcription counts as "no readable text" and adds no warning. Only
        // OllamaError is caught here.
        if (text.empty()) return std::nullopt;
        warnings.push_back("Page " + std::to_string(pageIndex + 1) + " transcribed by vision model " + model);
        return text;
    } catch (const OllamaError& e) {
        warnings.push_back(std::string("Vision OCR failed: ") + e.what());
        return std::nullopt;
    }
}
