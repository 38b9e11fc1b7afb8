/*
 * Learns how a sender prints its dates and totals from a value a person confirmed, and reads the
 * same values off that sender's later pages. The learn and read sides share the same line split,
 * label letters, amount regex and alikeness test, so a label learned from one document can be
 * found again on the next. learnDate and learnAmount produce small JSON layouts. merge folds these
 * into what is already stored. readDate and readAmount then apply the stored layout to new pages
 * and report whether a layout exists and what it reads.
 */
#include "pipeline/sender_layout.h"

#include "pipeline/sender_marks.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <regex>
#include <sstream>

namespace sender_layout {

namespace {

// Labels keep only the last 24 letters, so a long line compares by the words nearest its value.
constexpr size_t kLabelLetters = 24;
// Similarity at or above which two labels count as one in alike.
constexpr double kLabelAlike = 0.8;
// merge keeps at most this many labels and drops the oldest.
constexpr size_t kMaxLabels = 4;

// All pages' lines in page order. Learning and reading walk the same sequence, so "first" and
// "last" mean the same on both sides.
std::vector<std::string> linesOf(const std::vector<PageText>& pages) {
    std::vector<std::string> out;
    for (const auto& p : pages) {
        std::istringstream in(p.text);
        std::string line;
        while (std::getline(in, line)) out.push_back(line);
    }
    return out;
}

// The letters before a value on its line, upper-case, at most the last few.
std::string labelBefore(const std::string& line, size_t pos) {
    std::string letters;
    for (size_t i = 0; i < pos && i < line.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (std::isalpha(c)) letters.push_back(static_cast<char>(std::toupper(c)));
    }
    if (letters.size() > kLabelLetters) letters.erase(0, letters.size() - kLabelLetters);
    return letters;
}

// Group 1 is the amount: thousands-grouped by comma, dot or space ("1.234,50", "1 234.50") or
// plain ("1234.50"), always with two decimals. The leading and trailing guards keep a match from
// starting or ending inside a longer number.
const std::regex& amountToken() {
    static const std::regex r(
        R"((?:^|[^0-9.,])([0-9]{1,3}(?:[,. ][0-9]{3})*[.,][0-9]{2}|[0-9]+[.,][0-9]{2})(?![0-9]))");
    return r;
}

// Every token carries exactly two decimals, so its digits read together are cents: "1.234,50"
// gives 123450. More than 15 digits is refused before stoll is called.
std::optional<long long> cents(const std::string& token) {
    std::string digits;
    for (char c : token)
        if (std::isdigit(static_cast<unsigned char>(c))) digits.push_back(c);
    // The token always ends in a separator and two decimals.
    if (digits.empty() || digits.size() > 15) return std::nullopt;
    return std::stoll(digits);
}

// Unlike cents, this accepts free text and any count of decimals.
std::optional<long long> centsOfText(const std::string& text) {
    // "RM 4.70", "$6.15", "1.234,50 EUR": the number alone.
    std::string t;
    for (char c : text)
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == ',') t.push_back(c);
    if (std::none_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c); })) return std::nullopt;
    // "1,234.5" / "1234" / "12,50": the last separator followed by 1-2 digits is the decimal one.
    size_t sep = t.find_last_of(".,");
    std::string whole = t, frac;
    // Example "1,234.5": the last separator is '.', with one digit after it, so whole is "1,234"
    // and frac "5" pads to "50", giving 123450. "1,234" has three digits after its comma, so it is
    // all whole: 123400.
    if (sep != std::string::npos && t.size() - sep - 1 <= 2) {
        whole = t.substr(0, sep);
        frac = t.substr(sep + 1);
    }
    std::string w;
    for (char c : whole)
        if (std::isdigit(static_cast<unsigned char>(c))) w.push_back(c);
    while (frac.size() < 2) frac.push_back('0');
    if (w.empty()) w.push_back('0');
    // Thirteen whole digits times 100 still fits a long long.
    if (w.size() > 13) return std::nullopt;
    return std::stoll(w) * 100 + std::stoll(frac);
}

std::string formatCents(long long c) {
    char buf[40];
    // 123450 prints as "1234.50".
    std::snprintf(buf, sizeof buf, "%lld.%02lld", c / 100, c % 100);
    return buf;
}

// a, b and c are the three numbers in printed order; yearFirst marks a four-digit first group.
struct DateToken {
    std::string label;
    int a = 0, b = 0, c = 0;
    bool yearFirst = false;
};

std::vector<DateToken> dateTokens(const std::vector<std::string>& lines) {
    static const std::regex r(R"((?:^|[^0-9])([0-9]{1,4})[/.\-]([0-9]{1,2})[/.\-]([0-9]{2,4})(?![0-9]))");
    std::vector<DateToken> out;
    for (const auto& line : lines)
        for (auto it = std::sregex_iterator(line.begin(), line.end(), r); it != std::sregex_iterator(); ++it) {
            DateToken t;
            std::string first = (*it)[1], third = (*it)[3];
            t.yearFirst = first.size() == 4;
            // Drops a year-first token with a long third group, and a three-digit first group,
            // since no order reads either.
            if ((t.yearFirst && third.size() > 2) || (!t.yearFirst && first.size() > 2)) continue;
            t.a = std::stoi(first);
            t.b = std::stoi((*it)[2]);
            t.c = std::stoi(third);
            // Two-digit years are taken as 20xx: "05/03/24" gives c = 2024.
            if (!t.yearFirst && third.size() == 2) t.c += 2000;
            // The label is read before the first number, so "Date: 05/03/2024" has the label
            // "DATE".
            t.label = labelBefore(line, static_cast<size_t>(it->position(1)));
            out.push_back(t);
        }
    return out;
}

std::optional<std::string> iso(int y, int m, int d) {
    // An out-of-range part makes the reading fail, which is how an order that cannot fit is ruled
    // out.
    if (y < 1900 || y > 2200 || m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return std::string(buf);
}

// "05/03/2024" reads as 2024-03-05 with "dmy" and as 2024-05-03 with "mdy"; a year-first token
// reads only with "ymd".
std::optional<std::string> readAs(const DateToken& t, const std::string& order) {
    if (order == "ymd") return t.yearFirst ? iso(t.a, t.b, t.c) : std::nullopt;
    if (t.yearFirst) return std::nullopt;
    if (order == "dmy") return iso(t.c, t.b, t.a);
    if (order == "mdy") return iso(t.c, t.a, t.b);
    return std::nullopt;
}

bool alike(const std::string& a, const std::string& b) {
    return a == b || sender_marks::similarity(a, b) >= kLabelAlike;
}

// True when one line holds the month's three-letter abbreviation, the year and the day as plain
// substrings, ignoring case: "5 may 2024" for 2024-05-05.
bool monthNamed(const std::vector<std::string>& lines, const std::string& isoDate) {
    static const char* months[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    int y = 0, m = 0, d = 0;
    if (std::sscanf(isoDate.c_str(), "%d-%d-%d", &y, &m, &d) != 3 || m < 1 || m > 12) return false;
    const std::string year = std::to_string(y), day = std::to_string(d);
    for (auto line : lines) {
        for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (line.find(months[m - 1]) != std::string::npos && line.find(year) != std::string::npos &&
            line.find(day) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

Json learnDate(const std::vector<PageText>& pages, const std::string& isoDate) {
    const auto lines = linesOf(pages);
    for (const auto& t : dateTokens(lines)) {
        std::vector<std::string> orders;
        // All three orders are tried on each token; tokens come in page and line order, so the
        // first token that tells wins.
        for (const char* o : {"ymd", "dmy", "mdy"})
            if (readAs(t, o) == isoDate) orders.push_back(o);
        // 05/05/2024 says nothing about the order.
        if (orders.size() == 1) return Json{{"order", orders.front()}, {"label", t.label}};
    }
    // Reached only when no numeric token settled the order.
    if (monthNamed(lines, isoDate)) return Json{{"order", "text"}, {"label", ""}};
    return nullptr;
}

Json learnAmount(const std::vector<PageText>& pages, const std::string& amount) {
    const auto want = centsOfText(amount);
    if (!want) return nullptr;
    const auto lines = linesOf(pages);
    // Each line's first amount and the words before it.
    std::vector<std::pair<std::string, std::optional<long long>>> firsts;
    // Only the first amount of each line is gathered, matching readAmount, which reads only that
    // one.
    for (const auto& line : lines) {
        std::smatch m;
        if (std::regex_search(line, m, amountToken()))
            firsts.emplace_back(labelBefore(line, static_cast<size_t>(m.position(1))), cents(m[1]));
    }
    // Words that also stand before another amount on the same page do not point at the total.
    auto ambiguous = [&](const std::string& label) {
        // A label is ambiguous when it is alike to the label of any line whose first amount
        // differs from the confirmed one; an unparsable amount also counts as different.
        for (const auto& [other, value] : firsts)
            if (value != want && alike(other, label)) return true;
        return false;
    };
    std::string chosen;
    bool chosenCued = false;
    for (const auto& line : lines) {
        for (auto it = std::sregex_iterator(line.begin(), line.end(), amountToken()); it != std::sregex_iterator();
             ++it) {
            if (cents((*it)[1]) != want) continue;
            std::string label = labelBefore(line, static_cast<size_t>(it->position(1)));
            // Labels under three letters are too short to find again.
            if (label.size() < 3 || ambiguous(label)) continue;
            // Words that name a total in the languages our users' paper comes in.
            bool cued = false;
            for (const char* cue : {"TOTAL", "AMOUNT", "DUE", "SUM", "NET", "BETRAG", "GESAMT", "PAY", "BALANCE"})
                cued = cued || label.find(cue) != std::string::npos;
            // The first line that names a total, else the last line that shows the amount.
            if (!chosenCued) {
                chosen = label;
                chosenCued = cued;
            }
            // Stops at the first accepted token of a line; tokens that fail the checks above let
            // the scan go on along the line.
            break;
        }
    }
    if (chosen.empty()) return nullptr;
    return Json{{"labels", Json::array({chosen})}};
}

Json merge(const Json& known, const Json& learned) {
    // A missing learned layout keeps what was known; when nothing was known, the learned layout is
    // taken whole.
    if (!learned.is_object()) return known;
    if (!known.is_object()) return learned;
    Json out = known;
    if (learned.contains("order")) {
        out["order"] = learned["order"];
        // A new order always brings its own label, even an empty one, so a stale label is not kept
        // with it.
        out["label"] = learned.value("label", "");
    }
    if (learned.contains("labels")) {
        Json labels = known.contains("labels") && known["labels"].is_array() ? known["labels"] : Json::array();
        for (const auto& l : learned["labels"])
            if (std::find(labels.begin(), labels.end(), l) == labels.end()) labels.push_back(l);
        while (labels.size() > kMaxLabels) labels.erase(labels.begin());
        out["labels"] = labels;
    }
    return out;
}

Reading readDate(const std::vector<PageText>& pages, const Json& layout) {
    Reading r;
    // With no order learned, known stays false and the caller has no layout to go by.
    if (!layout.is_object() || !layout.contains("order") || !layout["order"].is_string()) return r;
    const std::string order = layout["order"];
    r.known = true;
    if (order == "text") {
        r.readerStands = true;
        return r;
    }
    const std::string label = layout.value("label", "");
    std::optional<std::string> first;
    for (const auto& t : dateTokens(linesOf(pages))) {
        auto v = readAs(t, order);
        if (!v) continue;
        // A token whose label is alike to the learned one wins at once. Otherwise the first
        // readable token stands, and with no label learned it always does.
        if (!label.empty() && alike(t.label, label)) {
            r.value = v;
            return r;
        }
        if (!first) first = v;
    }
    r.value = first;
    return r;
}

Reading readAmount(const std::vector<PageText>& pages, const Json& layout) {
    Reading r;
    if (!layout.is_object() || !layout.contains("labels") || !layout["labels"].is_array()) return r;
    r.known = true;
    std::optional<long long> found;
    for (const auto& line : linesOf(pages)) {
        for (auto it = std::sregex_iterator(line.begin(), line.end(), amountToken()); it != std::sregex_iterator();
             ++it) {
            const std::string label = labelBefore(line, static_cast<size_t>(it->position(1)));
            bool match = false;
            for (const auto& l : layout["labels"])
                match = match || (l.is_string() && label.size() >= 3 && alike(label, l.get<std::string>()));
            auto c = match ? cents((*it)[1]) : std::nullopt;
            // Two different amounts after the same words: the layout does not tell which.
            if (c && found && *c != *found) return r;
            if (c) found = c;
            break; // only the first amount of a line stands after its label
        }
    }
    if (found) r.value = formatCents(*found);
    return r;
}

bool sameAmount(const std::string& a, const std::string& b) {
    // Both sides must parse; if either is unreadable, the two count as different.
    auto x = centsOfText(a), y = centsOfText(b);
    return x && y && *x == *y;
}

} // namespace sender_layout
