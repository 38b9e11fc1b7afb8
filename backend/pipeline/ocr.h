#pragma once

#include "pipeline/extractor.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class OllamaRuntime;
class PdfImageReader;

// Text read from a page image, and who read it.
struct OcrResult {
    std::string text;
    std::string engine; // "tesseract" or the vision model's name
    int meanConfidence = 0;
    std::vector<std::string> warnings;
    // Tesseract's words, placed on the page as shown (points, origin top-left); the page's size.
    std::vector<PageWord> words;
    double pageWidth = 0, pageHeight = 0;
};

// The steps taken before Tesseract reads a page. Each can be switched to measure what it brings
// (bench/ocr); the defaults are what read scanned receipts best.
struct OcrOptions {
    bool nativeImage = true; // a page that is one picture is read at the picture's own pixels
    bool trimBorder = true;  // dark scanner-bed margins are cut away
    bool orientation = true; // pages turned by 90, 180 or 270 degrees are turned upright
    bool rescale = true;     // text is scaled to the height Tesseract reads best
    // Uneven background evened out to white: off, it cost about a point of word recall on
    // scanned receipts (Tesseract's own thresholding does as well on them).
    bool normalize = false;
    bool sharpen = false; // edges of upscaled text are sharpened
    // The page is also read with its strokes thickened, line by line the surer reading kept:
    // faint thermal print reads better.
    bool strokeVariants = true;
    bool deskew = true;        // a page skewed by a few degrees is straightened
    bool pageMode = true;      // a narrow column (a till receipt) is read as one column
    int targetTextHeight = 20; // pixels: the median mark height text is scaled to
    int thresholding = 0;      // Tesseract's binarisation: 0 global Otsu, 1 tiled Otsu, 2 Sauvola
};

// True when Tesseract's reading is worth keeping: enough letters or digits at a fair confidence.
bool looksReadable(const OcrResult& result);

std::string base64Encode(const std::string& bytes);

// OCR for pages without a text layer. A page that is one picture is read from the picture
// itself; any other page is rendered at `dpi`. The image is cleaned (see OcrOptions) and read
// by Tesseract. When that finds nothing readable and a vision model is installed in Ollama,
// the vision model reads the page instead. Safe to call from several threads at once: each
// thread has its own Tesseract engines.
class PageOcr {
public:
    explicit PageOcr(std::shared_ptr<OllamaRuntime> runtime = nullptr, int dpi = 300, OcrOptions options = {});

    // The hook the text extraction calls for a page without text: the page's text and words,
    // or nothing when no engine could read it.
    std::optional<PageText> ocrPage(const std::string& pdfPath, int pageIndex);
    // The same with the engine and the log lines worth showing.
    OcrResult ocrPageDetailed(const std::string& pdfPath, int pageIndex);

private:
    std::optional<std::string> visionRead(const std::string& pdfPath, int pageIndex, const std::string& model,
                                          std::vector<std::string>& warnings);

    // The structure of the file last read, kept while its pages are read (in parallel).
    std::shared_ptr<const PdfImageReader> reader(const std::string& pdfPath);

    std::shared_ptr<OllamaRuntime> _runtime;
    int _dpi;
    std::mutex _readerMu;
    std::shared_ptr<const PdfImageReader> _reader;
    std::string _readerPath;
    std::uintmax_t _readerSize = 0;
    std::filesystem::file_time_type _readerTime;
    OcrOptions _options;
};
