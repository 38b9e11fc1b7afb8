#pragma once

#include <string>
#include <vector>

// PDFs without a text layer, for OCR tests, and the typeset pages they are made from.

// A Letter page per entry with its lines in Helvetica (a real text layer).
void writeTypesetPdf(const std::string& path, const std::vector<std::vector<std::string>>& pages, int fontSize = 11);

// One page per image: 8-bit grey pixels (row after row), drawn over the whole page (Letter
// unless said otherwise), stored as plain samples or as a JPEG.
struct ScanImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
    double pageWidth = 612, pageHeight = 792; // points
    bool jpeg = false;
};
void writeScanImagesPdf(const std::string& path, const std::vector<ScanImage>& pages);

// The lines typeset on a Letter page (Helvetica at `fontSize`) and rendered to grey at `dpi`.
ScanImage typesetScan(const std::vector<std::string>& lines, int dpi = 150, int fontSize = 28);

// The scan turned clockwise by `quarterTurns` quarter turns, page and all (a sheet fed sideways
// or upside down).
ScanImage turnScan(const ScanImage& scan, int quarterTurns);
// The picture turned clockwise by `degrees` about its centre, on the same page (a sheet fed
// askew); the corners brought in are white.
ScanImage skewScan(const ScanImage& scan, double degrees);

// A "scanned" page per entry: the lines are typeset in a large font, rendered to a grey
// image, and only the image is kept, so the PDF has no text at all.
void writeScannedPdf(const std::string& path, const std::vector<std::vector<std::string>>& pages, int dpi = 150);

// An empty page with a few smudges: nothing an OCR engine can read.
ScanImage noiseImage(int width, int height);
