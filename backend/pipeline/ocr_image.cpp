#include "pipeline/ocr_image.h"

#include <leptonica/allheaders.h>
#include <leptonica/arrayaccess.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <algorithm>
#include <cmath>
#include <dlfcn.h>
#include <vector>

void PixDeleter::operator()(Pix* p) const { pixDestroy(&p); }

namespace {

constexpr int kTesseractDeadlineMs = 60000;
constexpr double kPi = 3.14159265358979323846;
// Below this mean word confidence a reading is checked against the page turned upright.
constexpr int kConfidentReading = 70;
// From this mean word confidence on, a reading is clean enough to keep as it is.
constexpr int kCleanReading = 90;

// Tesseract spreads its network's work over OpenMP threads (as many as it likes, whatever the
// cores). Pages and files are already read in parallel up to the core count, so those threads
// only fight over the same cores, spinning while they wait: under load a page took four times
// as long. Each reading thread does Tesseract's work itself. Looked up at run time: a Tesseract
// built without OpenMP has no such switch.
void keepOcrWorkOnThisThread() {
    using SetMaxActiveLevels = void (*)(int);
    if (auto set = reinterpret_cast<SetMaxActiveLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"))) set(0);
}

// One English engine per thread: starting one costs far more than reading a page.
struct TesseractEngine {
    tesseract::TessBaseAPI api;
    bool ok = false;
    explicit TesseractEngine(const char* lang, tesseract::OcrEngineMode mode) {
        keepOcrWorkOnThisThread();
        ok = api.Init(nullptr, lang, mode) == 0;
    }
    ~TesseractEngine() { api.End(); }
};

TesseractEngine& readerEngine() {
    thread_local TesseractEngine engine("eng", tesseract::OEM_LSTM_ONLY);
    return engine;
}

// Orientation detection needs its own data and the older engine.
TesseractEngine& orientationEngine() {
    thread_local TesseractEngine engine("osd", tesseract::OEM_TESSERACT_ONLY);
    return engine;
}

PixPtr toGray8(Pix* pix) {
    if (!pix) return nullptr;
    PixPtr owned(pix);
    if (pixGetDepth(pix) == 8 && !pixGetColormap(pix)) return owned;
    if (pixGetDepth(pix) == 32) return PixPtr(pixConvertRGBToLuminance(pix));
    return PixPtr(pixConvertTo8(pix, 0));
}

// Plain samples (PNG predictors already undone) to an 8-bit grey picture.
PixPtr rawToPix(const PageImage& img) {
    const int w = img.width, h = img.height, n = img.components, bpc = img.bitsPerComponent;
    if ((n != 1 && n != 3) || (bpc != 8 && !(bpc == 1 && n == 1))) return nullptr;
    const std::size_t rowLen = (static_cast<std::size_t>(w) * n * bpc + 7) / 8;
    if (img.data.size() < rowLen * static_cast<std::size_t>(h)) return nullptr;
    PixPtr pix(pixCreate(w, h, 8));
    if (!pix) return nullptr;
    l_uint32* data = pixGetData(pix.get());
    const int wpl = pixGetWpl(pix.get());
    for (int y = 0; y < h; ++y) {
        const auto* row =
            reinterpret_cast<const unsigned char*>(img.data.data() + rowLen * static_cast<std::size_t>(y));
        l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
        for (int x = 0; x < w; ++x) {
            int v;
            if (bpc == 1) v = (row[x >> 3] >> (7 - (x & 7)) & 1) ? 255 : 0;
            else if (n == 1) v = row[x];
            else v = (row[3 * x] * 299 + row[3 * x + 1] * 587 + row[3 * x + 2] * 114) / 1000;
            SET_DATA_BYTE(line, x, v);
        }
    }
    return pix;
}

PixPtr decodeEmbedded(const PageImage& img) {
    PixPtr pix;
    if (img.encoding == "jpeg" && (img.components == 1 || img.components == 3)) {
        pix = toGray8(pixReadMem(reinterpret_cast<const l_uint8*>(img.data.data()), img.data.size()));
    } else if (img.encoding == "raw") {
        pix = rawToPix(img);
    }
    if (!pix || pixGetWidth(pix.get()) != img.width || pixGetHeight(pix.get()) != img.height) return nullptr;
    if (img.inverted) pixInvert(pix.get(), pix.get());
    return pix;
}

std::optional<PageSource> renderPage(const std::string& pdfPath, int pageIndex, int dpi) {
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(pdfPath));
    if (!doc || doc->is_locked() || pageIndex < 0 || pageIndex >= doc->pages()) return std::nullopt;
    std::unique_ptr<poppler::page> page(doc->create_page(pageIndex));
    if (!page) return std::nullopt;
    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
    renderer.set_image_format(poppler::image::format_gray8);
    const auto img = renderer.render_page(page.get(), dpi, dpi);
    if (!img.is_valid()) return std::nullopt;
    PageSource out;
    out.pix.reset(pixCreate(img.width(), img.height(), 8));
    if (!out.pix) return std::nullopt;
    l_uint32* data = pixGetData(out.pix.get());
    const int wpl = pixGetWpl(out.pix.get());
    const int bpp = img.format() == poppler::image::format_gray8    ? 1
                    : img.format() == poppler::image::format_argb32 ? 4
                                                                    : 3;
    for (int y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(img.const_data() +
                                                                 static_cast<std::ptrdiff_t>(y) * img.bytes_per_row());
        l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
        for (int x = 0; x < img.width(); ++x) {
            const auto* px = row + x * bpp;
            SET_DATA_BYTE(line, x, bpp == 1 ? px[0] : (px[0] + px[1] + px[2]) / 3);
        }
    }
    out.toPage = Affine::scale(72.0 / dpi, 72.0 / dpi);
    const auto rect = page->page_rect(poppler::crop_box);
    const bool sideways =
        page->orientation() == poppler::page::landscape || page->orientation() == poppler::page::seascape;
    out.pageWidth = sideways ? rect.height() : rect.width();
    out.pageHeight = sideways ? rect.width() : rect.height();
    return out;
}

// Binary picture of the ink (1 = dark), thresholded per tile so uneven light does not matter.
PixPtr inkOf(Pix* gray) {
    Pix* bin = nullptr;
    const int w = pixGetWidth(gray), h = pixGetHeight(gray);
    const int tile = std::max(64, std::min(w, h) / 4);
    if (pixOtsuAdaptiveThreshold(gray, tile, tile, 0, 0, 0.1f, nullptr, &bin) != 0 || !bin) return nullptr;
    return PixPtr(bin);
}

// The median height of the glyph-sized marks: the height of the text in pixels, or 0.
double textHeight(Pix* ink) {
    Boxa* boxes = pixConnCompBB(ink, 8);
    if (!boxes) return 0;
    const int h = pixGetHeight(ink);
    std::vector<int> heights;
    const int n = boxaGetCount(boxes);
    for (int i = 0; i < n; ++i) {
        l_int32 bx, by, bw, bh;
        boxaGetBoxGeometry(boxes, i, &bx, &by, &bw, &bh);
        if (bh >= 5 && bh <= h / 8 && bw <= 3 * bh && bw * 8 >= bh) heights.push_back(bh);
    }
    boxaDestroy(&boxes);
    if (heights.size() < 8) return 0;
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    return heights[heights.size() / 2];
}

// Cuts dark margins (a scanner's lid or bed showing around the paper) from the edges.
// Returns the kept rectangle.
Box* paperBox(Pix* gray) {
    const int w = pixGetWidth(gray), h = pixGetHeight(gray);
    Numa* rows = pixAverageByRow(gray, nullptr, L_WHITE_IS_MAX);
    Numa* cols = pixAverageByColumn(gray, nullptr, L_WHITE_IS_MAX);
    auto dark = [](Numa* na, int i) {
        l_float32 v = 255;
        numaGetFValue(na, i, &v);
        return v < 90;
    };
    int top = 0, bottom = h, left = 0, right = w;
    while (top < h / 4 && dark(rows, top)) ++top;
    while (bottom > h * 3 / 4 && dark(rows, bottom - 1)) --bottom;
    while (left < w / 4 && dark(cols, left)) ++left;
    while (right > w * 3 / 4 && dark(cols, right - 1)) --right;
    numaDestroy(&rows);
    numaDestroy(&cols);
    if (top == 0 && left == 0 && bottom == h && right == w) return nullptr;
    return boxCreate(left, top, right - left, bottom - top);
}

// The page's orientation as clockwise quarter turns that bring it upright; 0 when unsure.
int uprightTurns(Pix* gray, int dpi) {
    auto& osd = orientationEngine();
    if (!osd.ok) return 0;
    osd.api.SetPageSegMode(tesseract::PSM_OSD_ONLY);
    osd.api.SetImage(gray);
    osd.api.SetSourceResolution(dpi);
    int degrees = 0;
    float confidence = 0, scriptConfidence = 0;
    const char* script = nullptr;
    const bool found = osd.api.DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence);
    osd.api.Clear();
    if (!found || confidence < 2.0f) return 0;
    // `degrees` is how far the picture is turned clockwise: turn it back.
    return ((360 - degrees) / 90) % 4;
}

// Pixel (x, y) after turning a w x h picture clockwise by `turns` quarter turns -> before.
Affine unturn(int turns, int w, int h) {
    switch (turns & 3) {
    case 1: return {0, -1, 1, 0, 0, static_cast<double>(h)}; // (x', y') -> (y', h - x')
    case 2: return {-1, 0, 0, -1, static_cast<double>(w), static_cast<double>(h)};
    case 3: return {0, 1, -1, 0, static_cast<double>(w), 0}; // (x', y') -> (w - y', x')
    default: return {};
    }
}

// Straightens a picture skewed by a few degrees (the skew of its text lines).
void straighten(PixPtr& pix, Affine& toPage) {
    PixPtr bin = inkOf(pix.get());
    if (!bin) return;
    l_float32 angle = 0, conf = 0;
    if (pixFindSkew(bin.get(), &angle, &conf) != 0 || conf < 3.0f || std::abs(angle) < 0.2f || std::abs(angle) > 8.0f)
        return;
    const double rad = angle * kPi / 180.0;
    const int w = pixGetWidth(pix.get()), h = pixGetHeight(pix.get());
    PixPtr straight{pixRotate(pix.get(), static_cast<float>(rad), L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, w, h)};
    if (!straight) return;
    // pixRotate turns clockwise (y down) about the centre, on a canvas grown to hold the
    // corners; map back by the opposite turn, centre to centre.
    const double c = std::cos(rad), s = std::sin(rad);
    toPage = Affine::translate(-pixGetWidth(straight.get()) / 2.0, -pixGetHeight(straight.get()) / 2.0)
                 .then(Affine{c, -s, s, c, 0, 0})
                 .then(Affine::translate(w / 2.0, h / 2.0))
                 .then(toPage);
    pix = std::move(straight);
}

int alnumCount(const std::string& text) {
    return static_cast<int>(std::count_if(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c); }));
}

// How much a word holds: its letters and digits when read with fair confidence.
double wordScore(const PageWord& w) { return w.confidence >= 50 ? alnumCount(w.text) : 0; }

// How much a reading holds.
double readingScore(const OcrResult& r) {
    double score = 0;
    for (const auto& w : r.words) score += wordScore(w);
    return score;
}

OcrReading recognise(tesseract::TessBaseAPI& api, Pix* pix, const Affine& toPage, int dpi, const OcrOptions& options) {
    const int w = pixGetWidth(pix), h = pixGetHeight(pix);
    tesseract::PageSegMode mode = tesseract::PSM_AUTO;
    if (options.pageMode && h > 2 * w) mode = tesseract::PSM_SINGLE_COLUMN;
    api.SetPageSegMode(mode);
    api.SetVariable("thresholding_method", std::to_string(options.thresholding).c_str());
    api.SetImage(pix);
    api.SetSourceResolution(dpi);
    // A page of speckles can keep Tesseract busy for minutes; the watcher must move on.
    tesseract::ETEXT_DESC monitor;
    monitor.set_deadline_msecs(kTesseractDeadlineMs);
    api.Recognize(&monitor);

    OcrReading reading;
    reading.cutShort = monitor.deadline_exceeded();
    OcrResult& r = reading.result;
    r.engine = "tesseract";
    std::unique_ptr<char[]> text(api.GetUTF8Text());
    if (text) {
        std::string t = text.get();
        const auto b = t.find_first_not_of(" \t\r\n\f");
        const auto e = t.find_last_not_of(" \t\r\n\f");
        r.text = b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
    }
    r.meanConfidence = api.MeanTextConf();
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    int line = -1, block = -1;
    if (it) {
        do {
            if (it->IsAtBeginningOf(tesseract::RIL_BLOCK)) ++block;
            if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) ++line;
            std::unique_ptr<char[]> word(it->GetUTF8Text(tesseract::RIL_WORD));
            int x0, y0, x1, y1;
            if (!word || !it->BoundingBox(tesseract::RIL_WORD, &x0, &y0, &x1, &y1)) continue;
            PageWord pw;
            pw.text = word.get();
            const auto b = pw.text.find_first_not_of(" \t\r\n\f");
            if (b == std::string::npos) continue;
            pw.text = pw.text.substr(b, pw.text.find_last_not_of(" \t\r\n\f") - b + 1);
            pw.confidence = static_cast<int>(std::lround(it->Confidence(tesseract::RIL_WORD)));
            double px[4], py[4];
            toPage.apply(x0, y0, px[0], py[0]);
            toPage.apply(x1, y0, px[1], py[1]);
            toPage.apply(x0, y1, px[2], py[2]);
            toPage.apply(x1, y1, px[3], py[3]);
            pw.x0 = *std::min_element(px, px + 4);
            pw.x1 = *std::max_element(px, px + 4);
            pw.y0 = *std::min_element(py, py + 4);
            pw.y1 = *std::max_element(py, py + 4);
            r.words.push_back(std::move(pw));
            reading.line.push_back(line);
            reading.block.push_back(std::max(block, 0));
        } while (it->Next(tesseract::RIL_WORD));
    }
    api.Clear();
    return reading;
}

// One line of a reading: its words (a run of the reading's words), where it lies on the page
// and how much it holds.
struct ReadLine {
    std::size_t first = 0, count = 0;
    int block = 0;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double score = 0;
};

std::vector<ReadLine> linesOf(const OcrReading& r) {
    std::vector<ReadLine> out;
    const auto& words = r.result.words;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto& w = words[i];
        if (out.empty() || r.line[i] != r.line[out.back().first])
            out.push_back({i, 0, r.block[i], w.x0, w.y0, w.x1, w.y1, 0});
        auto& l = out.back();
        ++l.count;
        l.x0 = std::min(l.x0, w.x0);
        l.y0 = std::min(l.y0, w.y0);
        l.x1 = std::max(l.x1, w.x1);
        l.y1 = std::max(l.y1, w.y1);
        l.score += alnumCount(w.text) * w.confidence / 100.0;
    }
    return out;
}

// Two lines over the same stretch of the page: side by side in x, sharing half the height.
bool sameStretch(const ReadLine& a, const ReadLine& b) {
    const double across = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
    const double down = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
    return across > 0 && down >= 0.5 * std::min(a.y1 - a.y0, b.y1 - b.y0);
}

} // namespace

OcrReading mergeReadings(const OcrReading& first, const OcrReading& second) {
    const auto a = linesOf(first), b = linesOf(second);
    const std::size_t na = a.size(), n = na + b.size();
    std::vector<std::size_t> parent(n);
    for (std::size_t i = 0; i < n; ++i) parent[i] = i;
    auto root = [&](std::size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    for (std::size_t i = 0; i < na; ++i)
        for (std::size_t j = 0; j < b.size(); ++j)
            if (sameStretch(a[i], b[j])) parent[root(i)] = root(na + j);
    std::vector<double> scoreA(n, 0), scoreB(n, 0);
    std::vector<int> linesA(n, 0);
    for (std::size_t i = 0; i < na; ++i) {
        scoreA[root(i)] += a[i].score;
        ++linesA[root(i)];
    }
    for (std::size_t j = 0; j < b.size(); ++j) scoreB[root(na + j)] += b[j].score;

    OcrReading merged;
    OcrResult& out = merged.result;
    out.engine = first.result.engine;
    int lastBlock = -1, lines = 0;
    auto emit = [&](const OcrReading& from, const ReadLine& l, int block) {
        if (lastBlock >= 0) out.text += block != lastBlock ? "\n\n" : "\n";
        lastBlock = block;
        for (std::size_t k = l.first; k < l.first + l.count; ++k) {
            if (k > l.first) out.text += ' ';
            out.text += from.result.words[k].text;
            out.words.push_back(from.result.words[k]);
            merged.line.push_back(lines);
            merged.block.push_back(block);
        }
        ++lines;
    };
    // Lines only `second` found, top to bottom, placed before the first line of `first` below them.
    std::vector<std::size_t> extra;
    for (std::size_t j = 0; j < b.size(); ++j)
        if (linesA[root(na + j)] == 0 && b[j].score >= 3) extra.push_back(j);
    std::sort(extra.begin(), extra.end(), [&](std::size_t x, std::size_t y) { return b[x].y0 < b[y].y0; });
    std::size_t nextExtra = 0;
    std::vector<bool> done(n, false);
    for (std::size_t i = 0; i < na; ++i) {
        while (nextExtra < extra.size() && b[extra[nextExtra]].y1 <= a[i].y0)
            emit(second, b[extra[nextExtra++]], a[i].block);
        const std::size_t g = root(i);
        if (done[g]) continue;
        done[g] = true;
        if (scoreB[g] > scoreA[g]) {
            for (std::size_t j = 0; j < b.size(); ++j)
                if (root(na + j) == g) emit(second, b[j], a[i].block);
        } else {
            for (std::size_t k = i; k < na; ++k)
                if (root(k) == g) emit(first, a[k], a[k].block);
        }
    }
    while (nextExtra < extra.size()) emit(second, b[extra[nextExtra++]], std::max(lastBlock, 0));
    long sum = 0;
    for (const auto& w : out.words) sum += w.confidence;
    out.meanConfidence = out.words.empty() ? 0 : static_cast<int>(sum / static_cast<long>(out.words.size()));
    return merged;
}

std::optional<PageSource> pageSource(const std::string& pdfPath, int pageIndex, int renderDpi,
                                     const std::shared_ptr<const PdfImageReader>& reader) {
    if (reader) {
        if (auto layout = reader->layout(pageIndex); layout && layout->image) {
            if (auto pix = decodeEmbedded(*layout->image)) {
                PageSource out;
                out.pix = std::move(pix);
                out.toPage = layout->image->toPage;
                out.pageWidth = layout->width;
                out.pageHeight = layout->height;
                out.embedded = true;
                return out;
            }
        }
    }
    return renderPage(pdfPath, pageIndex, renderDpi);
}

std::optional<OcrResult> readPageImage(PageSource& source, const OcrOptions& options) {
    auto& engine = readerEngine();
    if (!engine.ok || !source.pix) return std::nullopt;
    PixPtr pix = std::move(source.pix);
    Affine toPage = source.toPage; // pixel of `pix` -> page

    if (options.trimBorder) {
        if (Box* keep = paperBox(pix.get())) {
            l_int32 bx, by, bw, bh;
            boxGetGeometry(keep, &bx, &by, &bw, &bh);
            if (PixPtr cut{pixClipRectangle(pix.get(), keep, nullptr)}) {
                pix = std::move(cut);
                toPage = Affine::translate(bx, by).then(toPage);
            }
            boxDestroy(&keep);
        }
    }

    PixPtr ink = inkOf(pix.get());
    double height = ink ? textHeight(ink.get()) : 0;
    double scale = 1;
    if (options.rescale && height > 0) scale = std::clamp(options.targetTextHeight / height, 0.5, 4.0);
    if (std::abs(scale - 1) > 0.1) {
        if (PixPtr scaled{scale > 1
                              ? pixScaleGrayLI(pix.get(), static_cast<float>(scale), static_cast<float>(scale))
                              : pixScaleAreaMap(pix.get(), static_cast<float>(scale), static_cast<float>(scale))}) {
            const double sx = static_cast<double>(pixGetWidth(pix.get())) / pixGetWidth(scaled.get());
            const double sy = static_cast<double>(pixGetHeight(pix.get())) / pixGetHeight(scaled.get());
            pix = std::move(scaled);
            toPage = Affine::scale(sx, sy).then(toPage);
            height *= scale;
        }
    }

    if (options.sharpen && scale > 1.1) {
        if (PixPtr sharp{pixUnsharpMaskingGray(pix.get(), 1, 0.6f)}) pix = std::move(sharp);
    }

    if (options.normalize) {
        // Even out the paper (shadows, yellowing) to white.
        if (PixPtr flat{pixBackgroundNormSimple(pix.get(), nullptr, nullptr)}) pix = std::move(flat);
    }

    if (options.deskew) straighten(pix, toPage);
    const int dpi = height > 0 ? std::clamp(static_cast<int>(height * 72.0 / 7.0), 70, 1200) : 300;
    OcrReading reading = recognise(engine.api, pix.get(), toPage, dpi, options);
    OcrResult& r = reading.result;
    r.pageWidth = source.pageWidth;
    r.pageHeight = source.pageHeight;
    // A page read poorly may be lying on its side or upside down: ask which way is up, and
    // keep the turned reading when it is the better one.
    if (options.orientation && (r.meanConfidence < kConfidentReading || r.words.size() < 3)) {
        if (const int turns = uprightTurns(pix.get(), dpi)) {
            if (PixPtr turned{pixRotateOrth(pix.get(), turns)}) {
                Affine turnedToPage = unturn(turns, pixGetWidth(pix.get()), pixGetHeight(pix.get())).then(toPage);
                if (options.deskew) straighten(turned, turnedToPage);
                OcrReading other = recognise(engine.api, turned.get(), turnedToPage, dpi, options);
                if (readingScore(other.result) > readingScore(r)) {
                    other.result.pageWidth = r.pageWidth;
                    other.result.pageHeight = r.pageHeight;
                    reading = std::move(other);
                    pix = std::move(turned);
                    toPage = turnedToPage;
                }
            }
        }
    }
    if (options.strokeVariants && r.meanConfidence < kCleanReading && !reading.cutShort) {
        // Faint or thin print breaks apart when binarised: the page is read again with its
        // strokes thickened, and each line kept from the reading that holds more confidently
        // read letters there (bold print runs together when thickened, so there the first
        // reading stays). A third reading with thinned strokes added half a point of word
        // recall on scanned receipts for half as much time again: left out.
        OcrReading merged = std::move(reading);
        if (PixPtr thick{pixErodeGray(pix.get(), 3, 3)})
            merged = mergeReadings(merged, recognise(engine.api, thick.get(), toPage, dpi, options));
        merged.result.pageWidth = source.pageWidth;
        merged.result.pageHeight = source.pageHeight;
        return std::move(merged.result);
    }
    return r;
}
