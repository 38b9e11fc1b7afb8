/*
 * Reads amounts and dates out of free text as they are printed on documents. decimalMark and
 * dayOrder look at a whole text to work out its conventions, and findAmounts and findDates take
 * those verdicts (a mark character, a DayOrder) to settle readings that could go either way. fold
 * gives a lower-cased copy whose bytes line up with the original, and findWord searches it for
 * whole words; dayOrder uses both for its language hints, and monthNumber folds the words it looks
 * up. Positions in Amount and Date are byte offsets into the text exactly as passed.
 */
#include "pipeline/value_rules.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <regex>

namespace values {

namespace {

// Only ASCII 0 to 9; digits from other scripts never start or continue a number.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// The cast through unsigned char is needed because std::isalpha is undefined for negative values,
// which UTF-8 bytes become where char is signed.
bool isAsciiAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
// Letters, digits and any UTF-8 byte (accented letters are part of a word).
bool isWordByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || u >= 0x80;
}

// Codes are compared whole after lower-casing, so "USD" and "Usd" match while a longer letter run
// such as "usda" does not.
const std::vector<std::string>& currencyCodes() {
    static const std::vector<std::string> codes = {
        "usd", "eur", "gbp", "chf", "jpy", "cny", "rmb", "aud", "cad", "nzd", "sgd", "hkd", "myr",
        "rm",  "idr", "rp",  "inr", "rs",  "php", "thb", "vnd", "krw", "sek", "nok", "dkk", "pln",
        "czk", "huf", "zar", "brl", "mxn", "aed", "sar", "ils", "try", "ron", "bgn", "eu",  "us",
    };
    return codes;
}

// Taken by value so it can be lowered in place.
bool isCurrencyCode(std::string word) {
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::find(currencyCodes().begin(), currencyCodes().end(), word) != currencyCodes().end();
}

// Each sign is compared as a whole byte sequence starting at pos, so a sign of several bytes
// matches only from its first byte.
bool isCurrencySign(const std::string& text, size_t pos) {
    static const std::vector<std::string> signs = {"$",
                                                   "\xE2\x82\xAC",
                                                   "\xC2\xA3",
                                                   "\xC2\xA5",
                                                   "\xE2\x82\xB9",
                                                   "\xE2\x82\xA9",
                                                   "\xE2\x82\xB1",
                                                   "\xE2\x82\xAB",
                                                   "\xE2\x82\xBA"};
    for (const auto& s : signs)
        if (text.compare(pos, s.size(), s) == 0) return true;
    return false;
}

// A currency sign or code within a few characters before [begin) or after [end) a number.
bool currencyNear(const std::string& text, size_t begin, size_t end) {
    // Looks back six bytes, which leaves room for a sign of several bytes plus some spacing, and
    // forward for a sign that starts within four bytes after the number.
    const size_t from = begin >= 6 ? begin - 6 : 0;
    for (size_t i = from; i < begin; ++i)
        if (isCurrencySign(text, i)) return true;
    for (size_t i = end; i < std::min(text.size(), end + 4); ++i)
        if (isCurrencySign(text, i)) return true;
    // Codes: the word just before or just after.
    size_t b = begin;
    while (b > 0 && (text[b - 1] == ' ' || text[b - 1] == '-' || text[b - 1] == '(' || text[b - 1] == ':')) --b;
    // Before the number, separators such as " (", "-" or ": " are skipped and the letters ahead of
    // them are taken as one word, so "EUR 12" and "USD-12" count while "TOTAL 12" does not.
    size_t a = b;
    while (a > 0 && isAsciiAlpha(text[a - 1])) --a;
    if (a < b && isCurrencyCode(text.substr(a, b - a))) return true;
    size_t e = end;
    while (e < text.size() && (text[e] == ' ' || text[e] == ')')) ++e;
    // After the number, spaces and a closing parenthesis are skipped, so "12 EUR" and "(12) USD"
    // count.
    size_t f = e;
    while (f < text.size() && isAsciiAlpha(text[f])) ++f;
    return f > e && isCurrencyCode(text.substr(e, f - e));
}

// The month must be between 1 and 12 when this is called; valid checks it first, so the table is
// never read out of range. February has 29 days in 2024 and 2000 but not in 2100.
int daysIn(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
    return days[month - 1];
}

// Two-digit years pivot at 70: 69 reads as 2069 and 70 as 1970, which is also valid's lowest year.
// Years with three or more digits are kept as written.
int fullYear(int y) {
    if (y >= 100) return y;
    return y < 70 ? 2000 + y : 1900 + y;
}

// Refuses years outside 1970 to 2100 and days the month does not have, such as 31 April or 29
// February 2023.
bool valid(int y, int m, int d) { return y >= 1970 && y <= 2100 && m >= 1 && m <= 12 && d >= 1 && d <= daysIn(y, m); }

} // namespace

// Works byte by byte. ASCII is lowered with tolower, a pair led by 0xC3 is copied as a pair with
// its second byte shifted when it is a capital, and every other byte is copied unchanged. Each
// input byte therefore gives exactly one output byte, so offsets found in the folded text hold for
// the original.
std::string fold(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(std::tolower(c)));
        } else if (c == 0xC3 && i + 1 < text.size()) {
            auto n = static_cast<unsigned char>(text[i + 1]);
            // À..Þ (but not ×) become à..þ.
            if (n >= 0x80 && n <= 0x9E && n != 0x97) n = static_cast<unsigned char>(n + 0x20);
            out.push_back(static_cast<char>(c));
            out.push_back(static_cast<char>(n));
            ++i;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// Keeps searching past hits that sit inside a longer word. An edge is checked only where the word
// itself starts or ends with a letter, digit or UTF-8 byte, so "rm" is not found in "form", while
// "$" is found in "$12" because the sign has no word edge to guard.
size_t findWord(const std::string& textFolded, const std::string& word, size_t from) {
    // An empty word would match everywhere, so it finds nothing instead.
    if (word.empty()) return std::string::npos;
    size_t pos = from;
    while ((pos = textFolded.find(word, pos)) != std::string::npos) {
        const bool startOk = pos == 0 || !isWordByte(textFolded[pos - 1]) || !isWordByte(word.front());
        const size_t end = pos + word.size();
        const bool endOk = end >= textFolded.size() || !isWordByte(textFolded[end]) || !isWordByte(word.back());
        if (startOk && endOk) return pos;
        // Advances by one byte so that overlapping candidates are still tried.
        ++pos;
    }
    return std::string::npos;
}

bool hasWord(const std::string& textFolded, const std::string& word) {
    return findWord(textFolded, word) != std::string::npos;
}

// Counts a digit, a separator, exactly two digits and then a non-digit. In "1,234.56" the "4.56"
// counts for '.', but the ",23" does not because a third digit follows. The larger count picks the
// mark, and a tie, including no evidence at all, gives 0.
char decimalMark(const std::string& text) {
    int dot = 0, comma = 0;
    for (size_t i = 0; i + 2 < text.size(); ++i) {
        if (!isDigit(text[i]) || !isDigit(text[i + 2]) || i + 3 > text.size()) continue;
        const char sep = text[i + 1];
        if (sep != '.' && sep != ',') continue;
        // d.dd or d,dd followed by no further digit: a decimal mark.
        if (i + 3 < text.size() && isDigit(text[i + 3]) && (i + 4 >= text.size() || !isDigit(text[i + 4]))) {
            // Leaves out pieces of dates such as 12.03.2024 or 01-02-03, where a dot, slash or
            // dash follows the two digits or stands before the first digit.
            if (i + 4 < text.size() && (text[i + 4] == '.' || text[i + 4] == '/' || text[i + 4] == '-')) continue;
            if (i > 0 && (text[i - 1] == '.' || text[i - 1] == '/' || text[i - 1] == '-')) continue;
            (sep == '.' ? dot : comma)++;
        }
    }
    if (dot > comma) return '.';
    if (comma > dot) return ',';
    return 0;
}

// Takes each run of digits joined by '.', ',' or an apostrophe and drops runs whose neighbours
// make them part of a code, date, time, percentage or unit. It then decides which separator, if
// any, is the decimal mark and checks that the remaining separators split thousands groups; a run
// that fails this check is not reported at all.
std::vector<Amount> findAmounts(const std::string& text, char mark) {
    std::vector<Amount> out;
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        if (!isDigit(text[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        // A separator counts only when a digit follows it, so the full stop in "Total 12." stays
        // out of the number.
        while (j < n && (isDigit(text[j]) ||
                         ((text[j] == '.' || text[j] == ',' || text[j] == '\'') && j + 1 < n && isDigit(text[j + 1]))))
            ++j;
        const size_t begin = i, end = j;
        i = j;
        // What stands before: part of a code or word (DE123, INV0042) unless a currency code.
        if (begin > 0) {
            const char p = text[begin - 1];
            // After one of these the digits carry on something else, as in "#123" or the "30" of
            // "12:30".
            if (p == '.' || p == ',' || p == '/' || p == ':' || p == '#' || p == '_') continue;
            // A dash right after a digit joins ranges and phone numbers such as 555-0123. A dash
            // after a space or a letter can still be a minus.
            if (p == '-' && begin > 1 && isDigit(text[begin - 2])) continue;
            // Letters just before the digits reject the run unless they spell a currency code
            // (RM12, USD100) or a sign starts two or three bytes before the number. This drops
            // INV0042 and DE1234.
            if (isAsciiAlpha(p) || static_cast<unsigned char>(p) >= 0x80) {
                size_t a = begin;
                while (a > 0 && isAsciiAlpha(text[a - 1])) --a;
                if (!isCurrencyCode(text.substr(a, begin - a)) && !isCurrencySign(text, begin >= 3 ? begin - 3 : 0) &&
                    !isCurrencySign(text, begin >= 2 ? begin - 2 : 0))
                    continue;
            }
        }
        // What follows: a unit, a time, a date, a percentage or more of a code.
        if (end < n) {
            const char f = text[end];
            // Rejects 12%, 12/05, 12:30 and 12_3.
            if (f == '%' || f == '/' || f == ':' || f == '_') continue;
            // A digit after a dash makes this the start of a range, a date or a phone number.
            if (f == '-' && end + 1 < n && isDigit(text[end + 1])) continue;
            // Letters straight after the number must be a currency code, so 12EUR stays while 12kg
            // and the 3 of 3rd are dropped.
            if (isAsciiAlpha(f)) {
                size_t e = end;
                while (e < n && isAsciiAlpha(text[e])) ++e;
                if (!isCurrencyCode(text.substr(end, e - end))) continue;
            }
            // A percentage written with a space, such as 12 %, is dropped as well.
            if (f == ' ' && end + 1 < n && text[end + 1] == '%') continue;
        }
        const std::string raw = text.substr(begin, end - begin);
        // Separators and the groups between them.
        std::vector<size_t> seps;
        for (size_t k = 0; k < raw.size(); ++k)
            if (!isDigit(raw[k])) seps.push_back(k);
        double value = 0;
        int decimals = 0;
        bool ok = true;
        if (!seps.empty()) {
            const size_t last = seps.back();
            const char lastSep = raw[last];
            const size_t after = raw.size() - last - 1;
            bool mixed = false;
            for (size_t s : seps)
                if (raw[s] != lastSep) mixed = true;
            // Decides whether the last separator is the decimal mark. An apostrophe never is.
            // Mixed separators make the last one decimal (1.234,56), and several of the same kind
            // are all thousands (1.234.567). A single one with other than three digits after it is
            // decimal (12,5). A single one with exactly three digits after it follows `mark`, or
            // '.' when mark is 0, so "1,234" reads as 1234 with mark 0 or '.' but as 1.234 with
            // mark ','.
            bool lastIsDecimal;
            if (lastSep == '\'') lastIsDecimal = false;
            else if (mixed) lastIsDecimal = true;
            else if (seps.size() > 1) lastIsDecimal = false;
            else if (after != 3) lastIsDecimal = true;
            else lastIsDecimal = mark ? lastSep == mark : lastSep == '.';
            const size_t groupsEnd = lastIsDecimal ? last : raw.size();
            // Thousands groups hold three digits each; the first one to three.
            size_t prev = std::string::npos;
            // Each group before the decimal part must hold three digits, except the first, which
            // may hold one to three. "12,34,567" fails on its second group.
            for (size_t s : seps) {
                if (lastIsDecimal && s == last) break;
                const size_t len = prev == std::string::npos ? s : s - prev - 1;
                if ((prev == std::string::npos && (len < 1 || len > 3)) || (prev != std::string::npos && len != 3))
                    ok = false;
                prev = s;
            }
            // The group that ends at the decimal mark or at the end must hold three digits as
            // well; "1.234.56" fails here because its last group has two.
            if (prev != std::string::npos && groupsEnd - prev - 1 != 3) ok = false;
            if (!ok) continue;
            // Keeps the digits and writes the decimal mark as '.', so "1.234,56" becomes "1234.56"
            // for strtod.
            std::string digits;
            for (size_t k = 0; k < raw.size(); ++k) {
                if (isDigit(raw[k])) digits.push_back(raw[k]);
                else if (lastIsDecimal && k == last) digits.push_back('.');
            }
            value = std::strtod(digits.c_str(), nullptr);
            decimals = lastIsDecimal ? static_cast<int>(after) : 0;
        } else {
            // Long runs of digits are numbers of something, not amounts.
            if (raw.size() > 9) continue;
            value = std::strtod(raw.c_str(), nullptr);
        }
        Amount a;
        a.value = value;
        a.begin = begin;
        a.end = end;
        a.decimals = decimals;
        a.currency = currencyNear(text, begin, end);
        // Walks back at most six bytes over spaces, letters and sign bytes to look for a minus.
        // "-$12", "- EUR 12" and "-12" all come out negative.
        size_t m = begin;
        while (m > 0 &&
               (text[m - 1] == ' ' || isCurrencySign(text, m - 1) || isAsciiAlpha(text[m - 1]) ||
                static_cast<unsigned char>(text[m - 1]) >= 0x80) &&
               begin - m < 6)
            --m;
        a.negative = m > 0 && text[m - 1] == '-';
        if (a.negative) a.value = -a.value;
        out.push_back(a);
    }
    return out;
}

// Values within half a cent of a whole number print with no decimals: 1849.998 prints as 1850 and
// 12.5 as 12.50.
std::string formatAmount(double v) {
    char buf[64];
    if (std::fabs(v - std::round(v)) < 0.005) std::snprintf(buf, sizeof buf, "%.0f", v);
    else std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// Looks up the folded word with trailing dots and commas removed, so "SEPT." and "Mai," are found.
// Any other word, including one that only begins with a month name, gives 0.
int monthNumber(const std::string& word) {
    static const std::map<std::string, int> names = {
        // English
        {"jan", 1},
        {"january", 1},
        {"feb", 2},
        {"february", 2},
        {"mar", 3},
        {"march", 3},
        {"apr", 4},
        {"april", 4},
        {"may", 5},
        {"jun", 6},
        {"june", 6},
        {"jul", 7},
        {"july", 7},
        {"aug", 8},
        {"august", 8},
        {"sep", 9},
        {"sept", 9},
        {"september", 9},
        {"oct", 10},
        {"october", 10},
        {"nov", 11},
        {"november", 11},
        {"dec", 12},
        {"december", 12},
        // German
        {"januar", 1},
        {"j\xC3\xA4n", 1},
        {"j\xC3\xA4nner", 1},
        {"februar", 2},
        {"m\xC3\xA4r", 3},
        {"m\xC3\xA4rz", 3},
        {"maerz", 3},
        {"mai", 5},
        {"juni", 6},
        {"juli", 7},
        {"okt", 10},
        {"oktober", 10},
        {"dez", 12},
        {"dezember", 12},
        // French
        {"janv", 1},
        {"janvier", 1},
        {"f\xC3\xA9v", 2},
        {"f\xC3\xA9vr", 2},
        {"f\xC3\xA9vrier", 2},
        {"fevr", 2},
        {"fevrier", 2},
        {"mars", 3},
        {"avr", 4},
        {"avril", 4},
        {"juin", 6},
        {"juil", 7},
        {"juillet", 7},
        {"ao\xC3\xBBt", 8},
        {"aout", 8},
        {"septembre", 9},
        {"octobre", 10},
        {"novembre", 11},
        {"d\xC3\xA9"
         "c",
         12},
        {"d\xC3\xA9"
         "cembre",
         12},
        {"decembre", 12},
        // Dutch
        {"januari", 1},
        {"februari", 2},
        {"maart", 3},
        {"mrt", 3},
        {"mei", 5},
        {"augustus", 8},
        // Spanish
        {"ene", 1},
        {"enero", 1},
        {"febrero", 2},
        {"marzo", 3},
        {"abr", 4},
        {"abril", 4},
        {"mayo", 5},
        {"junio", 6},
        {"julio", 7},
        {"ago", 8},
        {"agosto", 8},
        {"septiembre", 9},
        {"setiembre", 9},
        {"octubre", 10},
        {"noviembre", 11},
        {"dic", 12},
        {"diciembre", 12},
        // Malay and Indonesian
        {"mac", 3},
        {"julai", 7},
        {"ogos", 8},
        {"ogo", 8},
        {"disember", 12},
        {"dis", 12},
        {"maret", 3},
        {"agu", 8},
        {"agt", 8},
        {"agustus", 8},
        {"des", 12},
        {"desember", 12},
        {"okt", 10},
    };
    std::string w = fold(word);
    while (!w.empty() && (w.back() == '.' || w.back() == ',')) w.pop_back();
    auto it = names.find(w);
    return it == names.end() ? 0 : it->second;
}

// Zero-padded, so 5 March 2024 gives 2024-03-05.
std::string Date::iso() const {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    return buf;
}

// Runs four patterns over the whole text in turn: numbers with the year first, numbers as
// day-month-year, a day followed by a month name, and a month name followed by a day. Each hit
// becomes a Date, is refused unless valid, and is marked when it sits at one end of a period. A
// hit that overlaps a date already kept is dropped, so earlier patterns win.
std::vector<Date> findDates(const std::string& text, DayOrder order) {
    // Letters of a month name: anything that is not a space, digit or separator.
    static const std::string word = R"(([^\s\d.,/()\-:]{3,12})\.?)";
    // The first two patterns capture the separator and require the same one again through \3, so
    // 12/03-2024 is not read. Group 1 holds the character before the date, which begin then skips.
    static const std::regex patterns[] = {
        std::regex(R"((^|[^\d])(\d{4})([-./])(\d{1,2})\3(\d{1,2})(?!\d))"),
        std::regex(R"((^|[^\d.,])(\d{1,2})([-./])(\d{1,2})\3(\d{4}|\d{2})(?![\d]|[.,]\d))"),
        std::regex(R"((^|[^\d])(\d{1,2})(?:st|nd|rd|th|\.)?[ \-]?)" + word + R"([ \-,.]{0,3}(\d{4}|'?\d{2})(?![\d:]))",
                   std::regex::icase),
        std::regex(R"((^|[^\w]))" + word + R"([ ]{0,2}(\d{1,2})(?:st|nd|rd|th)?,?[ ]{1,2}(\d{4})(?!\d))",
                   std::regex::icase),
    };
    std::vector<Date> out;
    for (int k = 0; k < 4; ++k) {
        for (auto it = std::sregex_iterator(text.begin(), text.end(), patterns[k]); it != std::sregex_iterator();
             ++it) {
            const auto& m = *it;
            Date d;
            d.begin = static_cast<size_t>(m.position(0) + m.length(1));
            d.end = static_cast<size_t>(m.position(0) + m.length(0));
            if (k == 0) {
                d.year = std::stoi(m[2]);
                d.month = std::stoi(m[4]);
                d.day = std::stoi(m[5]);
            } else if (k == 1) {
                const int a = std::stoi(m[2]), b = std::stoi(m[4]);
                d.year = fullYear(std::stoi(m[5]));
                d.numeric = true;
                const bool dotted = m[3] == ".";
                // A first number over 12 can only be the day. A dotted date is read day first when
                // the second number fits a month. A second number over 12 makes the date month
                // first, and otherwise the caller's order decides. 13/04/2023 and 04/13/2023 both
                // give 13 April; 03/04/2023 gives 3 April with DayFirst or 4 March with MonthFirst
                // and is marked ambiguous, while 05/05/2023 is not.
                if (a > 12 || (dotted && b <= 12)) {
                    d.day = a;
                    d.month = b;
                } else if (b > 12) {
                    d.day = b;
                    d.month = a;
                } else {
                    d.ambiguous = a != b;
                    d.day = order == DayOrder::DayFirst ? a : b;
                    d.month = order == DayOrder::DayFirst ? b : a;
                }
            } else if (k == 2) {
                d.day = std::stoi(m[2]);
                d.month = monthNumber(m[3]);
                std::string y = m[4];
                // A leading apostrophe, as in '23, is dropped before the year is widened to 2023.
                if (!y.empty() && y[0] == '\'') y.erase(0, 1);
                d.year = fullYear(std::stoi(y));
            } else {
                d.month = monthNumber(m[2]);
                d.day = std::stoi(m[3]);
                d.year = std::stoi(m[4]);
            }
            // A month word that monthNumber does not know gives month 0 and is dropped here.
            if (!valid(d.year, d.month, d.day)) continue;
            // One end of a period: "01.06.2023 - 30.06.2023", "Sep 13, 2022 to Sep 13, 2023".
            static const std::regex after(
                R"(^\s*(?:-|\xE2\x80\x93|\xE2\x80\x94|to\b|bis\b|au\b|tot\b|al\b|hingga\b|sampai\b|through\b|until\b)\s*\S)",
                std::regex::icase);
            // head holds up to 8 bytes before the date and tail up to 12 after it. The date is one
            // end of a period when a dash or a joining word followed by more text comes after it,
            // or when a dash, "to" or "bis" ends the bytes before it.
            const std::string head = text.substr(d.begin >= 8 ? d.begin - 8 : 0, std::min<size_t>(d.begin, 8));
            const std::string tail = text.substr(d.end, 12);
            std::smatch sm;
            if (std::regex_search(tail, sm, after)) d.inRange = true;
            for (const char* dash : {"- ", "\xE2\x80\x93 ", "\xE2\x80\x94 ", "-", "to ", "bis "}) {
                const std::string s(dash);
                if (head.size() >= s.size() && head.compare(head.size() - s.size(), s.size(), s) == 0) {
                    // "to" must be a word of its own.
                    const size_t at = head.size() - s.size();
                    // A word connector with a letter just before it is the end of a longer word,
                    // as in "auto " before a date. A dash with a digit just before it belongs to a
                    // number.
                    if (isAsciiAlpha(s[0]) && at > 0 && isAsciiAlpha(head[at - 1])) continue;
                    if (s[0] == '-' && at > 0 && isDigit(head[at - 1])) continue;
                    d.inRange = true;
                }
            }
            // A date already read by an earlier pattern at the same place counts once.
            bool seen = false;
            for (const auto& o : out)
                if (d.begin < o.end && o.begin < d.end) seen = true;
            if (!seen) out.push_back(d);
        }
    }
    // The patterns ran one after another, so the list is put back into text order.
    std::sort(out.begin(), out.end(), [](const Date& a, const Date& b) { return a.begin < b.begin; });
    return out;
}

// Scores two sides. Each numeric date that fits only day first or only month first adds 10 to that
// side, and each dotted date adds 3 to day first. settled comes from these scores alone: it is
// true when one side has reached 10 and the two differ, so four dotted dates alone score 12 and
// settle the order. Each hint word or sign found then adds 1 to its side, which can change order
// but not settled, and a tie gives DayFirst.
OrderEvidence dayOrder(const std::string& text) {
    OrderEvidence ev;
    int dayFirst = 0, monthFirst = 0;
    // The same numeric form as findDates' second pattern, without its guard against a following .5
    // or ,5.
    static const std::regex numeric(R"((^|[^\d.,])(\d{1,2})([-./])(\d{1,2})\3(\d{4}|\d{2})(?!\d))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), numeric); it != std::sregex_iterator(); ++it) {
        const int a = std::stoi((*it)[2]), b = std::stoi((*it)[4]);
        if (a > 12 && a <= 31 && b <= 12) dayFirst += 10;
        if (b > 12 && b <= 31 && a <= 12) monthFirst += 10;
        if ((*it)[3] == ".") dayFirst += 3;
    }
    if (dayFirst >= 10 || monthFirst >= 10) ev.settled = dayFirst != monthFirst;
    const std::string f = fold(text);
    // The language and money of the page: most of the world writes the day first.
    static const std::vector<std::string> dayFirstWords = {
        "rechnung", "datum",  "betrag", "mwst",    "ust",     "facture", "montant",      "tva",
        "factuur",  "bedrag", "btw",    "factura", "importe", "fecha",   "jumlah",       "tarikh",
        "tanggal",  "harga",  "gst",    "vat",     "rm",      "myr",     "eur",          "gbp",
        "sgd",      "aud",    "inr",    "idr",     "rp",      "chf",     "\xE2\x82\xAC", "\xC2\xA3",
    };
    // Searched with hasWord on the folded text, so "$" counts wherever it stands while "zip"
    // counts only as a word of its own: "$ 12, ZIP" scores 2 for month first.
    static const std::vector<std::string> monthFirstWords = {"usd", "$", "zip", "sales tax"};
    for (const auto& w : dayFirstWords)
        if (hasWord(f, w)) dayFirst += 1;
    for (const auto& w : monthFirstWords)
        if (hasWord(f, w)) monthFirst += 1;
    ev.order = monthFirst > dayFirst ? DayOrder::MonthFirst : DayOrder::DayFirst;
    return ev;
}

} // namespace values
