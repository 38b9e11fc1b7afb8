#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

class OllamaRuntime;

// Text read from a page image, and who read it.
struct OcrResult {
    std::string text;
    std::string engine; // "tesseract" or the vision model's name
    int meanConfidence = 0;
    std::vector<std::string> warnings;
};

// An 8-bit grey page image, row after row.
struct GrayImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
};

// Renders one page of a PDF (0-based index) to grey at `dpi`; nothing when the file or page
// cannot be opened.
std::optional<GrayImage> renderPageGray(const std::string& pdfPath, int pageIndex, int dpi);

// Tesseract (English) on a grey image; nothing when Tesseract cannot start.
std::optional<OcrResult> tesseractRead(const GrayImage& image, int dpi);

// True when Tesseract's reading is worth keeping: enough letters or digits at a fair confidence.
bool looksReadable(const OcrResult& result);

std::string base64Encode(const std::string& bytes);

// OCR for pages without a text layer: Tesseract on the page rendered at 300 dpi; when that
// finds nothing readable and a vision model is installed in Ollama, the vision model reads
// the page instead.
class PageOcr {
public:
    explicit PageOcr(std::shared_ptr<OllamaRuntime> runtime = nullptr, int dpi = 300);

    // The hook the text extraction calls for a page without text: the page's text, or
    // nothing when no engine could read it.
    std::optional<std::string> ocrPage(const std::string& pdfPath, int pageIndex);
    // The same with the engine and the log lines worth showing.
    OcrResult ocrPageDetailed(const std::string& pdfPath, int pageIndex);

private:
    std::optional<std::string> visionRead(const std::string& pdfPath, int pageIndex, const std::string& model,
                                          std::vector<std::string>& warnings);

    std::shared_ptr<OllamaRuntime> _runtime;
    int _dpi;
};
