#pragma once

#include "pipeline/extractor.h"

#include <string>
#include <vector>

// A page read as lines and segments, so that a label and its value can be paired by where
// they stand rather than by text order.
//
// A line is the words that share a baseline band; a segment is a run of words on a line with
// no wide gap inside (a table cell, a column, "Label   Value" split in two). Positions are PDF
// points from the page's top-left corner. Pages without word positions (plain text) get lines
// from the text and positions that keep the text's own columns (one unit a character).
namespace layout {

struct Segment {
    std::string text;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::vector<PageWord> words;
    // A page read upside down is laid out turned back (x and y mirrored); these hold its size
    // so that boxes are given on the page as it is (0 when not turned).
    double turnedWidth = 0, turnedHeight = 0;
};

struct Line {
    int page = 0;     // 1-based
    int index = 0;    // position among all lines of the document
    std::string text; // the segments joined by a single space
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double size = 0;      // the largest font size (or word height) on the line
    bool bold = false;    // every word bold
    int confidence = 100; // the lowest OCR word confidence on the line
    std::vector<Segment> segments;
};

struct Document {
    std::vector<Line> lines;         // page by page, top to bottom
    std::vector<double> pageHeights; // index = page - 1
    std::vector<double> pageWidths;
    double medianSize = 0;   // of all lines, for "large" text
    bool ocr = false;        // some page came from OCR
    int ocrConfidence = 100; // mean word confidence of OCR pages

    double pageHeight(int page) const;
    double pageWidth(int page) const;
    // 0 at the top of the line's page, 1 at its bottom.
    double relativeY(const Line& line) const;
};

Document build(const std::vector<PageText>& pages);

// The boxes of a segment's words whose text lies in [from, to) of the segment's text.
std::vector<std::array<double, 4>> boxesOf(const Segment& segment, size_t from, size_t to);

} // namespace layout
