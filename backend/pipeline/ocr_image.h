#pragma once

#include "pipeline/ocr.h"
#include "pipeline/pdf_images.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct Pix;
struct PixDeleter {
    void operator()(Pix* p) const;
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// A grey picture of a page and how its pixels lie on the page as shown.
struct PageSource {
    PixPtr pix;    // 8 bits a pixel, grey
    Affine toPage; // pixel (x, y), y down -> page points, origin top-left
    double pageWidth = 0, pageHeight = 0;
    bool embedded = false; // the file's own picture rather than a rendering
};

// The page's picture: the embedded one when the page is a single picture that can be decoded
// (`reader` given), otherwise the page rendered at `renderDpi`. Nothing when the page cannot be
// opened.
std::optional<PageSource> pageSource(const std::string& pdfPath, int pageIndex, int renderDpi,
                                     const std::shared_ptr<const PdfImageReader>& reader);

// A reading of a page with the engine's line and block of each of its words.
struct OcrReading {
    OcrResult result;
    std::vector<int> line, block; // of each word of result.words
    bool cutShort = false;        // stopped at the deadline
};

// Two readings of one picture cleaned two ways (their words boxed on the same page), merged
// line by line: where lines of both lie over the same stretch of the page, the reading holding
// more confidently read letters and digits there wins; a line only `second` found is added
// when it holds some. `first`'s order of lines and blocks is kept; the text is rebuilt from
// the words, a line each, a blank line between blocks.
OcrReading mergeReadings(const OcrReading& first, const OcrReading& second);

// Cleans the picture as `options` say and reads it with Tesseract (this thread's engines).
// Nothing when Tesseract cannot start.
std::optional<OcrResult> readPageImage(PageSource& source, const OcrOptions& options);
