#include "pipeline/value_locator.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>
#include <sstream>

namespace value_locator {

namespace {

using field_values::Kind;

bool isAlnum(unsigned char c) { return c >= 0x80 || std::isalnum(c); }

// Lower-case letters and digits only: what is left of a text once case, spacing, punctuation
// and underscores are folded away (bytes of other scripts are kept as they are).
std::string fold(const std::string& s) {
    std::string out;
    for (unsigned char c : s)
        if (isAlnum(c)) out += static_cast<char>(c < 0x80 ? std::tolower(c) : c);
    return out;
}

// The folded runs of letters and digits inside one word ("Invoice#4711" -> invoice, 4711).
std::vector<std::string> pieces(const std::string& word) {
    std::vector<std::string> out;
    std::string cur;
    for (unsigned char c : word) {
        if (isAlnum(c)) {
            cur += static_cast<char>(c < 0x80 ? std::tolower(c) : c);
        } else if (!cur.empty()) {
            out.push_back(std::move(cur));
            cur.clear();
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

std::string digitsOf(const std::string& s) {
    std::string out;
    for (char c : s)
        if (std::isdigit(static_cast<unsigned char>(c))) out += c;
    return out;
}

bool hasDigit(const std::string& s) { return !digitsOf(s).empty(); }

// A page's words; a page known only as text gets words without boxes.
std::vector<PageWord> wordsOf(const PageText& page) {
    if (!page.words.empty()) return page.words;
    std::vector<PageWord> out;
    std::istringstream in(page.text);
    std::string w;
    while (in >> w) out.push_back(PageWord{w});
    return out;
}

// A run of words [first, last] that holds the value.
struct Match {
    std::size_t first = 0, last = 0;
};

// Every reading of a date as YYYY-MM-DD: the usual one, and for all-number dates whose day
// and month could be either way round, the other one too.
std::set<std::string> dateReadings(const std::string& text) {
    std::set<std::string> out;
    if (auto d = field_values::normalizeDate(text)) out.insert(*d);
    static const std::regex numeric(R"((\d{1,2})[./-](\d{1,2})[./-](\d{4}))");
    std::smatch m;
    if (std::regex_search(text, m, numeric)) {
        const std::string swapped = m[2].str() + "/" + m[1].str() + "/" + m[3].str();
        const std::string asIs = m[1].str() + "/" + m[2].str() + "/" + m[3].str();
        for (const auto& t : {asIs, swapped})
            if (auto d = field_values::normalizeDate(t)) out.insert(*d);
    }
    return out;
}

std::string joined(const std::vector<PageWord>& words, std::size_t first, std::size_t last, const char* sep) {
    std::string s;
    for (std::size_t i = first; i <= last; ++i) {
        if (i > first) s += sep;
        s += words[i].text;
    }
    return s;
}

std::vector<Match> textMatches(const std::vector<PageWord>& words, const std::string& target) {
    std::vector<Match> out;
    if (target.empty()) return out;
    struct Piece {
        std::string text;
        std::size_t word;
    };
    std::vector<Piece> ps;
    for (std::size_t i = 0; i < words.size(); ++i)
        for (auto& p : pieces(words[i].text)) ps.push_back({std::move(p), i});
    for (std::size_t s = 0; s < ps.size(); ++s) {
        std::string acc;
        for (std::size_t e = s; e < ps.size(); ++e) {
            acc += ps[e].text;
            if (acc.size() > target.size() || target.compare(0, acc.size(), acc) != 0) break;
            if (acc.size() == target.size()) {
                out.push_back({ps[s].word, ps[e].word});
                break;
            }
        }
    }
    return out;
}

std::vector<Match> amountMatches(const std::vector<PageWord>& words, const std::string& value) {
    std::vector<Match> out;
    std::string intDigits = digitsOf(value.substr(0, value.find('.')));
    while (intDigits.size() > 1 && intDigits[0] == '0') intDigits.erase(0, 1);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!hasDigit(words[i].text)) continue;
        // Groups of one number may stand as separate words ("2 450,00").
        for (std::size_t last = i; last < words.size() && last < i + 3; ++last) {
            if (last > i) {
                const auto& t = words[last].text;
                if (!std::all_of(t.begin(), t.end(),
                                 [](unsigned char c) { return std::isdigit(c) || c == '.' || c == ',' || c == '\''; }))
                    break;
            }
            const std::string text = joined(words, i, last, "");
            std::string d = digitsOf(text);
            while (d.size() > 1 && d[0] == '0') d.erase(0, 1);
            if (d.compare(0, intDigits.size(), intDigits) != 0) continue;
            auto a = field_values::normalizeAmount(text);
            if (a && (*a == value || (a->front() == '-' && a->substr(1) == value))) {
                out.push_back({i, last});
                break;
            }
        }
    }
    return out;
}

std::vector<Match> dateMatches(const std::vector<PageWord>& words, const std::string& value) {
    const std::string year = value.substr(0, 4);
    // The shortest run from `first` that reads as the date, or 0 words.
    auto runFrom = [&](std::size_t first, std::size_t maxLen) -> std::size_t {
        for (std::size_t len = 1; len <= maxLen && first + len <= words.size(); ++len) {
            const std::string text = joined(words, first, first + len - 1, " ");
            if (text.find(year) == std::string::npos) continue;
            if (dateReadings(text).count(value)) return len;
        }
        return 0;
    };
    std::vector<Match> out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::size_t len = runFrom(i, 4);
        if (len == 0) continue;
        // "Date: March 15, 2024": the label word is not part of the date.
        if (len > 1 && runFrom(i + 1, len - 1) != 0) continue;
        out.push_back({i, i + len - 1});
    }
    return out;
}

std::vector<Match> matchesIn(const std::vector<PageWord>& words, const Query& q) {
    switch (q.kind) {
    case Kind::Amount:
        if (auto a = field_values::normalizeAmount(q.value)) {
            const std::string v = a->front() == '-' ? a->substr(1) : *a;
            return amountMatches(words, v);
        }
        break;
    case Kind::Date:
        if (auto d = field_values::normalizeDate(q.value)) return dateMatches(words, *d);
        break;
    case Kind::Text: break;
    }
    return textMatches(words, fold(q.value));
}

// Words on one line become one box; words without a box give none.
std::vector<std::array<double, 4>> boxesOf(const std::vector<PageWord>& words, const Match& m) {
    std::vector<std::array<double, 4>> out;
    for (std::size_t i = m.first; i <= m.last; ++i) {
        const auto& w = words[i];
        if (w.x1 <= w.x0 || w.y1 <= w.y0) continue;
        if (!out.empty()) {
            auto& b = out.back();
            const double overlap = std::min(b[3], w.y1) - std::max(b[1], w.y0);
            const double h = std::min(b[3] - b[1], w.y1 - w.y0);
            if (overlap > 0.5 * h && w.x0 >= b[0]) {
                b = {std::min(b[0], w.x0), std::min(b[1], w.y0), std::max(b[2], w.x1), std::max(b[3], w.y1)};
                continue;
            }
        }
        out.push_back({w.x0, w.y0, w.x1, w.y1});
    }
    return out;
}

bool sameLine(const PageWord& a, const PageWord& b) {
    if (a.y1 <= a.y0 && b.y1 <= b.y0) return true; // no boxes: one line is all we know
    return std::min(a.y1, b.y1) - std::max(a.y0, b.y0) > 0;
}

// Whether a word just before the match names the field: "Total" left of an amount on its
// line, or on the line above when the value starts its line.
bool labelled(const std::vector<PageWord>& words, const Match& m, const std::vector<std::string>& keyWords) {
    const PageWord& first = words[m.first];
    const PageWord* line = &first;
    for (std::size_t n = 0, i = m.first; i > 0 && n < 4; ++n) {
        const PageWord& w = words[--i];
        if (!sameLine(w, *line)) {
            if (line != &first || i + 1 != m.first) break; // only the line right above a line-starting value
            line = &w;
        }
        const std::string f = fold(w.text);
        for (const auto& k : keyWords)
            if (f.find(k) != std::string::npos) return true;
    }
    return false;
}

std::vector<std::string> keyWordsOf(const std::string& key) {
    std::vector<std::string> out;
    for (auto& p : pieces(key))
        if (p.size() >= 3) out.push_back(std::move(p));
    return out;
}

} // namespace

std::optional<FieldSource> locate(const Query& query, const std::vector<PageText>& pages) {
    const auto keyWords = keyWordsOf(query.key);
    std::optional<FieldSource> best;
    // Labelled places first; then the first place, except for amounts, where the last one
    // is usually the total under the items.
    int bestScore = -1;
    for (const auto& page : pages) {
        const auto words = wordsOf(page);
        for (const auto& m : matchesIn(words, query)) {
            const int score = labelled(words, m, keyWords) ? 1 : 0;
            const bool later = query.kind == Kind::Amount;
            if (score > bestScore || (score == bestScore && later)) {
                bestScore = score;
                best = FieldSource{page.page, boxesOf(words, m)};
            }
        }
    }
    return best;
}

bool holds(const FieldSource& source, const Query& query, const std::vector<PageText>& pages) {
    if (source.boxes.empty()) return false;
    for (const auto& page : pages) {
        if (page.page != source.page) continue;
        std::vector<PageWord> under;
        for (const auto& w : page.words) {
            const double cx = (w.x0 + w.x1) / 2, cy = (w.y0 + w.y1) / 2;
            for (const auto& b : source.boxes) {
                if (cx >= b[0] - 1 && cx <= b[2] + 1 && cy >= b[1] - 1 && cy <= b[3] + 1) {
                    under.push_back(w);
                    break;
                }
            }
        }
        return !matchesIn(under, query).empty();
    }
    return false;
}

} // namespace value_locator
