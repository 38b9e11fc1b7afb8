#include "pipeline/sender_marks.h"
#include "util/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <regex>
#include <set>
#include <sstream>

namespace sender_marks {

namespace {

// Lines of the first page looked at for the letterhead, and how many make the mark.
constexpr size_t kHeadLines = 10;
constexpr size_t kLetterheadLines = 5;
// Lines searched for a printed name (the sender is named near the top or the foot).
constexpr size_t kNameLines = 150;
constexpr double kNameAlike = 0.85;
// Names shorter than this are found inside too many other words.
constexpr size_t kNameLetters = 6;

using strings::lower;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

int digitsIn(const std::string& s) {
    return static_cast<int>(std::count_if(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }));
}

int lettersIn(const std::string& s) {
    return static_cast<int>(
        std::count_if(s.begin(), s.end(), [](unsigned char c) { return std::isalpha(c) || c >= 0x80; }));
}

// A letterhead line: mostly words (not a date, a number, a rule of dashes or a short scrap of
// a logo read as letters).
bool wordyLine(const std::string& norm) {
    return norm.size() >= 6 && lettersIn(norm) >= 3 && digitsIn(norm) * 2 < static_cast<int>(norm.size());
}

// The normalised wordy lines at the top of the first page.
std::vector<std::string> headLines(const std::vector<PageText>& pages, size_t count) {
    std::vector<std::string> out;
    if (pages.empty()) return out;
    for (const auto& line : linesOf(pages.front().text)) {
        std::string n = normalised(line);
        if (!wordyLine(n)) continue;
        out.push_back(n);
        if (out.size() >= count) break;
    }
    return out;
}

// Mail services used by many people: there the whole address names the sender, not the domain.
bool publicMailDomain(const std::string& domain) {
    static const std::set<std::string> common = {
        "gmail.com", "googlemail.com", "yahoo.com", "hotmail.com", "outlook.com",    "live.com",
        "msn.com",   "icloud.com",     "me.com",    "aol.com",     "gmx.de",         "gmx.net",
        "web.de",    "t-online.de",    "mail.com",  "proton.me",   "protonmail.com", "yandex.ru",
        "qq.com",    "163.com",        "126.com",   "zoho.com",    "fastmail.com"};
    if (common.count(domain)) return true;
    // yahoo.co.uk, hotmail.fr and the like
    for (const char* stem : {"yahoo.", "hotmail.", "outlook.", "live."})
        if (domain.rfind(stem, 0) == 0) return true;
    return false;
}

void add(std::vector<SenderMark>& out, std::string kind, std::string value) {
    SenderMark m{std::move(kind), std::move(value)};
    if (m.value.empty() || std::find(out.begin(), out.end(), m) != out.end()) return;
    out.push_back(std::move(m));
}

void readContacts(const std::string& line, std::vector<SenderMark>& out) {
    static const std::regex email(R"(([A-Za-z0-9._%+-]+)@([A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)+))");
    static const std::regex web(R"((?:https?://|\bwww\.)([A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)+))", std::regex::icase);
    for (auto it = std::sregex_iterator(line.begin(), line.end(), email); it != std::sregex_iterator(); ++it) {
        std::string domain = lower((*it)[2]);
        add(out, "email", publicMailDomain(domain) ? lower((*it)[1]) + "@" + domain : domain);
    }
    for (auto it = std::sregex_iterator(line.begin(), line.end(), web); it != std::sregex_iterator(); ++it) {
        std::string host = lower((*it)[1]);
        if (host.rfind("www.", 0) == 0) host.erase(0, 4);
        if (host.find('.') != std::string::npos) add(out, "web", host);
    }
}

void readPhones(const std::string& line, std::vector<SenderMark>& out) {
    static const std::regex phone(
        R"(\b(?:tel|telp|phone|telephone|telefon|fon|fax|ph|mobile|mob|hp|hotline|call|t|f)\b\.?[^0-9+\n]{0,6}(\+?[0-9][0-9 ()./-]{5,30}[0-9]))",
        std::regex::icase);
    auto keep = [&](const std::string& raw) {
        std::string digits;
        for (char c : raw)
            if (std::isdigit(static_cast<unsigned char>(c))) digits.push_back(c);
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
        if (digits.size() >= 7 && digits.size() <= 15) add(out, "phone", digits);
    };
    for (auto it = std::sregex_iterator(line.begin(), line.end(), phone); it != std::sregex_iterator(); ++it) {
        const std::string raw = (*it)[1];
        // "07-5547360 / 016-7993391": two numbers under one label.
        if (digitsIn(raw) > 13 && raw.find('/') != std::string::npos) {
            std::istringstream parts(raw);
            std::string part;
            while (std::getline(parts, part, '/')) keep(part);
        } else {
            keep(raw);
        }
    }
}

// What OCR makes of digits inside a number: letters of the same shape.
char digitFor(char c) {
    switch (c) {
    case 'O':
    case 'D':
    case 'Q':
    case 'C': return '0';
    case 'I':
    case 'L': return '1';
    case 'Z': return '2';
    case 'S': return '5';
    case 'G': return '6';
    case 'B': return '8';
    default: return c;
    }
}

// Words that stand between a number's label and the number ("GST ID. NO :", OCR's "NOs").
bool fillerWord(const std::string& norm) {
    const std::string key = numberKey(norm);
    return norm.size() <= 3 && digitsIn(key) < 3;
}

void keepNumber(std::vector<SenderMark>& out, const std::string& kind, const std::string& raw) {
    const std::string v = normalised(raw);
    const int digits = digitsIn(numberKey(v));
    if (digits >= 5 && digits * 10 >= static_cast<int>(v.size()) * 6 && digitsIn(v) >= 3) add(out, kind, v);
}

// The number after a label: the first word holding digits, with the digit groups after it
// ("0003 0602 0352"), past a few filler words.
std::optional<std::string> numberAfter(const std::string& rest) {
    std::istringstream in(rest.substr(0, 40));
    std::string word, number;
    int skipped = 0;
    while (in >> word) {
        const std::string n = normalised(word);
        if (number.empty()) {
            if (n.empty()) continue;
            if (digitsIn(numberKey(n)) >= 3) {
                number = n;
            } else if (fillerWord(n) && ++skipped <= 3) {
                continue;
            } else {
                return std::nullopt;
            }
        } else if (!n.empty() && digitsIn(numberKey(n)) == static_cast<int>(n.size()) && n.size() <= 5) {
            number += n; // a further group of digits
        } else {
            break;
        }
    }
    if (number.empty()) return std::nullopt;
    return number;
}

void readRegistrations(const std::string& line, bool head, std::vector<SenderMark>& out) {
    // A label for a tax or company number; the number follows (numberAfter).
    static const std::regex labelled(
        R"(\b(?:gst|gstin|sst|vat|tax\s*id|tax\s*no|tax\s*reg\w*|tin|ein|abn|acn|uid|ust|ust-?id\w*|st\.?\s*-?\s*nr|steuer\w*|siret|siren|kvk|nif|cif|nip|roc|brn|co\.?\s*-?\s*reg\w*|co\.?\s*no|company\s*(?:reg\w*|no|number)|reg(?:istration)?\.?\s*(?:no|number)?|business\s*(?:no|number|id))\b)",
        std::regex::icase);
    // A company number in the letterhead without a label: digits, a dash and a check letter.
    static const std::regex bare(R"(\b([A-Z]{0,3}[0-9]{5,9}\s?-\s?[A-Z])\b)", std::regex::icase);
    // Lines of the document's own numbers and times, whose long numbers are not the sender's.
    static const std::regex ownNumbers(
        R"(\b(?:invoice|inv|receipt|rcpt|bill|order|ref\w*|trans\w*|doc\w*|slip|cashier|counter|table|date|time|tarikh|no\s*resit)\b)",
        std::regex::icase);
    bool found = false;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), labelled); it != std::sregex_iterator(); ++it) {
        const auto end = static_cast<size_t>(it->position(0) + it->length(0));
        if (auto n = numberAfter(line.substr(end))) {
            const size_t before = out.size();
            keepNumber(out, "tax_id", *n);
            found = found || out.size() > before;
        }
    }
    if (!head) return;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), bare); it != std::sregex_iterator(); ++it)
        keepNumber(out, "tax_id", (*it)[1]);
    // A long number in the letterhead whose label OCR lost ("GS? 1D : 0012..."): a mark, though
    // a weaker one than a labelled number.
    if (found || std::regex_search(line, ownNumbers)) return;
    // A phone number read on this line already is not a second mark.
    auto isPhone = [&](const std::string& n) {
        std::string digits;
        for (char c : n)
            if (std::isdigit(static_cast<unsigned char>(c))) digits.push_back(c);
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
        return std::any_of(out.begin(), out.end(), [&](const SenderMark& m) {
            return m.kind == "phone" &&
                   (m.value.find(digits) != std::string::npos || digits.find(m.value) != std::string::npos);
        });
    };
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
        const std::string n = normalised(word);
        if (n.size() >= 10 && digitsIn(n) * 10 >= static_cast<int>(n.size()) * 9 && !isPhone(n))
            keepNumber(out, "number", n);
    }
}

// The normalised lines and pairs of adjacent lines where a name may be printed.
std::vector<std::string> nameCandidates(const std::vector<PageText>& pages) {
    std::vector<std::string> out;
    size_t seen = 0;
    for (const auto& page : pages) {
        std::string previous;
        for (const auto& line : linesOf(page.text)) {
            if (++seen > kNameLines) return out;
            std::string n = normalised(line);
            if (n.empty()) continue;
            out.push_back(n);
            if (!previous.empty()) out.push_back(previous + n);
            previous = n;
        }
    }
    return out;
}

} // namespace

int weight(const std::string& kind) {
    if (kind == "tax_id" || kind == "email" || kind == "web") return 3;
    if (kind == "phone" || kind == "name" || kind == "number") return 2;
    if (kind == "letterhead") return 1;
    return 0;
}

std::string normalised(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isalnum(c)) {
            out.push_back(static_cast<char>(std::toupper(c)));
        } else if (c == 0xC2 && i + 1 < text.size()) {
            ++i; // U+0080..U+00BF: symbols and punctuation (¥ © « °)
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
            i += 2; // U+2000..U+203F: dashes, quotes, bullets
        } else if (c >= 0x80) {
            out.push_back(static_cast<char>(c)); // letters of other scripts
        }
    }
    return out;
}

double similarity(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return 0;
    if (a == b) return 1;
    const size_t n = a.size(), m = b.size();
    std::vector<size_t> row(m + 1);
    for (size_t j = 0; j <= m; ++j) row[j] = j;
    for (size_t i = 1; i <= n; ++i) {
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= m; ++j) {
            size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return 1.0 - static_cast<double>(row[m]) / static_cast<double>(std::max(n, m));
}

std::string numberKey(const std::string& norm) {
    std::string out = norm;
    for (char& c : out) c = digitFor(c);
    return out;
}

bool sameNumber(const std::string& a, const std::string& b, bool nearly) {
    const std::string ka = numberKey(a), kb = numberKey(b);
    if (ka == kb) return true;
    if (!nearly) return false;
    // A long number with a slip or two of OCR: 10 characters allow one, 12 two.
    const size_t longer = std::max(ka.size(), kb.size());
    if (std::min(ka.size(), kb.size()) < 10) return false;
    const double edits = (1.0 - similarity(ka, kb)) * static_cast<double>(longer);
    return edits < static_cast<double>(longer / 6) + 0.5;
}

double containedSimilarity(const std::string& needle, const std::string& hay) {
    if (needle.empty() || hay.empty()) return 0;
    // Edit distance of the needle against the best-fitting stretch of the hay: the first row
    // is free (the stretch may start anywhere) and so is the end (the minimum of the last row).
    const size_t n = needle.size(), m = hay.size();
    std::vector<size_t> row(m + 1, 0);
    for (size_t i = 1; i <= n; ++i) {
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= m; ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (needle[i - 1] == hay[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    const size_t best = *std::min_element(row.begin(), row.end());
    return 1.0 - static_cast<double>(best) / static_cast<double>(n);
}

std::vector<SenderMark> read(const std::vector<PageText>& pages) {
    std::vector<SenderMark> out;
    for (size_t p = 0; p < pages.size(); ++p) {
        size_t lineNo = 0;
        for (const auto& line : linesOf(pages[p].text)) {
            const bool head = p == 0 && lineNo++ < kHeadLines;
            readContacts(line, out);
            readPhones(line, out);
            readRegistrations(line, head, out);
        }
    }
    auto head = headLines(pages, kLetterheadLines);
    if (head.size() >= 2) {
        std::string joined;
        for (const auto& l : head) joined += (joined.empty() ? "" : "\n") + l;
        add(out, "letterhead", joined);
    }
    return out;
}

std::vector<std::string> letterheadLines(const std::string& value) { return linesOf(value); }

std::optional<std::string> printedName(const std::vector<PageText>& pages, const std::string& name) {
    // The whole name, or else its first words: a scan may lose the end of a long name
    // ("... & BOOKS", the legal form). What is found must hold most of the name.
    std::vector<std::string> words;
    {
        std::istringstream in(name);
        std::string w;
        while (in >> w)
            if (!normalised(w).empty()) words.push_back(normalised(w));
    }
    const std::string whole = normalised(name);
    if (whole.size() < kNameLetters) return std::nullopt;
    const auto candidates = nameCandidates(pages);
    for (size_t count = words.size(); count >= 1; --count) {
        std::string want;
        for (size_t i = 0; i < count; ++i) want += words[i];
        if (want.size() < kNameLetters || (count < words.size() && (count < 2 || want.size() * 10 < whole.size() * 7)))
            break;
        for (const auto& cand : candidates)
            if (containedSimilarity(want, cand) >= kNameAlike) return want;
    }
    return std::nullopt;
}

bool agrees(const SenderMark& known, const std::vector<SenderMark>& docMarks, const std::vector<PageText>& pages,
            const std::vector<std::string>& commonLines) {
    if (known.kind == "name") {
        if (known.value.size() < kNameLetters) return false;
        for (const auto& cand : nameCandidates(pages))
            if (containedSimilarity(known.value, cand) >= kNameAlike) return true;
        return false;
    }
    if (known.kind == "tax_id" || known.kind == "number") {
        // A number read under a label on one page may have lost its label on the next.
        for (const auto& m : docMarks)
            if ((m.kind == "tax_id" || m.kind == "number") && sameNumber(m.value, known.value, false)) return true;
        return false;
    }
    if (known.kind == "letterhead") {
        std::vector<std::string> wanted;
        for (const auto& l : letterheadLines(known.value))
            if (std::none_of(commonLines.begin(), commonLines.end(),
                             [&](const std::string& c) { return similarity(c, l) >= kLineAlike; }))
                wanted.push_back(l);
        if (wanted.size() < 2) return false;
        const auto head = headLines(pages, kHeadLines);
        size_t found = 0;
        for (const auto& l : wanted)
            for (const auto& h : head)
                if (similarity(l, h) >= kLineAlike) {
                    ++found;
                    break;
                }
        // Logos and stamps read as noise take some of the lines: a third of them is enough, as
        // the letterhead never decides by itself.
        return found >= 2 && found * 3 >= wanted.size();
    }
    if (known.kind == "phone") {
        // The same number with or without a country or area prefix.
        for (const auto& m : docMarks) {
            if (m.kind != "phone") continue;
            const std::string& a = m.value.size() < known.value.size() ? m.value : known.value;
            const std::string& b = m.value.size() < known.value.size() ? known.value : m.value;
            if (a.size() >= 7 && b.compare(b.size() - a.size(), a.size(), a) == 0) return true;
        }
        return false;
    }
    return std::find(docMarks.begin(), docMarks.end(), known) != docMarks.end();
}

} // namespace sender_marks
