#pragma once

#include "pipeline/extractor.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Text of a PDF, page by page.
struct PdfText {
    enum class Status { Ok, Unreadable, Encrypted };
    Status status = Status::Ok;
    std::string error; // why it could not be read
    std::vector<PageText> pages;
    bool ocrUsed = false;
    int pageCount = 0;
};

// Reads the text layer of each page with poppler. Pages without text are handed to the
// OCR hook when one is installed, several at once (up to the number of cores); its pages are
// marked `ocr` and the result `ocrUsed`. The hook must be safe to call from several threads.
class PageTextExtractor {
public:
    // pdfPath, 1-based page number -> the recognised page (text, words, size), or nullopt
    // when OCR has nothing.
    using OcrHook = std::function<std::optional<PageText>(const std::string& pdfPath, int page)>;

    void setOcrHook(OcrHook hook);
    PdfText extract(const std::string& pdfPath) const;

    // A page counts as having no text layer below this many non-space characters.
    static constexpr size_t kMinTextChars = 3;
    // A text layer without a single letter (digits and symbols of a font with no usable
    // encoding) is read by OCR too; the richer text is kept.
    static constexpr size_t kMinTextLetters = 1;

private:
    mutable std::mutex _mu;
    std::shared_ptr<const OcrHook> _ocr;
};
