#include "pipeline/field_finders.h"

#include "pipeline/value_rules.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <set>

namespace fields {

using layout::Document;
using layout::Line;
using layout::Segment;
using values::fold;

namespace {

struct Label {
    std::string text; // folded
    int priority;
};

// A label found in a segment.
struct LabelHit {
    size_t line, seg;
    size_t begin, end; // in the folded segment text
    int priority;
};

// Where a labelled value may stand.
enum class Where { Same, Right, Below };

struct Spot {
    size_t line, seg;
    size_t from; // first byte of the segment text that may hold the value
    Where where;
};

bool isLetter(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalpha(u) || u >= 0x80;
}

size_t letterCount(const std::string& s) { return static_cast<size_t>(std::count_if(s.begin(), s.end(), isLetter)); }

std::string trimmed(const std::string& s, const char* chars = " \t\r\n:;,-|\xE2\x80\xA2") {
    const size_t a = s.find_first_not_of(chars);
    if (a == std::string::npos) return "";
    const size_t b = s.find_last_not_of(chars);
    return s.substr(a, b - a + 1);
}

// Letters and digits only, folded: the form two spellings of one name share.
std::string key(const std::string& s) {
    std::string out;
    for (char c : fold(s))
        if (std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80) out.push_back(c);
    return out;
}

// Labels sorted longest first, so "invoice date" wins over "date".
std::vector<Label> sorted(std::vector<Label> labels) {
    std::stable_sort(labels.begin(), labels.end(),
                     [](const Label& a, const Label& b) { return a.text.size() > b.text.size(); });
    return labels;
}

// A scan misreads a letter of a label now and then ("Tatal", "TOTAI", "Tota!"). Words one letter
// off a word that labels amounts are read as that word; only letters are replaced, so positions
// in the text stay as they are.
const std::vector<std::string>& amountWords() {
    static const std::vector<std::string> words = {"total",   "subtotal", "rounding",  "amount",
                                                   "payable", "change",   "inclusive", "exclusive",
                                                   "invoice", "receipt",  "jumlah",    "balance"};
    return words;
}

std::string mendMisread(std::string f, const std::vector<std::string>& vocabulary = amountWords()) {
    auto wordByte = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '!' || c == '|' ||
               static_cast<unsigned char>(c) >= 0x80;
    };
    for (size_t i = 0; i < f.size();) {
        if (!wordByte(f[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < f.size() && wordByte(f[j])) ++j;
        const size_t len = j - i;
        if (len >= 5) {
            for (const auto& v : vocabulary) {
                if (v.size() != len) continue;
                int diff = 0;
                for (size_t k = 0; k < len && diff < 2; ++k) diff += f[i + k] != v[k];
                // The first letter must agree unless the rest is exact: "lotal" is a misread, "metal" is not.
                if (diff == 1 && (f[i] == v[0] || f.compare(i + 1, len - 1, v, 1, len - 1) == 0)) {
                    f.replace(i, len, v);
                    break;
                }
            }
        }
        i = j;
    }
    return f;
}

// The first label of `labels` in each segment (one a segment: the longest that matches).
std::vector<LabelHit> findLabels(const Document& doc, const std::vector<Label>& labels) {
    std::vector<LabelHit> hits;
    for (size_t li = 0; li < doc.lines.size(); ++li) {
        const auto& line = doc.lines[li];
        for (size_t si = 0; si < line.segments.size(); ++si) {
            const std::string f = doc.ocr ? mendMisread(fold(line.segments[si].text)) : fold(line.segments[si].text);
            for (const auto& label : labels) {
                const size_t pos = values::findWord(f, label.text);
                if (pos == std::string::npos) continue;
                hits.push_back({li, si, pos, pos + label.text.size(), label.priority});
                break;
            }
        }
    }
    return hits;
}

bool overlapsX(const Segment& a, const Segment& b, double slack) { return a.x0 - slack < b.x1 && b.x0 - slack < a.x1; }

// The places a label's value may stand, nearest first: after it in its segment, the next
// segments to its right, then the segments just below it.
std::vector<Spot> spotsFor(const Document& doc, const LabelHit& hit) {
    std::vector<Spot> out;
    const auto& line = doc.lines[hit.line];
    out.push_back({hit.line, hit.seg, hit.end, Where::Same});
    for (size_t si = hit.seg + 1; si < line.segments.size(); ++si) out.push_back({hit.line, si, 0, Where::Right});
    const auto& labelSeg = line.segments[hit.seg];
    const double lineHeight = std::max(1.0, line.y1 - line.y0);
    const bool labelEndsLine = hit.seg + 1 == line.segments.size();
    for (size_t li = hit.line + 1; li < doc.lines.size() && li <= hit.line + 2; ++li) {
        const auto& below = doc.lines[li];
        if (below.page != line.page || below.y0 - line.y1 > 2.5 * lineHeight) break;
        for (size_t si = 0; si < below.segments.size(); ++si)
            if (overlapsX(labelSeg, below.segments[si], lineHeight)) out.push_back({li, si, 0, Where::Below});
        // A value wrapped onto a line of its own, at the right edge under a label that ends its line.
        if (labelEndsLine && li == hit.line + 1 && letterCount(below.text) == 0 && !below.segments.empty() &&
            !overlapsX(labelSeg, below.segments.back(), lineHeight))
            out.push_back({li, below.segments.size() - 1, 0, Where::Below});
    }
    return out;
}

Found foundAt(const Document& doc, size_t li, size_t si, size_t begin, size_t end, std::string value, int conf) {
    Found f;
    f.value = std::move(value);
    f.confidence = conf;
    f.page = doc.lines[li].page;
    f.boxes = layout::boxesOf(doc.lines[li].segments[si], begin, end);
    return f;
}

bool containsAny(const std::string& folded, const std::vector<std::string>& words) {
    for (const auto& w : words)
        if (values::hasWord(folded, w)) return true;
    return false;
}

std::string allText(const Document& doc) {
    std::string text;
    for (const auto& l : doc.lines) text += l.text + "\n";
    return text;
}

// ---------------------------------------------------------------- total

const std::vector<Label>& totalLabels() {
    static const auto labels = sorted({
        // What is paid or due, said outright.
        {"grand total", 100},
        {"rounded total", 100},
        {"total rounded", 100},
        {"total after rounding", 100},
        {"rounded amount", 100},
        {"amount due", 100},
        {"balance due", 100},
        {"total due", 100},
        {"amount payable", 100},
        {"total payable", 100},
        {"total to pay", 100},
        {"amount to pay", 100},
        {"invoice total", 100},
        {"total paid", 100},
        {"amount paid", 100},
        {"total amount due", 100},
        {"nett total", 100},
        {"total nett", 100},
        {"amt due", 100},
        {"amt payable", 100},
        {"total after adj", 100},
        {"after adjustment", 100},
        {"after rounding", 100},
        {"amt rounded", 100},
        {"total rounded", 100},
        {"gesamtbetrag", 100},
        {"rechnungsbetrag", 100},
        {"endbetrag", 100},
        {"zahlbetrag", 100},
        {"zu zahlen", 100},
        {"summe brutto", 100},
        {"bruttobetrag", 100},
        {"gesamtsumme", 100},
        {"rechnungssumme", 100},
        {"total ttc", 100},
        {"montant ttc", 100},
        {"net \xC3\xA0 payer", 100},
        {"net a payer", 100},
        {"montant total", 100},
        {"montant d\xC3\xBB", 100},
        {"total \xC3\xA0 payer", 100},
        {"totaal", 100},
        {"te betalen", 100},
        {"totaalbedrag", 100},
        {"importe total", 100},
        {"total a pagar", 100},
        {"total factura", 100},
        {"jumlah keseluruhan", 100},
        {"jumlah bayaran", 100},
        {"jumlah besar", 100},
        {"jumlah perlu dibayar", 100},
        {"total keseluruhan", 100},
        {"total bayar", 100},
        {"total belanja", 100},
        {"grand jumlah", 100},
        // Totals with a word that says which.
        {"total amount", 90},
        {"total sales", 90},
        {"total incl", 90},
        {"total inc", 90},
        {"total inkl", 90},
        {"total in", 90},
        {"total charges", 90},
        {"total price", 90},
        {"total cost", 90},
        {"total bill", 90},
        {"bill total", 90},
        {"order total", 90},
        {"total at checkout", 90},
        {"checkout total", 90},
        {"gross amount", 90},
        {"gross total", 90},
        {"total amt", 90},
        {"total rm", 90},
        {"summe", 90},
        {"gesamt", 90},
        {"brutto", 90},
        {"jumlah", 90},
        {"total harga", 90},
        // Plain words.
        {"total", 80},
        {"betrag", 80},
        {"bedrag", 80},
        {"montant", 80},
        {"importe", 80},
        {"amount", 70},
        {"monthly rent", 85},
        {"rent amount", 85},
        {"rent", 80},
    });
    return labels;
}

// Words that make a "total" something else: a count, a part, a tax, what was handed over.
const std::vector<std::string>& notTheTotal() {
    static const std::vector<std::string> words = {
        "sub",          "subtotal", "sub-total", "qty",        "quantity",  "items",     "item",          "pcs",
        "units",        "tax",      "gst",       "vat",        "mwst",      "ust",       "tva",           "btw",
        "iva",          "ppn",      "sst",       "excl",       "excluding", "exclusive", "exkl",          "zzgl",
        "netto",        "net",      "ht",        "before",     "discount",  "discounts", "savings",       "saving",
        "saved",        "rabatt",   "remise",    "korting",    "descuento", "diskaun",   "zwischensumme", "change",
        "kembali",      "baki",     "tendered",  "adjustment", "adj",       "weight",    "points",        "point",
        "rounding",     "deposit",  "tip",       "tips",       "credit",    "refund",    "previous",      "outstanding",
        "ausstehender", "now due",
    };
    return words;
}

const std::vector<std::string>& includesTax() {
    static const std::vector<std::string> words = {"incl", "inclusive", "including", "includes", "included", "inkl",
                                                   "ttc",  "brutto",    "gross",     "termasuk", "inc"};
    return words;
}

struct TotalCandidate {
    values::Amount amount;
    int priority;
    Where where;
    size_t line, seg;
};

bool moneyShaped(const values::Amount& a) { return a.decimals == 2 || a.currency; }

// Amounts of a segment that count as a value (not a count or a percentage).
std::vector<values::Amount> amountsIn(const std::string& text, char mark, size_t from) {
    std::vector<values::Amount> out;
    for (const auto& a : values::findAmounts(text, mark))
        if (a.begin >= from && (a.decimals == 2 || a.currency || a.decimals == 0)) out.push_back(a);
    return out;
}

const std::vector<Label>& partLabels() {
    static const auto labels = sorted({{"subtotal", 1},
                                       {"sub total", 1},
                                       {"sub-total", 1},
                                       {"net amount", 1},
                                       {"zwischensumme", 1},
                                       {"gesamtnetto", 1},
                                       {"nettobetrag", 1},
                                       {"total ht", 1},
                                       {"total excl", 1},
                                       {"subtotaal", 1}});
    return labels;
}

const std::vector<Label>& taxLabels() {
    static const auto labels = sorted({{"tax", 1},
                                       {"vat", 1},
                                       {"gst", 1},
                                       {"mwst", 1},
                                       {"ust", 1},
                                       {"tva", 1},
                                       {"btw", 1},
                                       {"iva", 1},
                                       {"sales tax", 1},
                                       {"total gst", 1},
                                       {"ppn", 1},
                                       {"sst", 1}});
    return labels;
}

// The first money amount beside or right of each of these labels.
std::vector<double> labelledAmounts(const Document& doc, const std::vector<Label>& labels, char mark) {
    std::vector<double> out;
    for (const auto& hit : findLabels(doc, labels)) {
        for (const auto& spot : spotsFor(doc, hit)) {
            if (spot.where == Where::Below) break;
            const auto amounts = amountsIn(doc.lines[spot.line].segments[spot.seg].text, mark, spot.from);
            // Skip a rate ("19 %") written before the amount.
            for (const auto& a : amounts)
                if (moneyShaped(a)) {
                    out.push_back(a.value);
                    break;
                }
            if (!amounts.empty()) break;
        }
    }
    return out;
}

const std::vector<Label>& tenderLabels() {
    static const auto labels = sorted({{"cash", 1},
                                       {"tendered", 1},
                                       {"cash tendered", 1},
                                       {"payment", 1},
                                       {"tunai", 1},
                                       {"bar", 1},
                                       {"bargeld", 1},
                                       {"esp\xC3\xA8"
                                        "ces",
                                        1},
                                       {"efectivo", 1},
                                       {"contant", 1}});
    return labels;
}

const std::vector<Label>& changeLabels() {
    static const auto labels = sorted({{"change", 1},
                                       {"change due", 1},
                                       {"kembali", 1},
                                       {"baki", 1},
                                       {"r\xC3\xBC"
                                        "ckgeld",
                                        1},
                                       {"rendu", 1},
                                       {"cambio", 1},
                                       {"wisselgeld", 1}});
    return labels;
}

// Cents a scan read apart from their amount ("6 00", "86. 00") join it again; the text keeps
// its length, so positions in it stay as they are.
std::string mendSpacedCents(std::string text) {
    static const std::regex spaced(R"((\d)([.,]?) (\d{2})\s*$)");
    std::smatch m;
    if (!std::regex_search(text, m, spaced)) return text;
    const auto at = static_cast<size_t>(m.position(0));
    const std::string digitsBefore = m[1].str(), cents = m[3].str();
    const std::string mended = digitsBefore + (m[2].length() ? m[2].str() : std::string(".")) + cents;
    text.replace(at, mended.size() + (m[2].length() ? 1 : 0), mended + (m[2].length() ? " " : ""));
    return text;
}

struct Rounding {
    size_t line;
    double value; // signed
};

// "Rounding adj. -0.01" lines and their amounts, in page order. Till receipts print cents
// without the point often enough when read from a scan ("-001"): three digits from a zero are
// read as cents.
std::vector<Rounding> roundingLines(const Document& doc, char mark) {
    static const auto labels = sorted({{"rounding", 1},
                                       {"round off", 1},
                                       {"rounding adj", 1},
                                       {"round adj", 1},
                                       {"adjustment", 1},
                                       {"pembundaran", 1},
                                       {"penggenapan", 1},
                                       {"rundung", 1},
                                       {"arrondi", 1},
                                       {"afronding", 1},
                                       {"redondeo", 1}});
    std::vector<Rounding> out;
    for (const auto& hit : findLabels(doc, labels)) {
        for (const auto& spot : spotsFor(doc, hit)) {
            if (spot.where == Where::Below) break;
            const std::string& text = doc.lines[spot.line].segments[spot.seg].text;
            const auto amounts = values::findAmounts(text, mark);
            auto a = std::find_if(amounts.begin(), amounts.end(),
                                  [&](const values::Amount& x) { return x.begin >= spot.from; });
            if (a == amounts.end()) continue;
            double v = a->value;
            if (a->decimals == 0 && a->end - a->begin == 3 && text[a->begin] == '0') v /= 100;
            if (std::fabs(v) < 0.5) out.push_back({hit.line, v}); // signed already
            break;
        }
    }
    std::sort(out.begin(), out.end(), [](const Rounding& a, const Rounding& b) { return a.line < b.line; });
    return out;
}

} // namespace

std::optional<Found> total(const Document& doc) {
    const std::string text = allText(doc);
    const char mark = values::decimalMark(text);
    // What was handed over less the change is what was paid.
    std::vector<double> paidLessChange;
    const auto changes = labelledAmounts(doc, changeLabels(), mark);
    for (double p : labelledAmounts(doc, tenderLabels(), mark))
        for (double c : changes)
            if (c > 0 && p > c) paidLessChange.push_back(p - c);
    auto paidFor = [&](double value) {
        return std::any_of(paidLessChange.begin(), paidLessChange.end(),
                           [&](double v) { return std::fabs(v - value) < 0.005; });
    };
    std::vector<TotalCandidate> cands, doubtful;
    for (const auto& hit : findLabels(doc, totalLabels())) {
        const auto& seg = doc.lines[hit.line].segments[hit.seg];
        const std::string f = fold(seg.text);
        for (const auto& spot : spotsFor(doc, hit)) {
            const auto& s = doc.lines[spot.line].segments[spot.seg];
            const std::string sf = fold(s.text);
            // A segment to the right or below that has a label of its own answers to that label.
            if (spot.where != Where::Same && letterCount(s.text) > 4) {
                bool ownLabel = false;
                for (const auto& l : totalLabels())
                    if (values::hasWord(sf, l.text)) ownLabel = true;
                if (ownLabel || spot.where == Where::Below) continue;
            }
            const auto amounts = amountsIn(doc.ocr ? mendSpacedCents(s.text) : s.text, mark, spot.from);
            if (amounts.empty()) continue;
            const auto& a = amounts.front();
            // The words between the label and its amount, and the label itself, say what it is.
            const std::string context =
                spot.where == Where::Same ? f.substr(0, a.begin) : f.substr(0, f.size()) + " " + sf.substr(0, a.begin);
            // "Total after adj.", "Total rounded": the amount paid, whatever else the line says.
            const std::string labelText = f.substr(hit.begin, hit.end - hit.begin);
            const bool final = containsAny(labelText, {"after", "rounded"});
            const bool excluded = !final && containsAny(context, notTheTotal()) &&
                                  !(containsAny(context, includesTax()) && !containsAny(context, {"sub", "subtotal"}));
            if (excluded) {
                if (moneyShaped(a)) doubtful.push_back({a, hit.priority, spot.where, spot.line, spot.seg});
                break;
            }
            if (a.decimals == 0 && !a.currency && spot.where != Where::Same) break;
            // Where change is given back, "amount paid" is what was handed over, not the total.
            const int priority = containsAny(labelText, {"paid"}) && !changes.empty() ? 60 : hit.priority;
            cands.push_back({a, priority, spot.where, spot.line, spot.seg});
            break;
        }
    }
    // Nothing labelled as the total, but a total the line calls something else ("excl." misread)
    // is exactly what was handed over less the change.
    if (cands.empty())
        for (const auto& d : doubtful)
            if (paidFor(d.amount.value))
                return foundAt(doc, d.line, d.seg, d.amount.begin, d.amount.end, values::formatAmount(d.amount.value),
                               60);
    if (cands.empty()) {
        // Nothing labelled: the largest amount with a currency beside it, as a guess.
        std::optional<Found> best;
        double bestValue = 0;
        for (size_t li = 0; li < doc.lines.size(); ++li)
            for (size_t si = 0; si < doc.lines[li].segments.size(); ++si)
                for (const auto& a : amountsIn(doc.lines[li].segments[si].text, mark, 0))
                    if (a.currency && a.decimals == 2 && a.value > bestValue) {
                        bestValue = a.value;
                        best = foundAt(doc, li, si, a.begin, a.end, values::formatAmount(a.value), 40);
                    }
        return best;
    }
    // Cash rounding: the line after a "Rounding" line holds the amount paid, however its label reads.
    const auto roundings = roundingLines(doc, mark);
    for (auto& c : cands)
        for (const auto& r : roundings)
            if (r.line < c.line && c.line <= r.line + 2) c.priority = std::max(c.priority, 100);
    // Paid invoices print "amount due 0.00" beside the total: a zero loses to any other amount.
    const bool someNonZero = std::any_of(cands.begin(), cands.end(),
                                         [](const TotalCandidate& c) { return std::fabs(c.amount.value) >= 0.005; });
    // Evidence that an amount is the total: another label gives the same amount, or the
    // subtotal and the tax printed beside it add up to it.
    const auto parts = labelledAmounts(doc, partLabels(), mark);
    const auto taxes = labelledAmounts(doc, taxLabels(), mark);
    auto agreeing = [&](const TotalCandidate& c) {
        int n = 0;
        for (const auto& o : cands)
            if (&o != &c && std::fabs(o.amount.value - c.amount.value) < 0.005 && o.line != c.line) ++n;
        return n;
    };
    auto addsUp = [&](double value) {
        for (double p : parts)
            for (double t : taxes)
                if (std::fabs(p + t - value) < 0.011 && p > 0) return true;
        for (double p : parts)
            if (taxes.empty() && std::fabs(p - value) < 0.005) return true;
        return false;
    };
    // The same amount printed on another line (the single item, the tax summary).
    auto printedElsewhere = [&](const TotalCandidate& c) {
        for (size_t li = 0; li < doc.lines.size(); ++li) {
            if (li == c.line) continue;
            for (const auto& seg : doc.lines[li].segments)
                for (const auto& a : amountsIn(seg.text, mark, 0))
                    if (moneyShaped(a) && std::fabs(a.value - c.amount.value) < 0.005) return true;
        }
        return false;
    };
    auto rank = [&](const TotalCandidate& c) {
        int r = c.priority * 10;
        if (c.where == Where::Below) r -= 150;
        if (!moneyShaped(c.amount)) r -= 50;
        if (someNonZero && std::fabs(c.amount.value) < 0.005) r -= 2000;
        if (c.amount.negative) r -= 1000;
        // A scan's digits are misread: an amount the page confirms beats one read once.
        if (doc.ocr && (agreeing(c) > 0 || addsUp(c.amount.value) || paidFor(c.amount.value))) r += 150;
        else if (doc.ocr && printedElsewhere(c)) r += 120;
        return r;
    };
    const TotalCandidate* best = nullptr;
    for (const auto& c : cands) {
        if (!best || rank(c) > rank(*best) || (rank(c) == rank(*best) && c.amount.value > best->amount.value + 0.005))
            best = &c;
    }
    const int agree = agreeing(*best) + (paidFor(best->amount.value) ? 1 : 0);
    bool sums = addsUp(best->amount.value);
    // A rounding changes what was paid: the amount before it plus the rounding is printed after it.
    std::optional<TotalCandidate> rounded;
    bool roundingUnresolved = false;
    auto moneyOn = [&](size_t li, auto&& visit) {
        for (size_t si = 0; si < doc.lines[li].segments.size(); ++si)
            for (const auto& a : amountsIn(doc.lines[li].segments[si].text, mark, 0))
                if (moneyShaped(a)) visit(a, si);
    };
    for (const auto& r : roundings) {
        if (std::fabs(r.value) < 0.005) continue;
        for (size_t li = r.line + 1; li < doc.lines.size() && li <= r.line + 2 && !rounded; ++li)
            moneyOn(li, [&](const values::Amount& paid, size_t si) {
                if (rounded || paid.value <= 0) return;
                for (size_t lj = r.line >= 4 ? r.line - 4 : 0; lj < r.line && !rounded; ++lj)
                    moneyOn(lj, [&](const values::Amount& before, size_t) {
                        if (!rounded && std::fabs(before.value + r.value - paid.value) < 0.005)
                            rounded = TotalCandidate{paid, 100, Where::Same, li, si};
                    });
            });
        if (rounded) break;
        if (r.line > best->line && r.line <= best->line + 3) roundingUnresolved = true;
    }
    if (rounded) {
        best = &*rounded;
        sums = true; // the amount before and the rounding add up to it
    }
    int conf = best->priority >= 100 ? 86 : best->priority >= 90 ? 82 : 78;
    if (best->where == Where::Below) conf -= 10;
    if (!moneyShaped(best->amount)) conf -= 10;
    if (agree > 0) conf += 6;
    if (sums) conf += 6;
    // A scan's digits are misread often enough that one reading alone is not enough to file.
    if (doc.ocr && agree == 0 && !sums) conf = std::min(conf, 70);
    // A rounding whose result is not on the page: what was paid is not known for sure.
    if (roundingUnresolved) conf = std::min(conf, 70);
    return foundAt(doc, best->line, best->seg, best->amount.begin, best->amount.end,
                   values::formatAmount(std::fabs(best->amount.value)), std::min(conf, 96));
}

// ---------------------------------------------------------------- date

namespace {

const std::vector<Label>& dateLabels() {
    static const auto labels = sorted({
        {"invoice date", 100},
        {"date of issue", 100},
        {"issue date", 100},
        {"date issued", 100},
        {"issued on", 100},
        {"issued", 95},
        {"date of invoice", 100},
        {"invoice dated", 100},
        {"receipt date", 100},
        {"document date", 100},
        {"bill date", 100},
        {"billing date", 100},
        {"transaction date", 100},
        {"tax point", 100},
        {"rechnungsdatum", 100},
        {"belegdatum", 100},
        {"ausstellungsdatum", 100},
        {"ausgestellt am", 100},
        {"date de facture", 100},
        {"date de facturation", 100},
        {"date d'\xC3\xA9mission", 100},
        {"factuurdatum", 100},
        {"fecha de emisi\xC3\xB3n", 100},
        {"fecha de emision", 100},
        {"fecha de factura", 100},
        {"tarikh invois", 100},
        {"tanggal faktur", 100},
        {"tanggal transaksi", 100},
        {"tarikh resit", 100},
        {"date", 90},
        {"datum", 90},
        {"fecha", 90},
        {"tanggal", 90},
        {"tarikh", 90},
        {"dated", 90},
        {"payment date", 80},
        {"date paid", 80},
        {"paid on", 80},
        {"order date", 75},
        {"purchase date", 75},
        {"date of sale", 75},
        {"sale date", 75},
        {"date of purchase", 75},
        {"zahlungsdatum", 80},
        {"bestelldatum", 75},
    });
    return labels;
}

// Dates that are not the document's own: when it is due, delivered, valid, or a period.
const std::vector<std::string>& notTheDate() {
    static const std::vector<std::string> words = {
        "due",
        "f\xC3\xA4llig",
        "faellig",
        "zahlbar",
        "payable",
        "pay by",
        "\xC3\xA9"
        "ch\xC3\xA9"
        "ance",
        "echeance",
        "vervaldatum",
        "vervaldag",
        "vencimiento",
        "delivery",
        "lieferdatum",
        "leistungsdatum",
        "liefertermin",
        "livraison",
        "levering",
        "entrega",
        "shipping",
        "ship",
        "shipped",
        "period",
        "zeitraum",
        "p\xC3\xA9riode",
        "periode",
        "until",
        "expiry",
        "expires",
        "expiration",
        "valid",
        "g\xC3\xBCltig",
        "activation",
        "start",
        "end",
        "next",
        "renewal",
        "birth",
        "geburtsdatum",
        "since",
        "abrechnungszeitraum",
        "service period",
        "billing period",
        "tempoh",
        "luput",
        "jatuh tempo",
    };
    return words;
}

// The dates of a segment. A scan loses the separators of a date now and then ("2512/2018",
// "27032018"); on OCR pages a run of digits that only makes sense as a day, a month and a
// year is read as one, the day first as tills print it.
std::vector<values::Date> datesIn(const Document& doc, const std::string& text, values::DayOrder order) {
    auto dates = values::findDates(text, order);
    if (!doc.ocr) return dates;
    static const std::regex lost(R"((^|[^\d/.\-])(\d{2})(\d{2})(/?)((?:19|20)\d{2})(?![\d/.\-]))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), lost); it != std::sregex_iterator(); ++it) {
        const auto& m = *it;
        const int day = std::stoi(m[2]), month = std::stoi(m[3]), year = std::stoi(m[5]);
        if (day < 1 || day > 31 || month < 1 || month > 12) continue;
        const std::string mended = m[2].str() + "/" + m[3].str() + "/" + m[5].str();
        auto found = values::findDates(mended, values::DayOrder::DayFirst);
        if (found.size() != 1 || found[0].year != year) continue;
        values::Date d = found[0];
        d.begin = static_cast<size_t>(m.position(0) + m.length(1));
        d.end = static_cast<size_t>(m.position(0) + m.length(0));
        d.ambiguous = false;
        d.numeric = true;
        d.mended = true;
        bool seen = false;
        for (const auto& o : dates)
            if (d.begin < o.end && o.begin < d.end) seen = true;
        if (!seen) dates.push_back(d);
    }
    return dates;
}

struct DateCandidate {
    values::Date date;
    int priority;
    Where where;
    size_t line, seg;
};

} // namespace

std::optional<Found> date(const Document& doc) {
    const std::string text = allText(doc);
    const auto order = values::dayOrder(text);
    std::vector<DateCandidate> cands;
    for (const auto& hit : findLabels(doc, dateLabels())) {
        const std::string f = fold(doc.lines[hit.line].segments[hit.seg].text);
        if (containsAny(f.substr(0, hit.end), notTheDate())) continue;
        for (const auto& spot : spotsFor(doc, hit)) {
            const auto& s = doc.lines[spot.line].segments[spot.seg];
            const std::string sf = fold(s.text);
            if (spot.where != Where::Same && letterCount(s.text) > 3 && containsAny(sf, notTheDate())) continue;
            bool taken = false;
            for (const auto& d : datesIn(doc, s.text, order.order)) {
                if (d.begin < spot.from || d.inRange) continue;
                cands.push_back({d, hit.priority, spot.where, spot.line, spot.seg});
                taken = true;
                break;
            }
            if (taken) break;
        }
    }
    const DateCandidate* best = nullptr;
    auto rank = [](const DateCandidate& c) { return c.priority * 10 - (c.where == Where::Below ? 60 : 0); };
    for (const auto& c : cands)
        if (!best || rank(c) > rank(*best)) best = &c;
    int conf = 0;
    DateCandidate fallback{};
    if (best) {
        conf = best->priority >= 100 ? 90 : best->priority >= 90 ? 86 : 78;
        if (best->where == Where::Below) conf -= 6;
    } else {
        // No label: a date that stands by itself near the top of the first page, not a period, a due
        // date, or the date and time a browser or a till printed in the page's margin.
        static const std::regex timeAfter(R"(^[ ,]*\d{1,2}:\d{2})");
        int bestScore = -100;
        for (size_t li = 0; li < doc.lines.size(); ++li) {
            const auto& line = doc.lines[li];
            const bool pageEdge = (li == 0 || doc.lines[li - 1].page != line.page) ||
                                  (li + 1 == doc.lines.size() || doc.lines[li + 1].page != line.page);
            for (size_t si = 0; si < line.segments.size(); ++si) {
                const auto& text = line.segments[si].text;
                // The label may stand in the segment before ("Card Expiry:   30/09/18").
                const std::string labelBefore = si > 0 ? fold(line.segments[si - 1].text) + " " : std::string();
                if (containsAny(labelBefore + fold(text), notTheDate())) continue;
                for (const auto& d : datesIn(doc, text, order.order)) {
                    if (d.inRange) continue;
                    int score = line.page == 1 && doc.relativeY(line) < 0.35 ? 2 : 0;
                    if (trimmed(text.substr(0, d.begin)).empty() && trimmed(text.substr(d.end)).empty()) score += 2;
                    if (std::regex_search(text.substr(d.end), timeAfter) && pageEdge) score -= 3;
                    if (line.page != 1) score -= 1;
                    if (score > bestScore) {
                        bestScore = score;
                        fallback = {d, 0, Where::Same, li, si};
                        best = &fallback;
                        conf = score >= 2 ? 68 : 55;
                    }
                }
            }
        }
    }
    if (!best) return std::nullopt;
    // The same date under another label, or anywhere else on the page, backs it up.
    int agree = 0;
    for (const auto& c : cands)
        if (&c != best && c.date.iso() == best->date.iso() && c.line != best->line) ++agree;
    if (agree > 0) conf += 4;
    // A numeric date that could be read both ways is only as sure as the page's hints.
    if (best->date.ambiguous && !order.settled) conf = std::min(conf, 70);
    if (doc.ocr && doc.ocrConfidence < 60) conf = std::min(conf, 70);
    // Read with a separator the scan lost: right often, but not sure enough to file on.
    if (best->date.mended) conf = std::min(conf, 70);
    return foundAt(doc, best->line, best->seg, best->date.begin, best->date.end, best->date.iso(), std::min(conf, 95));
}

// ---------------------------------------------------------------- sender

namespace {

// Words that make a name a company's: its legal form, in the languages we see.
const std::vector<std::string>& companyForms() {
    static const std::vector<std::string> forms = {
        "ltd",        "ltd.",        "limited",     "llc",      "l.l.c.",    "inc",         "inc.",     "incorporated",
        "corp",       "corp.",       "corporation", "co.",      "company",   "gmbh",        "mbh",      "ag",
        "kg",         "ohg",         "gbr",         "e.k.",     "ug",        "b.v.",        "bv",       "n.v.",
        "nv",         "s.a.",        "sa",          "s.a.s.",   "sas",       "sarl",        "s.a.r.l.", "s.l.",
        "sl",         "s.r.l.",      "srl",         "s.p.a.",   "spa",       "pty",         "plc",      "llp",
        "lp",         "sdn",         "bhd",         "bhd.",     "berhad",    "sdn.",        "pte",      "pte.",
        "tbk",        "oy",          "ab",          "a/s",      "aps",       "s/b",         "as",       "k.k.",
        "enterprise", "enterprises", "trading",     "holdings", "group",     "perniagaan",  "syarikat", "industries",
        "restaurant", "restoran",    "store",       "stores",   "mart",      "supermarket", "hardware", "pharmacy",
        "bakery",     "cafe",        "kedai",       "services", "solutions", "studio",      "gbr",      "ev",
        "e.v.",
    };
    return forms;
}

// Words that label the customer's block.
const std::vector<std::string>& customerLabels() {
    static const std::vector<std::string> labels = {
        "bill to",
        "billed to",
        "billing to",
        "invoice to",
        "invoiced to",
        "sold to",
        "ship to",
        "shipped to",
        "deliver to",
        "delivered to",
        "customer",
        "client",
        "buyer",
        "recipient",
        "rechnung an",
        "rechnungsempf\xC3\xA4nger",
        "empf\xC3\xA4nger",
        "kunde",
        "lieferadresse",
        "lieferanschrift",
        "factur\xC3\xA9 \xC3\xA0",
        "adresse de facturation",
        "factuur aan",
        "klant",
        "facturar a",
        "cliente",
        "billing contact",
        "technical contact",
        "billing address",
        "shipping address",
        "bill-to",
        "ship-to",
        "attention",
        "attn",
        "to",
        "pembeli",
        "pelanggan",
        "kepada",
    };
    return labels;
}

// Words that label the issuer.
const std::vector<std::string>& senderLabels() {
    static const std::vector<std::string> labels = {
        "from",        "seller",      "sold by",       "vendor",   "supplier",         "issued by",
        "provided by", "merchant",    "payee",         "remit to", "rechnungssteller", "verk\xC3\xA4ufer",
        "lieferant",   "anbieter",    "auftragnehmer", "vendeur",  "\xC3\xA9metteur",  "fournisseur",
        "prestataire", "leverancier", "verkoper",      "vendedor", "proveedor",        "emisor",
        "penjual",     "pembekal",
    };
    return labels;
}

// What a name is not: the titles and column heads of a document.
const std::vector<std::string>& notAName() {
    static const std::vector<std::string> words = {
        "invoice",
        "receipt",
        "rechnung",
        "facture",
        "factuur",
        "factura",
        "quittung",
        "bill",
        "statement",
        "page",
        "seite",
        "total",
        "subtotal",
        "description",
        "summary",
        "original",
        "copy",
        "date",
        "amount",
        "qty",
        "quantity",
        "price",
        "tax",
        "vat",
        "gst",
        "thank",
        "thanks",
        "welcome",
        "cashier",
        "cash",
        "change",
        "tel",
        "fax",
        "phone",
        "email",
        "e-mail",
        "www",
        "http",
        "https",
        "order",
        "payment",
        "credit",
        "card",
        "details",
        "number",
        "no",
        "item",
        "items",
        "member",
        "counter",
        "table",
        "server",
        "terms",
        "due",
        "paid",
        "balance",
        "account",
        "customer",
        "client",
        "bill to",
        "ship to",
        "lieferdatum",
        "datum",
        "betrag",
        "beschreibung",
        "menge",
        "preis",
        "summe",
        "gesamt",
        "kunde",
        "tunai",
        "jumlah",
        "resit",
        "cukai",
        "invois",
        "simplified",
        "tax invoice",
        "document",
        "dokument",
        "doc",
        "slip",
        "goods & services",
        "goods and services",
    };
    return words;
}

bool hasDigit(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool looksLikeContact(const std::string& f) {
    return f.find('@') != std::string::npos || f.find("www.") != std::string::npos ||
           f.find("http") != std::string::npos || f.find(".com") != std::string::npos;
}

// A line that names a registration or tax number (the issuer's).
bool registrationLine(const std::string& text) {
    static const std::regex standalone(R"(^\W*[A-Za-z]{0,4}[ -]?\d{5,}[ -]?[A-Za-z]?\W*$)");
    const std::string f = fold(text);
    static const std::vector<std::string> words = {
        "co. reg", "co.reg",      "company no", "company reg",  "reg. no",    "reg no",  "registration",
        "gst id",  "gst no",      "gst reg",    "vat no",       "vat number", "vat reg", "vat id",
        "ust-id",  "ustid",       "ust-idnr",   "steuernummer", "tax id",     "abn",     "acn",
        "siret",   "siren",       "kvk",        "nif",          "cif",        "npwp",    "ssm",
        "roc",     "business no", "brn",        "hrb",          "hra",        "uid",     "tin",
    };
    if (containsAny(f, words)) return true;
    return std::regex_search(text, standalone) && hasDigit(text);
}

// A line of an address or of contact details.
bool addressLike(const std::string& text) {
    const std::string f = fold(text);
    static const std::vector<std::string> words = {
        "street",
        "st.",
        "road",
        "rd",
        "avenue",
        "ave",
        "lane",
        "drive",
        "blvd",
        "boulevard",
        "suite",
        "floor",
        "level",
        "jalan",
        "jln",
        "taman",
        "lorong",
        "strasse",
        "stra\xC3\xA1"
        "e",
        "str.",
        "platz",
        "weg",
        "rue",
        "avenue",
        "straat",
        "laan",
        "calle",
        "avenida",
        "tel",
        "fax",
        "phone",
        "telefon",
        "p.o. box",
        "po box",
        "postfach",
        "no.",
        "lot",
        "unit",
        "block",
        "blok",
    };
    if (containsAny(f, words)) return true;
    // A postcode and a place: "91244 Reichenschwand", "Halle 06108", "CA 94107".
    static const std::regex postcode(R"((^|\s)\d{4,6}(\s|,|$))");
    return std::regex_search(text, postcode) && letterCount(text) > 2;
}

// The domains a page names (e-mail addresses and web addresses), as the word that identifies
// the owner: "billing.example.com" -> "example"; a mailbox at a public mail service gives its
// local part instead.
std::vector<std::string> domainWords(const std::string& text) {
    std::vector<std::string> out;
    static const std::regex mail(R"(([A-Za-z0-9._%+-]+)@([A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)+))");
    static const std::regex web(R"((?:https?://|www\.)([A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)+))");
    static const std::set<std::string> publicMail = {"gmail", "hotmail", "yahoo",    "outlook", "live",       "icloud",
                                                     "aol",   "gmx",     "web",      "mail",    "protonmail", "yandex",
                                                     "qq",    "163",     "streamyx", "tm"};
    auto owner = [](std::string host) {
        host = fold(host);
        std::vector<std::string> parts;
        size_t start = 0, dot;
        while ((dot = host.find('.', start)) != std::string::npos) {
            parts.push_back(host.substr(start, dot - start));
            start = dot + 1;
        }
        parts.push_back(host.substr(start));
        // Drop the country and generic endings: example.co.uk -> example.
        while (parts.size() > 1 && (parts.back().size() <= 3 || parts.back() == "info")) parts.pop_back();
        return parts.empty() ? std::string() : parts.back();
    };
    for (auto it = std::sregex_iterator(text.begin(), text.end(), mail); it != std::sregex_iterator(); ++it) {
        std::string o = owner((*it)[2]);
        if (publicMail.count(o)) o = key((*it)[1]);
        if (o.size() >= 3) out.push_back(key(o));
    }
    for (auto it = std::sregex_iterator(text.begin(), text.end(), web); it != std::sregex_iterator(); ++it) {
        std::string o = owner((*it)[1]);
        if (o.size() >= 3 && !publicMail.count(o)) out.push_back(key(o));
    }
    return out;
}

struct NameCandidate {
    std::string name;
    int score = 0;
    bool corroborated = false;
    size_t line = 0, seg = 0, begin = 0, end = 0;
    bool letterhead = false; // taken for its place at the top, not for a legal form or a label
};

// The long legal forms and trade words, which a scan may read one letter off ("Enierprise").
const std::vector<std::string>& longForms() {
    static const std::vector<std::string> forms = [] {
        std::vector<std::string> out;
        for (const auto& f : companyForms())
            if (f.size() >= 7 &&
                std::all_of(f.begin(), f.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
                out.push_back(f);
        return out;
    }();
    return forms;
}

// Where the legal form ends a company name inside `text`: the name runs from the start of its
// clause to the end of the last form word ("Example Software & Media GmbH & Co. KG"). On a scan
// (`scanned`) a long form read one letter off counts.
std::optional<std::pair<size_t, size_t>> companySpan(const std::string& text, bool scanned = false) {
    const std::string f = scanned ? mendMisread(fold(text), longForms()) : fold(text);
    size_t formEnd = std::string::npos, firstForm = std::string::npos;
    for (const auto& form : companyForms()) {
        size_t pos = 0;
        while ((pos = values::findWord(f, form, pos)) != std::string::npos) {
            // A form word alone is not a name.
            if (pos > 0) {
                formEnd = formEnd == std::string::npos ? pos + form.size() : std::max(formEnd, pos + form.size());
                firstForm = std::min(firstForm, pos);
            }
            pos += form.size();
        }
    }
    if (formEnd == std::string::npos) {
        // Forms that open a name ("Restoran Example", "Perniagaan Example"): the clause they open.
        static const std::vector<std::string> opening = {"perniagaan", "syarikat", "kedai", "restoran",
                                                         "restaurant", "toko",     "warung"};
        size_t start = 0;
        while (start < f.size() && !std::isalnum(static_cast<unsigned char>(f[start]))) ++start;
        for (const auto& form : opening) {
            if (values::findWord(f, form, start) != start) continue;
            size_t end = text.find_first_of(",|:;(", start);
            if (end == std::string::npos) end = text.size();
            const std::string rest = trimmed(text.substr(start + form.size(), end - start - form.size()));
            if (letterCount(rest) < 2) return std::nullopt;
            for (const auto& w : notAName())
                if (values::findWord(fold(rest), w) == 0) return std::nullopt;
            while (end > start && text[end - 1] == ' ') --end;
            return std::make_pair(start, end);
        }
        return std::nullopt;
    }
    // A form word far after the first belongs to another clause ("..., Sydney, Acme Ltd").
    size_t begin = 0;
    // The clause starts after the last separator before the first form word.
    for (size_t i = firstForm; i-- > 0;) {
        const char c = text[i];
        // A bracket closed before the form is part of the name: "Example (North) Sdn Bhd".
        if (c == '(' && text.find(')', i) < firstForm) continue;
        if (c == ',' || c == '|' || c == ':' || c == '(' || c == ';' ||
            (static_cast<unsigned char>(c) == 0xE2 && i + 2 < text.size())) {
            // "Example, Inc." keeps its comma: the form follows it directly.
            const std::string rest = trimmed(text.substr(i + 1, firstForm - i - 1), " ");
            if (c == ',' && rest.empty()) continue;
            begin = i + 1;
            if (static_cast<unsigned char>(c) == 0xE2) begin = i + 3;
            break;
        }
    }
    // Lower-case words before the name are part of a sentence: "... through Example Limited";
    // but a trade name owned or run by the company is printed with it: "Example Cafe owned by
    // Example Trading".
    std::string head = text.substr(begin, firstForm - begin);
    size_t cut = 0, p = 0, firstLower = std::string::npos;
    std::string lastLower;
    while (p < head.size()) {
        while (p < head.size() && head[p] == ' ') ++p;
        const size_t w = p;
        while (p < head.size() && head[p] != ' ') ++p;
        if (p > w && std::islower(static_cast<unsigned char>(head[w]))) {
            cut = p;
            lastLower = head.substr(w, p - w);
            if (firstLower == std::string::npos) firstLower = w;
        }
    }
    const bool tradeName = lastLower == "by" && firstLower != std::string::npos && firstLower > 0 &&
                           letterCount(head.substr(0, firstLower)) >= 3 &&
                           std::none_of(head.begin(), head.begin() + static_cast<long>(firstLower),
                                        [](char ch) { return std::islower(static_cast<unsigned char>(ch)); });
    if (!tradeName) begin += cut;
    size_t end = formEnd;
    if (end < text.size() && text[end] == '.') ++end;
    while (begin < end && text[begin] == ' ') ++begin;
    if (begin >= end) return std::nullopt;
    return std::make_pair(begin, end);
}

bool nameShaped(const std::string& name) {
    const std::string t = trimmed(name);
    if (t.size() < 2 || letterCount(t) < 2) return false;
    if (letterCount(t) * 2 < t.size()) return false;
    const std::string f = trimmed(fold(t), " \t*#=~-_.:;,|");
    if (looksLikeContact(f)) return false;
    // Words of a document's titles and column heads.
    for (const auto& w : notAName())
        if (f == w || f.rfind(w + " ", 0) == 0 || f.rfind(w + ":", 0) == 0) return false;
    if (t.back() == ':') return false;
    size_t words = static_cast<size_t>(std::count(t.begin(), t.end(), ' ')) + 1;
    return words <= 8 && t.size() <= 70;
}

// Whether a company name says whose it is: a word besides legal forms and trade words
// ("International Sdn Bhd", "(M) Sdn Bhd" do not).
bool distinctive(const std::string& name) {
    static const std::vector<std::string> common = {
        "international", "trading",    "enterprise", "enterprises", "holdings",    "holding",
        "group",         "industries", "industry",   "services",    "service",     "hardware",
        "restaurant",    "restoran",   "marketing",  "engineering", "corporation", "company",
        "malaysia",      "mart",       "store",      "stores",      "stationery",  "electrical",
        "supplies",      "supply",     "products",   "retail",      "global",      "the",
        "and",           "of",         "co",         "m",           "s",           "b"};
    const auto& forms = companyForms();
    std::string word;
    const std::string f = fold(name) + " ";
    for (char ch : f) {
        if (std::isalnum(static_cast<unsigned char>(ch)) || static_cast<unsigned char>(ch) >= 0x80) {
            word.push_back(ch);
            continue;
        }
        const auto letters = std::count_if(word.begin(), word.end(),
                                           [](char ch) { return std::isalpha(static_cast<unsigned char>(ch)); });
        const bool wordLike =
            letters >= 2 || (letters == 0 && word.size() >= 4 && static_cast<unsigned char>(word[0]) >= 0xC3);
        if (wordLike && std::find(common.begin(), common.end(), word) == common.end() &&
            std::find(forms.begin(), forms.end(), word) == forms.end())
            return true;
        word.clear();
    }
    return false;
}

// Letters a scan commonly misreads in a company name: the legal form "SDN BHD" read "SON BHD",
// an "I" read as "!" after a capital, a "Y" read as the yen sign between letters ("A.B.\xC2\xA5.").
std::string mendScannedName(std::string name) {
    static const std::regex son(R"(\b([Ss])[Oo0]([Nn])([ .,]+[Bb][Hh][Dd]\b))");
    name = std::regex_replace(name, son, "$1D$2$3");
    // "!" for an "I" in a word of capitals: "EXAMPLE MIN! MARKET".
    for (size_t pos = 0; (pos = name.find('!', pos)) != std::string::npos; ++pos) {
        const bool capBefore = pos > 0 && std::isupper(static_cast<unsigned char>(name[pos - 1]));
        const bool wordAfter = pos + 1 >= name.size() || !std::islower(static_cast<unsigned char>(name[pos + 1]));
        if (capBefore && wordAfter) name[pos] = 'I';
    }
    const std::string yen = "\xC2\xA5";
    for (size_t pos = 0; (pos = name.find(yen, pos)) != std::string::npos;) {
        const bool letterBefore =
            pos > 0 && (std::isalpha(static_cast<unsigned char>(name[pos - 1])) || name[pos - 1] == '.');
        const bool letterAfter =
            pos + 2 < name.size() && (std::isalpha(static_cast<unsigned char>(name[pos + 2])) || name[pos + 2] == '.');
        if (letterBefore && letterAfter) name.replace(pos, 2, "Y");
        else pos += 2;
    }
    return name;
}

// A name that says whose it is and does not start or end inside a bracket.
bool completeName(const std::string& name) {
    const std::string t = trimmed(name);
    return distinctive(t) && !t.empty() && t.front() != '(' &&
           std::count(t.begin(), t.end(), '(') >= std::count(t.begin(), t.end(), ')');
}

// A name broken over two lines ("Example Trading" / "Sdn Bhd") or cut at a stray comma read
// from a scan: the clause before it on its line, or else the line just above it, completes it.
std::string withNameAbove(const Document& doc, size_t li, size_t si, size_t begin, const std::string& name) {
    const auto& line = doc.lines[li];
    std::string before;
    for (size_t k = 0; k < si; ++k) before += line.segments[k].text + " ";
    before += line.segments[si].text.substr(0, begin);
    before = trimmed(before, " \t,;:|(");
    std::string full = name;
    if (!before.empty() && nameShaped(before) && !addressLike(before)) full = before + " " + name;
    if (completeName(full) || li == 0) return full;
    const auto& above = doc.lines[li - 1];
    const double h = std::max(1.0, line.y1 - line.y0);
    if (above.page != line.page || line.y0 - above.y1 > 1.5 * h) return full;
    for (const auto& seg : above.segments) {
        const std::string t = trimmed(seg.text);
        if (overlapsX(seg, line.segments[si], h) && !hasDigit(t) && nameShaped(t) && !addressLike(t))
            return t + " " + full;
    }
    return full;
}

} // namespace

std::optional<Found> sender(const Document& doc) {
    if (doc.lines.empty()) return std::nullopt;
    // The customer's block: under or after a customer label, and under a sender's return line.
    std::set<std::pair<size_t, size_t>> customer;
    std::set<std::string> customerNames;
    std::vector<NameCandidate> cands;
    auto markBelow = [&](size_t li, size_t si, size_t maxLines) {
        const auto& line = doc.lines[li];
        const auto& seg = line.segments[si];
        const double h = std::max(1.0, line.y1 - line.y0);
        double lastY = line.y1;
        size_t taken = 0;
        for (size_t k = li + 1; k < doc.lines.size() && taken < maxLines; ++k) {
            const auto& below = doc.lines[k];
            if (below.page != line.page || below.y0 - lastY > 2.2 * h) break;
            bool any = false;
            for (size_t sj = 0; sj < below.segments.size(); ++sj) {
                const auto& b = below.segments[sj];
                // The block's own column: it starts near the label's left edge.
                if (std::fabs(b.x0 - seg.x0) < 3 * h || (b.x0 >= seg.x0 - h && b.x0 < seg.x1)) {
                    customer.insert({k, sj});
                    if (taken == 0 || customerNames.size() < 2) customerNames.insert(key(b.text));
                    any = true;
                }
            }
            if (!any) break;
            lastY = below.y1;
            ++taken;
        }
    };
    for (size_t li = 0; li < doc.lines.size(); ++li) {
        const auto& line = doc.lines[li];
        for (size_t si = 0; si < line.segments.size(); ++si) {
            const std::string f = fold(line.segments[si].text);
            for (const auto& label : customerLabels()) {
                const size_t pos = values::findWord(f, label);
                // The label opens its segment ("Bill to", "Rechnung an: Example GmbH").
                if (pos == std::string::npos || pos > 2) continue;
                const std::string rest = trimmed(line.segments[si].text.substr(pos + label.size()));
                // "To" alone labels only when nothing or a name follows on its own.
                if (label == "to" && (letterCount(f) > 3 || !rest.empty())) continue;
                customer.insert({li, si});
                if (!rest.empty()) customerNames.insert(key(rest));
                markBelow(li, si, 6);
                break;
            }
        }
    }
    // A return-address line ("Example GmbH · Street 1 · 12345 Town") names the sender and sits
    // over the recipient's address.
    for (size_t li = 0; li < doc.lines.size(); ++li) {
        const auto& line = doc.lines[li];
        if (line.page != 1) break;
        for (size_t si = 0; si < line.segments.size(); ++si) {
            const auto& text = line.segments[si].text;
            std::vector<size_t> seps;
            for (const char* sep : {"\xE2\x80\xA2", "\xC2\xB7", " | ", " \xE2\x80\x93 ", " - "}) {
                size_t pos = 0;
                while ((pos = text.find(sep, pos)) != std::string::npos) {
                    seps.push_back(pos);
                    pos += std::string(sep).size();
                }
            }
            if (seps.size() < 2 || !hasDigit(text)) continue;
            // Opening hours ("Mon - Fri 0900 - 1800") are not an address.
            static const std::regex hours(R"((\d{1,2}[:.]\d{2}|\d{3,4}\s*hrs|\b\d{1,2}\s*[ap]\.?m\b))",
                                          std::regex::icase);
            if (std::regex_search(text, hours)) continue;
            const size_t first = *std::min_element(seps.begin(), seps.end());
            const std::string name = trimmed(text.substr(0, first));
            if (!nameShaped(name) || addressLike(name)) continue;
            cands.push_back({name, 55, false, li, si, 0, first});
            markBelow(li, si, 6);
        }
    }
    // Domains of the sender (not those in the customer's block).
    std::vector<std::string> domains, customerDomains;
    for (size_t li = 0; li < doc.lines.size(); ++li)
        for (size_t si = 0; si < doc.lines[li].segments.size(); ++si) {
            auto d = domainWords(doc.lines[li].segments[si].text);
            auto& into = customer.count({li, si}) ? customerDomains : domains;
            into.insert(into.end(), d.begin(), d.end());
        }
    // Names that appear in the customer's block are the customer's wherever they stand.
    auto isCustomer = [&](const std::string& name) {
        const std::string k = key(name);
        if (k.empty()) return true;
        for (const auto& c : customerNames)
            if (!c.empty() && (c == k || (k.size() >= 6 && c.find(k) != std::string::npos))) return true;
        for (const auto& d : customerDomains)
            if (d.size() >= 4 && k.rfind(d, 0) == 0) return true;
        return false;
    };
    auto lineIsRegistration = [&](size_t li) {
        for (size_t k = li + 1; k < doc.lines.size() && k <= li + 2; ++k)
            if (registrationLine(doc.lines[k].text)) return true;
        return false;
    };
    auto addressFollows = [&](size_t li) {
        for (size_t k = li + 1; k < doc.lines.size() && k <= li + 2; ++k)
            if (doc.lines[k].page == doc.lines[li].page && addressLike(doc.lines[k].text)) return true;
        return false;
    };
    // A name set under another label ("Represented by:", "Bank:") is that label's value.
    auto underOtherLabel = [&](size_t li, size_t si) {
        const auto& seg = doc.lines[li].segments[si];
        if (li == 0) return false;
        const auto& above = doc.lines[li - 1];
        if (above.page != doc.lines[li].page) return false;
        for (const auto& a : above.segments) {
            if (!overlapsX(a, seg, 2) || std::fabs(a.x0 - seg.x0) > 3 * std::max(1.0, a.y1 - a.y0)) continue;
            const std::string t = trimmed(a.text, " \t");
            if (!t.empty() && t.back() == ':') {
                const std::string f = fold(t);
                for (const auto& l : senderLabels())
                    if (values::hasWord(f, l)) return false;
                return true;
            }
        }
        return false;
    };
    // Labelled senders.
    for (size_t li = 0; li < doc.lines.size(); ++li) {
        const auto& line = doc.lines[li];
        for (size_t si = 0; si < line.segments.size(); ++si) {
            const std::string f = fold(line.segments[si].text);
            for (const auto& label : senderLabels()) {
                const size_t pos = values::findWord(f, label);
                if (pos == std::string::npos || pos > 25) continue;
                const std::string rest = trimmed(line.segments[si].text.substr(pos + label.size()));
                if (!rest.empty()) {
                    if (nameShaped(rest))
                        cands.push_back({rest, 50, false, li, si, line.segments[si].text.size() - rest.size(),
                                         line.segments[si].text.size()});
                    break;
                }
                // The name is on the next line of the label's column.
                for (size_t k = li + 1; k < doc.lines.size() && k <= li + 2; ++k)
                    for (size_t sj = 0; sj < doc.lines[k].segments.size(); ++sj) {
                        const auto& b = doc.lines[k].segments[sj];
                        if (overlapsX(line.segments[si], b, 10) && nameShaped(b.text)) {
                            cands.push_back({trimmed(b.text), 50, false, k, sj, 0, b.text.size()});
                            k = doc.lines.size();
                            break;
                        }
                    }
                break;
            }
        }
    }
    // The shop thanked at the foot: "Thank you for shopping at Example Mini Market".
    for (size_t li = 0; li < doc.lines.size(); ++li) {
        const auto& line = doc.lines[li];
        for (size_t si = 0; si < line.segments.size(); ++si) {
            const std::string& text = line.segments[si].text;
            const std::string f = fold(text);
            static const std::vector<std::string> thanks = {"shopping at", "shopping with", "for visiting",
                                                            "dining at",   "dining with",   "einkauf bei",
                                                            "aankoop bij", "achat chez"};
            for (const auto& t : thanks) {
                const size_t pos = values::findWord(f, t);
                if (pos == std::string::npos) continue;
                std::string name = trimmed(text.substr(pos + t.size()), " \t:;,-|.!");
                // The name runs on to the next line, under it.
                if (li + 1 < doc.lines.size() && !name.empty()) {
                    const auto& next = doc.lines[li + 1];
                    const double h = std::max(1.0, line.y1 - line.y0);
                    const std::string more = trimmed(next.text, " \t:;,-|.");
                    if (next.page == line.page && next.y0 - line.y1 < h && next.segments.size() == 1 &&
                        !hasDigit(more) && nameShaped(more) && letterCount(more) <= 20)
                        name += " " + more;
                }
                if (nameShaped(name) && !hasDigit(name) && !looksLikeContact(fold(name)))
                    cands.push_back({name, 35, false, li, si, pos, text.size()});
                break;
            }
        }
    }
    // Company names and the letterhead.
    for (size_t li = 0; li < doc.lines.size(); ++li) {
        const auto& line = doc.lines[li];
        const double y = doc.relativeY(line);
        for (size_t si = 0; si < line.segments.size(); ++si) {
            if (customer.count({li, si})) continue;
            const auto& text = line.segments[si].text;
            NameCandidate c;
            c.line = li;
            c.seg = si;
            if (auto span = companySpan(text, doc.ocr)) {
                c.begin = span->first;
                c.end = span->second;
                c.name = trimmed(text.substr(c.begin, c.end - c.begin), " \t:;-|");
                c.score = 40;
                if (trimmed(text.substr(0, c.begin)).empty() && trimmed(text.substr(c.end), " \t.,;:").empty())
                    c.score += 10;
            } else if (line.page == 1 && y < 0.3) {
                c.begin = 0;
                c.end = text.size();
                c.name = trimmed(text);
                c.score = 5;
                c.letterhead = true;
            } else {
                continue;
            }
            if (!completeName(c.name)) {
                const bool wordy = letterCount(c.name) >= 2;
                c.name = withNameAbove(doc, li, si, c.begin, c.name);
                // Words set apart by wide spacing ("EXAMPLE   TRADING   CO") read as one name.
                if (c.letterhead && wordy) {
                    const auto& forms = companyForms();
                    for (size_t sj = si + 1; sj < line.segments.size(); ++sj) {
                        const std::string t = trimmed(line.segments[sj].text);
                        const std::string ft = fold(t);
                        if (ft != "co" && std::find(forms.begin(), forms.end(), ft) == forms.end()) break;
                        c.name += " " + t;
                    }
                    const auto span = companySpan(c.name, doc.ocr);
                    const std::string rest = span ? fold(trimmed(c.name.substr(span->second), " \t.,;:")) : "";
                    if (span && (rest.empty() || rest == "co")) {
                        c.score = 40;
                        c.letterhead = false;
                    }
                }
            } else if (si > 0 && c.begin == 0) {
                // A name whose first words stand in the cell before, cut after a joining word:
                // "House Of" | "Example Sdn Bhd".
                const std::string before = trimmed(line.segments[si - 1].text);
                static const std::vector<std::string> joiners = {"of",  "&",   "and", "the", "de",  "du",  "des",
                                                                 "der", "und", "y",   "et",  "van", "for", "von"};
                const size_t sp = before.find_last_of(' ');
                const std::string last = fold(sp == std::string::npos ? before : before.substr(sp + 1));
                if (std::find(joiners.begin(), joiners.end(), last) != joiners.end() && nameShaped(before) &&
                    !addressLike(before) && !hasDigit(before))
                    c.name = before + " " + c.name;
            }
            // A legal form makes a name even where a place is part of it ("Example (Garden Town) Sdn Bhd").
            // A number opens a shop's name only at the head of the page ("7 Seas Trading"), and
            // an address's everywhere ("12 Example Road").
            const bool startsWithNumber = !c.name.empty() && std::isdigit(static_cast<unsigned char>(c.name[0]));
            const bool numberedName = startsWithNumber && line.page == 1 && y < 0.3 && !addressLike(c.name);
            if (!nameShaped(c.name) || (c.score < 40 ? addressLike(c.name) : startsWithNumber && !numberedName) ||
                values::decimalMark(c.name) != 0)
                continue;
            if (c.name.find_first_of("0123456789") != std::string::npos && c.score < 40) continue;
            cands.push_back(c);
        }
    }
    if (cands.empty()) return std::nullopt;
    // Score the evidence around each candidate.
    std::string everything;
    for (const auto& l : doc.lines) everything += key(l.text) + "\n";
    double topSize = 0;
    for (const auto& l : doc.lines)
        if (l.page == 1 && doc.relativeY(l) < 0.3) topSize = std::max(topSize, l.size);
    const NameCandidate* best = nullptr;
    const NameCandidate* second = nullptr;
    std::vector<NameCandidate> scored;
    for (auto c : cands) {
        if (isCustomer(c.name)) continue;
        const auto& line = doc.lines[c.line];
        const double y = doc.relativeY(line);
        if (line.page == 1) {
            if (y < 0.25) c.score += 15;
            if (y < 0.12) c.score += 5;
            if (y > 0.85) c.score += 5;
        } else {
            c.score -= 10;
        }
        if (doc.medianSize > 0 && line.size >= 1.25 * doc.medianSize) {
            c.score += 12;
            // The largest print at the top of the first page: the letterhead.
            if (line.page == 1 && y < 0.3 && line.size >= 0.95 * topSize &&
                std::any_of(c.name.begin(), c.name.end(),
                            [](char ch) { return std::isupper(static_cast<unsigned char>(ch)); }))
                c.score += 8;
        }
        // A line of an address block (the town, the region or the country under the street) is
        // not the name above it.
        if (c.letterhead) {
            bool inAddress = false;
            for (size_t sj = 0; sj < line.segments.size(); ++sj)
                if (sj != c.seg && addressLike(line.segments[sj].text)) inAddress = true;
            if (c.line > 0) {
                const auto& above = doc.lines[c.line - 1];
                const double h = std::max(1.0, line.y1 - line.y0);
                if (above.page == line.page && line.y0 - above.y1 < 1.5 * h && addressLike(above.text))
                    inAddress = true;
            }
            if (inAddress) c.score -= 20;
        }
        if (line.bold) c.score += 4;
        const std::string k = key(c.name);
        for (const auto& d : domains) {
            if (d.size() >= 4 &&
                (k.find(d) != std::string::npos ||
                 (k.size() >= 4 && d.find(k.substr(0, std::min<size_t>(k.size(), 6))) != std::string::npos))) {
                c.score += 25;
                c.corroborated = true;
                break;
            }
        }
        // Printed more than once (letterhead and footer).
        size_t count = 0, pos = 0;
        while (k.size() >= 4 && (pos = everything.find(k, pos)) != std::string::npos) {
            ++count;
            pos += k.size();
        }
        if (count >= 2) {
            c.score += 8;
            c.corroborated = true;
        }
        if (lineIsRegistration(c.line)) c.score += 20;
        if (underOtherLabel(c.line, c.seg)) c.score -= 20;
        // A name in small letters only is a note written on the page, not a letterhead.
        if (std::none_of(c.name.begin(), c.name.end(),
                         [](char ch) { return std::isupper(static_cast<unsigned char>(ch)); }))
            c.score -= 25;
        // Words a scan read with little confidence are as likely noise as a name.
        if (doc.ocr) {
            // Words without letters ("#", "&") are read with little confidence by nature.
            int sum = 0, n = 0;
            for (const auto& w : doc.lines[c.line].segments[c.seg].words)
                if (letterCount(w.text) > 0) {
                    sum += w.confidence;
                    ++n;
                }
            if (n > 0 && sum < 35 * n) c.score -= 25; // as good as noise: a logo read as letters
            else if (n > 0 && sum < 60 * n) c.score -= 8;
        }
        if (addressFollows(c.line)) c.score += 10;
        scored.push_back(c);
    }
    for (const auto& c : scored) {
        // Level with a part of itself ("Example" and "Example (Town) Sdn Bhd"): the whole name.
        const bool wholerName = best && c.score == best->score && c.name.size() > best->name.size() &&
                                key(c.name).find(key(best->name)) != std::string::npos;
        if (!best || c.score > best->score || wholerName) best = &c;
    }
    if (!best) return std::nullopt;
    for (const auto& c : scored)
        if (&c != best && key(c.name) != key(best->name) && (!second || c.score > second->score)) second = &c;
    const int margin = second ? best->score - second->score : best->score;
    int conf = best->score >= 75 ? 88 : best->score >= 60 ? 80 : best->score >= 45 ? 70 : 55;
    if (margin < 10) conf -= 10;
    // A name read from a scan may carry a misread letter; only a second, independent reading
    // (the same name printed twice, or its web or mail domain) makes it safe to file.
    if (doc.ocr && !best->corroborated) conf = std::min(conf, 72);
    std::string value = trimmed(best->name, " \t:;,-|(");
    if (doc.ocr) value = mendScannedName(value);
    return foundAt(doc, best->line, best->seg, best->begin, best->end, value, conf);
}

// ---------------------------------------------------------------- address

std::optional<Found> address(const Document& doc) {
    static const std::regex street(
        R"(\b\d{1,6}\s+(?:[A-Za-z0-9.'-]+\s+){0,4}?(?:Street|St|Avenue|Ave|Road|Rd|Boulevard|Blvd|Lane|Ln|Drive|Dr|Court|Ct|Way|Place|Pl|Terrace|Parkway|Pkwy|Circle|Cir|Highway|Hwy)\b\.?(?:,?\s+(?:Apt|Unit|Suite|Ste|#)\.?\s*[A-Za-z0-9-]+)?)",
        std::regex::icase);
    std::optional<Found> first;
    for (size_t li = 0; li < doc.lines.size(); ++li) {
        const auto& line = doc.lines[li];
        for (size_t si = 0; si < line.segments.size(); ++si) {
            const auto& text = line.segments[si].text;
            std::smatch m;
            if (!std::regex_search(text, m, street)) continue;
            const auto b = static_cast<size_t>(m.position(0));
            const auto e = b + static_cast<size_t>(m.length(0));
            std::string value = trimmed(m[0]);
            const std::string f = fold(line.text);
            if (containsAny(f, {"property", "premises", "address", "located", "site", "service address"}))
                return foundAt(doc, li, si, b, e, value, 85);
            if (!first) first = foundAt(doc, li, si, b, e, value, 80);
        }
    }
    if (first) return first;
    if (auto l = labelled(doc, {"property address", "property", "premises", "service address", "site address",
                                "address", "location"})) {
        return l;
    }
    // The issuer's own address: the line under its name that starts with a number or a street.
    if (auto s = sender(doc)) {
        for (size_t li = 0; li < doc.lines.size(); ++li) {
            const auto& line = doc.lines[li];
            if (line.page != s->page) continue;
            bool holds = false;
            for (const auto& seg : line.segments)
                if (!s->boxes.empty() && seg.y0 <= s->boxes.front()[1] + 0.5 && seg.y1 >= s->boxes.front()[3] - 0.5 &&
                    seg.x0 <= s->boxes.front()[0] + 0.5 && seg.x1 >= s->boxes.front()[2] - 0.5)
                    holds = true;
            if (!holds) continue;
            for (size_t k = li + 1; k < doc.lines.size() && k <= li + 3; ++k) {
                for (size_t sj = 0; sj < doc.lines[k].segments.size(); ++sj) {
                    const auto& seg = doc.lines[k].segments[sj];
                    if (!s->boxes.empty() && std::fabs(seg.x0 - s->boxes.front()[0]) > 3 * (line.y1 - line.y0) + 1)
                        continue;
                    if (hasDigit(seg.text) && addressLike(seg.text) && !registrationLine(seg.text) &&
                        !looksLikeContact(fold(seg.text)) &&
                        !containsAny(fold(seg.text), {"tel", "fax", "phone", "telefon", "iban", "bic", "bank", "e-mail",
                                                      "email", "swift", "account"}))
                        return foundAt(doc, k, sj, 0, seg.text.size(), trimmed(seg.text, " \t:;,-|"),
                                       std::min(s->confidence, 78));
                }
            }
            break;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- labelled values

std::optional<Found> labelled(const Document& doc, const std::vector<std::string>& labels) {
    for (const auto& want : labels) {
        const std::string w = fold(want);
        for (size_t li = 0; li < doc.lines.size(); ++li) {
            const auto& line = doc.lines[li];
            for (size_t si = 0; si < line.segments.size(); ++si) {
                const auto& text = line.segments[si].text;
                const std::string f = fold(text);
                const size_t pos = values::findWord(f, w);
                if (pos == std::string::npos) continue;
                size_t after = pos + w.size();
                // A label is followed by a colon (or #), close by.
                size_t colon = f.find_first_of(":#", after);
                const bool hasColon = colon != std::string::npos && colon - after <= 20;
                if (hasColon) {
                    std::string value = trimmed(text.substr(colon + 1));
                    if (value.size() > 80) value = trimmed(value.substr(0, 80));
                    if (!value.empty())
                        return foundAt(doc, li, si, text.size() - trimmed(text.substr(colon + 1)).size(), text.size(),
                                       value, 82);
                }
                // "Tenant    Jane Doe": the next segment on the line, when the label stands alone.
                if (trimmed(f.substr(after)).empty() && (hasColon || pos == 0) && si + 1 < line.segments.size()) {
                    const auto& next = line.segments[si + 1];
                    if (nameShaped(next.text) || hasDigit(next.text))
                        return foundAt(doc, li, si + 1, 0, next.text.size(), trimmed(next.text), 76);
                }
            }
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- type

namespace {

const std::map<std::string, std::vector<std::string>>& typeCues() {
    static const std::map<std::string, std::vector<std::string>> table = {
        {"lease",
         {"lease agreement", "lease", "lessee", "lessor", "landlord", "tenant", "monthly rent", "mietvertrag", "mieter",
          "vermieter", "bail", "locataire", "huurovereenkomst", "huurder", "arrendamiento", "arrendatario", "sewa",
          "penyewa"}},
        {"invoice", {"invoice",         "tax invoice",    "invoice number", "invoice no",    "invoice date", "bill to",
                     "billed to",       "amount due",     "balance due",    "payment terms", "due date",     "rechnung",
                     "rechnungsnummer", "rechnungsdatum", "facture",        "factuur",       "factura",      "faktur",
                     "invois",          "vat invoice",    "rechnung an",    "f\xC3\xA4llig"}},
        {"receipt",
         {"receipt", "cash receipt", "official receipt", "sales receipt", "payment receipt", "quittung", "kassenbon",
          "kassenbeleg", "re\xC3\xA7u", "ticket de caisse", "kassabon", "recibo", "resit", "kuitansi", "struk",
          "cash bill", "cash sales", "simplified tax invoice", "thank you"}},
        {"maintenance request",
         {"maintenance request", "maintenance", "repair", "work order", "leak", "broken", "reparatur", "wartung",
          "r\xC3\xA9paration", "reparatie", "onderhoud"}},
        {"contract",
         {"contract", "agreement", "hereby", "parties", "vertrag", "contrat", "overeenkomst", "contrato",
          "perjanjian"}},
        {"nda", {"non-disclosure", "nda", "confidential information", "geheimhaltung"}},
        {"court filing", {"court", "plaintiff", "defendant", "docket"}},
        {"brief", {"brief", "argument"}},
        {"tax form", {"tax form", "irs", "w-9", "1099", "taxpayer"}},
        {"lab report", {"lab report", "laboratory", "specimen", "reference range"}},
        {"claim", {"claim", "claim number", "insurance"}},
        {"referral", {"referral", "referred", "refer"}},
        {"software", {"software", "subscription", "license", "saas"}},
        {"travel", {"flight", "hotel", "airline", "travel", "taxi"}},
        {"contractor", {"contractor", "consulting", "services rendered"}},
        {"statement", {"statement", "account statement", "kontoauszug", "relev\xC3\xA9"}},
        {"quote", {"quote", "quotation", "estimate", "angebot", "devis", "offerte"}},
    };
    return table;
}

// What only a till prints: these weigh more than a kind's own words.
const std::vector<std::string>& tillCues() {
    static const std::vector<std::string> cues = {
        "cash",
        "change",
        "cashier",
        "tendered",
        "rounding",
        "come again",
        "goods sold",
        "tunai",
        "kembalian",
        "baki",
        "wechselgeld",
        "bar",
        "gegeben",
        "r\xC3\xBC"
        "ckgeld",
        "monnaie",
        "rendu",
        "wisselgeld",
        "cambio",
        "cajero",
        "kasir",
        "juruwang",
        "pos",
        "terminal",
        "qty",
        "item(s)",
        "no. items",
    };
    return cues;
}

// What only an invoice between businesses prints.
const std::vector<std::string>& billingCues() {
    static const std::vector<std::string> cues = {
        "bill to",
        "billed to",
        "invoice to",
        "due date",
        "date due",
        "payment terms",
        "terms",
        "customer id",
        "customer no",
        "po number",
        "purchase order",
        "rechnung an",
        "zahlungsbedingungen",
        "zahlbar",
        "kundennummer",
        "kundennr",
        "conditions de paiement",
        "\xC3\xA9"
        "ch\xC3\xA9"
        "ance",
        "betalingstermijn",
        "vervaldatum",
        "condiciones de pago",
        "vencimiento",
        "iban",
        "bank transfer",
        "remit",
    };
    return cues;
}

int countWord(const std::string& textFolded, const std::string& word) {
    int n = 0;
    size_t pos = 0;
    while ((pos = values::findWord(textFolded, word, pos)) != std::string::npos) {
        ++n;
        pos += word.size();
    }
    return n;
}

// Kinds of document a page can be taken for even when the schema's examples do not name them.
const std::vector<std::string>& knownKinds() {
    static const std::vector<std::string> kinds = {"Invoice", "Receipt", "Lease"};
    return kinds;
}

} // namespace

std::optional<Found> documentType(const Document& doc, const std::vector<std::string>& candidates, bool examplesGiven) {
    std::string text = fold(allText(doc));
    // "Simplified tax invoice" is what a till prints on a receipt.
    for (const std::string phrase : {"simplified tax invoice"}) {
        size_t pos;
        while ((pos = text.find(phrase)) != std::string::npos) text.replace(pos, phrase.size(), "cash receipt");
    }
    // Titles: short lines near the top of the first page, or in large type.
    std::string titles;
    for (const auto& line : doc.lines) {
        if (line.page != 1) break;
        const bool top = doc.relativeY(line) < 0.3;
        const bool large = doc.medianSize > 0 && line.size >= 1.3 * doc.medianSize;
        for (const auto& seg : line.segments) {
            const size_t words = static_cast<size_t>(std::count(seg.text.begin(), seg.text.end(), ' ')) + 1;
            if ((top && words <= 4) || large) titles += fold(seg.text) + "\n";
        }
    }
    std::vector<std::string> pool = candidates;
    if (examplesGiven)
        for (const auto& k : knownKinds())
            if (std::none_of(pool.begin(), pool.end(), [&](const std::string& p) { return fold(p) == fold(k); }))
                pool.push_back(k);
    struct Score {
        std::string name;
        int score;
    };
    std::vector<Score> scores;
    for (const auto& cand : pool) {
        const std::string c = fold(cand);
        int score = std::min(3, countWord(text, c)) * 2;
        if (values::hasWord(titles, c)) score += 6;
        auto it = typeCues().find(c);
        if (it != typeCues().end()) {
            for (const auto& cue : it->second) {
                if (cue == c || !values::hasWord(text, cue)) continue;
                score += 2;
                if (values::hasWord(titles, cue)) score += 4;
            }
        }
        const auto& extra = c == "receipt" ? tillCues() : c == "invoice" ? billingCues() : std::vector<std::string>{};
        for (const auto& cue : extra)
            if (values::hasWord(text, cue)) score += 3;
        scores.push_back({cand, score});
    }
    // Money handed over and change given back: a sale at a till, whatever its title says.
    const bool tendered = containsAny(text, {"cash", "tendered", "tunai", "bar", "bargeld", "efectivo", "contant"});
    const bool changeGiven = containsAny(text, {"change", "change due", "kembali", "baki",
                                                "r\xC3\xBC"
                                                "ckgeld",
                                                "wechselgeld", "rendu", "cambio", "wisselgeld"});
    if (tendered && changeGiven)
        for (auto& s : scores)
            if (fold(s.name) == "receipt") s.score += 8;
    // A till roll is long and narrow.
    const double w = doc.pageWidth(1), h = doc.pageHeight(1);
    if (w > 0 && h > 0 && w / h < 0.5)
        for (auto& s : scores)
            if (fold(s.name) == "receipt") s.score += 5;
    std::stable_sort(scores.begin(), scores.end(), [](const Score& a, const Score& b) { return a.score > b.score; });
    if (scores.empty() || scores.front().score <= 0) return std::nullopt;
    const int best = scores.front().score;
    const int next = scores.size() > 1 ? scores[1].score : 0;
    int conf = best >= 8 && best >= 2 * next ? 90 : best >= 4 && best > next + 2 ? 80 : 62;
    Found f;
    f.value = scores.front().name;
    f.confidence = conf;
    // Where the kind is named: its first title line.
    const std::string want = fold(scores.front().name);
    for (size_t li = 0; li < doc.lines.size() && f.page == 0; ++li)
        for (size_t si = 0; si < doc.lines[li].segments.size(); ++si) {
            const std::string sf = fold(doc.lines[li].segments[si].text);
            const size_t pos = values::findWord(sf, want);
            if (pos != std::string::npos) {
                f.page = doc.lines[li].page;
                f.boxes = layout::boxesOf(doc.lines[li].segments[si], pos, pos + want.size());
                break;
            }
        }
    return f;
}

} // namespace fields
