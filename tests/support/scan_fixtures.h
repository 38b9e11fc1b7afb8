#pragma once

#include <string>
#include <vector>

// PDFs without a text layer, for OCR tests, and the typeset pages they are made from.

// A Letter page per entry with its lines in Helvetica (a real text layer).
void writeTypesetPdf(const std::string& path, const std::vector<std::vector<std::string>>& pages, int fontSize = 11);

// One page per image: 8-bit grey pixels (row after row), drawn over a Letter page.
struct ScanImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
};
void writeScanImagesPdf(const std::string& path, const std::vector<ScanImage>& pages);

// A "scanned" page per entry: the lines are typeset in a large font, rendered to a grey
// image, and only the image is kept, so the PDF has no text at all.
void writeScannedPdf(const std::string& path, const std::vector<std::vector<std::string>>& pages, int dpi = 150);

// An empty page with a few smudges: nothing an OCR engine can read.
ScanImage noiseImage(int width, int height);
