#pragma once

#include <optional>
#include <string>
#include <vector>

// Reading amounts and dates as people print them, in the languages our users' paper comes in.
namespace values {

// Lower case for ASCII and the accented Latin letters (UTF-8); other bytes are kept.
std::string fold(const std::string& text);

// True when `word` occurs in `textFolded` with no letter or digit on either side.
bool hasWord(const std::string& textFolded, const std::string& word);
size_t findWord(const std::string& textFolded, const std::string& word, size_t from = 0);

struct Amount {
    double value = 0;
    size_t begin = 0, end = 0; // bytes of the number in the text
    int decimals = 0;          // digits after the decimal mark
    bool currency = false;     // a currency sign or code stands beside it
    bool negative = false;
};

// The decimal mark a document writes: '.' (1,234.56), ',' (1.234,56) or 0 when it cannot tell.
char decimalMark(const std::string& text);

// Every amount in `text`. Skips what is part of a word or code (INV0042, DE1234), a time,
// a date, a percentage or a phone-like run of digit groups. `mark` settles "1.234" / "1,234".
std::vector<Amount> findAmounts(const std::string& text, char mark);

// "83.2" -> "83.20", "1850" -> "1850", as the archive stores amounts.
std::string formatAmount(double value);

struct Date {
    int year = 0, month = 0, day = 0;
    size_t begin = 0, end = 0;
    bool numeric = false;   // written with numbers only (03/04/2023)
    bool ambiguous = false; // numeric, day and month both <= 12 and different
    bool inRange = false;   // one end of "from - to"
    bool mended = false;    // read from a scan with a separator it lost
    std::string iso() const;
};

enum class DayOrder { DayFirst, MonthFirst };

// Every date in `text`; numeric dates whose order is open are read in `order`.
std::vector<Date> findDates(const std::string& text, DayOrder order);

// How this document writes numeric dates, from what it says: a date that only fits one way,
// dotted dates, the language of its words and its currency. `settled` is true when a date on
// the page only fits one way.
struct OrderEvidence {
    DayOrder order = DayOrder::DayFirst;
    bool settled = false;
};
OrderEvidence dayOrder(const std::string& text);

// The month of a written month name or abbreviation in English, German, French, Dutch, Spanish,
// Malay or Indonesian ("Mär", "août", "Ogos"), or 0.
int monthNumber(const std::string& word);

} // namespace values
