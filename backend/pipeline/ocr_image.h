#pragma once

#include "pipeline/ocr.h"
#include "pipeline/pdf_images.h"

#include <memory>
#include <optional>
#include <string>

struct Pix;
struct PixDeleter {
    void operator()(Pix* p) const;
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// A grey picture of a page and how its pixels lie on the page as shown.
struct PageSource {
    PixPtr pix;       // 8 bits a pixel, grey
    Affine toPage;    // pixel (x, y), y down -> page points, origin top-left
    double pageWidth = 0, pageHeight = 0;
    bool embedded = false; // the file's own picture rather than a rendering
};

// The page's picture: the embedded one when the page is a single picture that can be decoded
// (`reader` given), otherwise the page rendered at `renderDpi`. Nothing when the page cannot be
// opened.
std::optional<PageSource> pageSource(const std::string& pdfPath, int pageIndex, int renderDpi,
                                     const std::shared_ptr<const PdfImageReader>& reader);

// Cleans the picture as `options` say and reads it with Tesseract (this thread's engines).
// Nothing when Tesseract cannot start.
std::optional<OcrResult> readPageImage(PageSource& source, const OcrOptions& options);
