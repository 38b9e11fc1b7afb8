#include "pipeline/page_layout.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <sstream>

namespace layout {

namespace {

// Plain text is laid out on a grid: a character is this wide, a line this tall.
constexpr double kCharWidth = 6;
constexpr double kLineHeight = 12;
constexpr double kTextHeight = 10;
constexpr int kUnknownOcrConfidence = 50;

double height(const PageWord& w) { return std::max(0.1, w.y1 - w.y0); }

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::vector<std::pair<size_t, std::string>> tokens(const std::string& line) {
    std::vector<std::pair<size_t, std::string>> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i > start) out.emplace_back(start, line.substr(start, i - start));
    }
    return out;
}

// Words of a plain-text page placed on the character grid, one group a text line.
std::vector<std::vector<PageWord>> gridLines(const std::string& text) {
    std::vector<std::vector<PageWord>> out;
    int row = 0;
    for (const auto& line : splitLines(text)) {
        std::vector<PageWord> words;
        for (const auto& [col, tok] : tokens(line)) {
            PageWord w;
            w.text = tok;
            w.x0 = col * kCharWidth;
            w.x1 = (col + tok.size()) * kCharWidth;
            w.y0 = row * kLineHeight;
            w.y1 = w.y0 + kTextHeight;
            w.fontSize = kTextHeight;
            words.push_back(std::move(w));
        }
        ++row;
        if (!words.empty()) out.push_back(std::move(words));
    }
    return out;
}

// Words that share a baseline band form a line (the producer's order is not trusted).
std::vector<std::vector<PageWord>> geometricLines(const std::vector<PageWord>& words) {
    std::vector<size_t> order(words.size());
    std::iota(order.begin(), order.end(), 0);
    auto centre = [&](size_t i) { return (words[i].y0 + words[i].y1) / 2; };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return centre(a) < centre(b); });
    struct Band {
        double centre, height;
        std::vector<PageWord> words;
    };
    std::vector<Band> bands;
    for (size_t i : order) {
        const auto& w = words[i];
        const double c = centre(i), h = height(w);
        Band* home = nullptr;
        // Only the most recent bands can hold it: words arrive top to bottom.
        for (size_t k = bands.size(); k-- > 0 && k + 4 >= bands.size();) {
            auto& b = bands[k];
            if (std::fabs(b.centre - c) < 0.45 * std::max(h, b.height)) {
                home = &b;
                break;
            }
        }
        if (!home) {
            bands.push_back({c, h, {}});
            home = &bands.back();
        }
        const double n = static_cast<double>(home->words.size());
        home->centre = (home->centre * n + c) / (n + 1);
        home->height = std::max(home->height, h);
        home->words.push_back(w);
    }
    std::vector<std::vector<PageWord>> out;
    for (auto& b : bands) out.push_back(std::move(b.words));
    return out;
}

// OCR gives its own lines in its text; its words come in the same order. Use those lines when
// the words can be matched to them, so a slightly skewed scan still reads line by line.
std::vector<std::vector<PageWord>> ocrLines(const PageText& page) {
    std::vector<std::vector<PageWord>> out;
    size_t next = 0, matched = 0;
    for (const auto& line : splitLines(page.text)) {
        std::vector<PageWord> group;
        for (const auto& [_, tok] : tokens(line)) {
            for (size_t k = next; k < page.words.size() && k < next + 4; ++k) {
                if (page.words[k].text == tok) {
                    group.push_back(page.words[k]);
                    next = k + 1;
                    ++matched;
                    break;
                }
            }
        }
        if (!group.empty()) out.push_back(std::move(group));
    }
    if (matched * 10 < page.words.size() * 9) return geometricLines(page.words);
    return out;
}

// Words that run right to left in the engine's reading order: the page was read upside down.
bool readsBackwards(const std::vector<PageWord>& words) {
    int forward = 0, backward = 0;
    for (size_t k = 1; k < words.size(); ++k) {
        const auto& a = words[k - 1];
        const auto& b = words[k];
        const double ca = (a.y0 + a.y1) / 2, cb = (b.y0 + b.y1) / 2;
        if (std::fabs(ca - cb) >= 0.45 * std::max(height(a), height(b))) continue; // next line
        (b.x0 >= a.x0 ? forward : backward)++;
    }
    return backward > forward;
}

size_t codePoints(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Letter-spaced titles ("R E C H N U N G") come as one word a letter: runs of three or more
// single characters set close together are joined back into words.
std::vector<PageWord> joinSpacedLetters(const std::vector<PageWord>& words) {
    std::vector<PageWord> out;
    size_t i = 0;
    while (i < words.size()) {
        size_t j = i;
        while (j + 1 < words.size() && codePoints(words[j].text) == 1 && codePoints(words[j + 1].text) == 1 &&
               words[j + 1].x0 - words[j].x1 < 0.6 * std::max(height(words[j]), words[j].fontSize))
            ++j;
        if (j - i + 1 >= 3) {
            PageWord w = words[i];
            for (size_t k = i + 1; k <= j; ++k) {
                w.text += words[k].text;
                w.x1 = std::max(w.x1, words[k].x1);
                w.y0 = std::min(w.y0, words[k].y0);
                w.y1 = std::max(w.y1, words[k].y1);
                w.confidence = std::min(w.confidence, words[k].confidence);
            }
            out.push_back(std::move(w));
            i = j + 1;
        } else {
            out.push_back(words[i++]);
        }
    }
    return out;
}

Line makeLine(std::vector<PageWord> words, int page) {
    std::stable_sort(words.begin(), words.end(), [](const PageWord& a, const PageWord& b) { return a.x0 < b.x0; });
    words = joinSpacedLetters(words);
    Line line;
    line.page = page;
    line.x0 = line.y0 = 1e18;
    line.x1 = line.y1 = -1e18;
    line.bold = true;
    for (const auto& w : words) {
        line.x0 = std::min(line.x0, w.x0);
        line.y0 = std::min(line.y0, w.y0);
        line.x1 = std::max(line.x1, w.x1);
        line.y1 = std::max(line.y1, w.y1);
        line.size = std::max(line.size, w.fontSize > 0 ? w.fontSize : height(w));
        line.bold = line.bold && w.bold;
        line.confidence = std::min(line.confidence, w.confidence);
    }
    // A gap wider than about one character height separates two segments.
    const double gapLimit = std::max(0.1, 0.9 * line.size);
    Segment seg;
    auto flush = [&] {
        if (seg.words.empty()) return;
        line.segments.push_back(std::move(seg));
        seg = Segment();
    };
    for (const auto& w : words) {
        if (!seg.words.empty() && w.x0 - seg.x1 > gapLimit) flush();
        if (seg.words.empty()) {
            seg.x0 = w.x0;
            seg.y0 = w.y0;
            seg.y1 = w.y1;
        } else {
            seg.text += ' ';
        }
        seg.text += w.text;
        seg.x1 = std::max(seg.x1, w.x1);
        seg.y0 = std::min(seg.y0, w.y0);
        seg.y1 = std::max(seg.y1, w.y1);
        seg.words.push_back(w);
    }
    flush();
    for (const auto& s : line.segments) {
        if (!line.text.empty()) line.text += ' ';
        line.text += s.text;
    }
    return line;
}

} // namespace

double Document::pageHeight(int page) const {
    return page >= 1 && page <= static_cast<int>(pageHeights.size()) ? pageHeights[page - 1] : 0;
}

double Document::pageWidth(int page) const {
    return page >= 1 && page <= static_cast<int>(pageWidths.size()) ? pageWidths[page - 1] : 0;
}

double Document::relativeY(const Line& line) const {
    const double h = pageHeight(line.page);
    return h > 0 ? std::clamp(line.y0 / h, 0.0, 1.0) : 0.5;
}

// OCR often loses the space between two words of a label ("TotalAmount"): a capital after a
// lower-case letter starts a new word, its box cut in proportion.
std::vector<PageWord> splitRunTogether(const std::vector<PageWord>& words) {
    std::vector<PageWord> out;
    for (const auto& w : words) {
        size_t start = 0;
        const double perByte = w.text.empty() ? 0 : (w.x1 - w.x0) / static_cast<double>(w.text.size());
        for (size_t i = 1; i <= w.text.size(); ++i) {
            const bool cut = i < w.text.size() && std::islower(static_cast<unsigned char>(w.text[i - 1])) &&
                             std::isupper(static_cast<unsigned char>(w.text[i])) && i - start >= 2 &&
                             i + 2 <= w.text.size();
            if (!cut && i < w.text.size()) continue;
            PageWord part = w;
            part.text = w.text.substr(start, i - start);
            part.x0 = w.x0 + perByte * static_cast<double>(start);
            part.x1 = w.x0 + perByte * static_cast<double>(i);
            out.push_back(std::move(part));
            start = i;
        }
    }
    return out;
}

Document build(const std::vector<PageText>& pages) {
    Document doc;
    long confSum = 0, confCount = 0;
    for (const auto& page : pages) {
        std::vector<std::vector<PageWord>> groups;
        bool turned = false;
        if (page.words.empty()) {
            groups = gridLines(page.text);
        } else if (page.ocr) {
            turned = readsBackwards(page.words) && page.width > 0 && page.height > 0;
            if (turned) {
                // Lay the page out as it reads: turned half round, boxes mapped back later.
                PageText upright = page;
                for (auto& w : upright.words) {
                    const PageWord o = w;
                    w.x0 = page.width - o.x1;
                    w.x1 = page.width - o.x0;
                    w.y0 = page.height - o.y1;
                    w.y1 = page.height - o.y0;
                }
                groups = ocrLines(upright);
            } else {
                groups = ocrLines(page);
            }
        } else {
            groups = geometricLines(page.words);
        }
        if (page.ocr) {
            doc.ocr = true;
            for (const auto& w : page.words) {
                confSum += w.confidence;
                ++confCount;
            }
            // OCR text without word confidences: nothing says how well it was read.
            if (page.words.empty()) {
                confSum += kUnknownOcrConfidence;
                ++confCount;
            }
        }
        const auto firstLine = doc.lines.size();
        for (auto& g : groups) {
            doc.lines.push_back(makeLine(page.ocr ? splitRunTogether(g) : std::move(g), page.page));
            if (turned)
                for (auto& seg : doc.lines.back().segments) {
                    seg.turnedWidth = page.width;
                    seg.turnedHeight = page.height;
                }
        }
        double bottom = 0, right = 0;
        for (size_t i = firstLine; i < doc.lines.size(); ++i) {
            bottom = std::max(bottom, doc.lines[i].y1);
            right = std::max(right, doc.lines[i].x1);
        }
        const auto idx = static_cast<size_t>(std::max(1, page.page)) - 1;
        if (doc.pageHeights.size() <= idx) {
            doc.pageHeights.resize(idx + 1, 0);
            doc.pageWidths.resize(idx + 1, 0);
        }
        doc.pageHeights[idx] = page.height > 0 ? page.height : bottom + kLineHeight;
        doc.pageWidths[idx] = page.width > 0 ? page.width : right;
    }
    // Lines of a page top to bottom (producers may give them in another order).
    std::stable_sort(doc.lines.begin(), doc.lines.end(), [](const Line& a, const Line& b) {
        if (a.page != b.page) return a.page < b.page;
        // Whole half-points of the centre: lines closer than that keep the producer's order (a
        // strict ordering, as the sort needs).
        return std::floor(a.y0 + a.y1) < std::floor(b.y0 + b.y1);
    });
    std::vector<double> sizes;
    for (size_t i = 0; i < doc.lines.size(); ++i) {
        doc.lines[i].index = static_cast<int>(i);
        sizes.push_back(doc.lines[i].size);
    }
    if (!sizes.empty()) {
        std::nth_element(sizes.begin(), sizes.begin() + static_cast<long>(sizes.size() / 2), sizes.end());
        doc.medianSize = sizes[sizes.size() / 2];
    }
    if (confCount > 0) doc.ocrConfidence = static_cast<int>(confSum / confCount);
    return doc;
}

std::vector<std::array<double, 4>> boxesOf(const Segment& segment, size_t from, size_t to) {
    std::vector<std::array<double, 4>> out;
    size_t pos = 0;
    for (const auto& w : segment.words) {
        const size_t end = pos + w.text.size();
        if (end > from && pos < to) {
            if (segment.turnedWidth > 0)
                out.push_back({segment.turnedWidth - w.x1, segment.turnedHeight - w.y1, segment.turnedWidth - w.x0,
                               segment.turnedHeight - w.y0});
            else out.push_back({w.x0, w.y0, w.x1, w.y1});
        }
        pos = end + 1;
    }
    return out;
}

} // namespace layout
