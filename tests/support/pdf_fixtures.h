#pragma once

#include <string>
#include <vector>

// Small, valid PDF files written from scratch for tests and benchmarks.
//
//   writeTextPdf(path, {"page one text", "page two\nsecond line"});  // one page per entry
//   writeImagePdf(path);   // one page with an image and no text layer (needs OCR)
//
// Lines are split at '\n'. Text is drawn with a standard font, so only Latin-1 shows.

// The bytes of a text PDF with one page per entry.
std::string textPdfBytes(const std::vector<std::string>& pages);
// The bytes of a PDF whose single page holds only an image (`pixels` wide and high,
// grey stripes), with no text layer.
std::string imagePdfBytes(int pixels = 64);

bool writeTextPdf(const std::string& path, const std::vector<std::string>& pages);
bool writeImagePdf(const std::string& path, int pixels = 64);
// Writes bytes to a file (truncating it). False when it cannot be written.
bool writeBytes(const std::string& path, const std::string& bytes);
