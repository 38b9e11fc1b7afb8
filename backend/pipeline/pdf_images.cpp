/*
 * Reads a PDF directly from a memory-mapped file to find pages whose content is one picture, and
 * returns that picture's raw or JPEG bytes with its placement on the page as shown.
 * PdfImageReader::open maps the file. Impl::index finds objects by scanning for "obj" and by
 * reading object streams, catalog finds the root, and collectPages flattens the page tree with
 * inherited resources, box and rotation. layout decodes a page's content, and scanContent walks
 * its operators while tracking the current matrix. Parsed objects point into the mapping or into
 * decoded buffers owned by Impl, so those must outlive every Obj.
 */
#include "pipeline/pdf_images.h"

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace {

// ---- objects ---------------------------------------------------------------------------------

struct Obj;
using Array = std::vector<Obj>;
using Dict = std::map<std::string, Obj, std::less<>>;

struct Name {
    std::string s;
};
// Only the object number is kept; the generation is read and dropped, so objects are looked up by
// number alone.
struct Ref {
    int num = 0;
};
struct Str {
    std::string s;
};
// A bare keyword or a stray delimiter. Content-stream operators arrive in this form.
struct Op {
    std::string s;
};

// Arrays and dictionaries sit behind shared_ptr, so copies of an Obj share the same container.
struct Obj {
    std::variant<std::monostate, bool, double, Str, Name, std::shared_ptr<Array>, std::shared_ptr<Dict>, Ref, Op> v;
    // A stream's data, when the object is a stream.
    std::string_view stream;
    bool isStream = false;

    // Each accessor returns null when the variant holds a different kind of value.
    bool isNull() const { return std::holds_alternative<std::monostate>(v); }
    const double* num() const { return std::get_if<double>(&v); }
    const std::string* name() const {
        auto* n = std::get_if<Name>(&v);
        return n ? &n->s : nullptr;
    }
    const Array* array() const {
        auto* a = std::get_if<std::shared_ptr<Array>>(&v);
        return a ? a->get() : nullptr;
    }
    const Dict* dict() const {
        auto* d = std::get_if<std::shared_ptr<Dict>>(&v);
        return d ? d->get() : nullptr;
    }
    const Ref* ref() const { return std::get_if<Ref>(&v); }
    const Op* op() const { return std::get_if<Op>(&v); }
};

// NUL counts as white space, as it does in PDF.
bool isWhite(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool isDelim(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
           c == '%';
}

// Reads PDF objects (and content stream tokens) from a byte range.
class Lexer {
public:
    // _s is only a view, so the bytes must stay alive for as long as the lexer is used.
    Lexer(std::string_view s, std::size_t pos = 0) : _s(s), _p(pos) {}
    std::size_t pos() const { return _p; }
    bool atEnd() {
        skipWhite();
        return _p >= _s.size();
    }

    // A '%' comment runs to the end of its line and is skipped like white space.
    void skipWhite() {
        while (_p < _s.size()) {
            if (isWhite(_s[_p])) {
                ++_p;
            } else if (_s[_p] == '%') {
                while (_p < _s.size() && _s[_p] != '\n' && _s[_p] != '\r') ++_p;
            } else {
                break;
            }
        }
    }

    // One object; `N G R` becomes a reference. Nothing on malformed input.
    std::optional<Obj> next(int depth = 0) {
        // The cap of 64 nesting levels stops deeply nested arrays or dictionaries from exhausting
        // the stack. Deeper input yields nothing.
        if (depth > 64) return std::nullopt;
        skipWhite();
        if (_p >= _s.size()) return std::nullopt;
        const char c = _s[_p];
        Obj o;
        if (c == '/') {
            ++_p;
            std::string n;
            while (_p < _s.size() && !isWhite(_s[_p]) && !isDelim(_s[_p])) {
                // A #xx escape in a name becomes one byte. A '#' in the last two bytes of the
                // buffer is kept as it is.
                if (_s[_p] == '#' && _p + 2 < _s.size()) {
                    n += static_cast<char>(std::stoi(std::string(_s.substr(_p + 1, 2)), nullptr, 16));
                    _p += 3;
                } else {
                    n += _s[_p++];
                }
            }
            o.v = Name{n};
            return o;
        }
        if (c == '(') return literalString();
        if (c == '<' && _p + 1 < _s.size() && _s[_p + 1] == '<') {
            _p += 2;
            auto d = std::make_shared<Dict>();
            while (true) {
                skipWhite();
                if (_p + 1 < _s.size() && _s[_p] == '>' && _s[_p + 1] == '>') {
                    _p += 2;
                    break;
                }
                auto key = next(depth + 1);
                // Keys must be names. A key that is not a name, or a missing value, makes the
                // whole dictionary fail.
                if (!key || !key->name()) return std::nullopt;
                auto val = next(depth + 1);
                if (!val) return std::nullopt;
                (*d)[*key->name()] = std::move(*val);
            }
            o.v = d;
            return o;
        }
        // Hex string: characters that are not hex digits, white space included, are ignored, and
        // an odd count gets a trailing 0. So "<41 4>" gives the bytes 0x41 0x40.
        if (c == '<') {
            ++_p;
            std::string hex;
            while (_p < _s.size() && _s[_p] != '>') {
                if (std::isxdigit(static_cast<unsigned char>(_s[_p]))) hex += _s[_p];
                ++_p;
            }
            ++_p;
            if (hex.size() % 2) hex += '0';
            std::string bytes;
            for (std::size_t i = 0; i < hex.size(); i += 2)
                bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
            o.v = Str{bytes};
            return o;
        }
        if (c == '[') {
            ++_p;
            auto a = std::make_shared<Array>();
            while (true) {
                skipWhite();
                // An array with no closing ']' fails instead of looping.
                if (_p >= _s.size()) return std::nullopt;
                if (_s[_p] == ']') {
                    ++_p;
                    break;
                }
                auto item = next(depth + 1);
                if (!item) return std::nullopt;
                a->push_back(std::move(*item));
            }
            o.v = a;
            return o;
        }
        // Stray closing delimiters and braces come back as one-character operators, so the lexer
        // keeps moving through content streams.
        if (c == ']' || c == ')' || c == '>' || c == '{' || c == '}') {
            ++_p;
            o.v = Op{std::string(1, c)};
            return o;
        }
        if (c == '+' || c == '-' || c == '.' || std::isdigit(static_cast<unsigned char>(c))) {
            const double n = number();
            // `num gen R`: look ahead without consuming when it is not a reference.
            if (n >= 0 && n == std::floor(n)) {
                const auto save = _p;
                skipWhite();
                // Only `num gen R` with R standing on its own makes a reference. "3 0 Rx" or "3 0"
                // put _p back at save and return the plain number 3.
                if (_p < _s.size() && std::isdigit(static_cast<unsigned char>(_s[_p]))) {
                    number();
                    skipWhite();
                    if (_p < _s.size() && _s[_p] == 'R' &&
                        (_p + 1 >= _s.size() || isWhite(_s[_p + 1]) || isDelim(_s[_p + 1]))) {
                        ++_p;
                        o.v = Ref{static_cast<int>(n)};
                        return o;
                    }
                }
                _p = save;
            }
            o.v = n;
            return o;
        }
        std::string word;
        while (_p < _s.size() && !isWhite(_s[_p]) && !isDelim(_s[_p])) word += _s[_p++];
        // Skipping one byte and retrying at the same depth makes sure the lexer always moves
        // forward when no word was read.
        if (word.empty()) {
            ++_p;
            return next(depth);
        }
        // Any other bare word, such as obj, endobj, stream, or content operators like cm and Do,
        // is returned as an Op.
        if (word == "true" || word == "false") {
            o.v = word == "true";
        } else if (word == "null") {
            o.v = std::monostate{};
        } else {
            o.v = Op{word};
        }
        return o;
    }

    // After a stream dictionary: the data's start, past `stream` and its end of line.
    std::optional<std::size_t> streamStart() {
        skipWhite();
        if (_s.substr(_p, 6) != "stream") return std::nullopt;
        _p += 6;
        // Accepts CR LF, a lone LF or a lone CR after the keyword.
        if (_p < _s.size() && _s[_p] == '\r') ++_p;
        if (_p < _s.size() && _s[_p] == '\n') ++_p;
        return _p;
    }

    void seek(std::size_t p) { _p = p; }

private:
    // Reads a sign, then digits and dots. A lone sign or dot gives 0 instead of throwing. "1.2.3"
    // reads as 1.2, and all of it is consumed.
    double number() {
        const auto start = _p;
        if (_p < _s.size() && (_s[_p] == '+' || _s[_p] == '-')) ++_p;
        while (_p < _s.size() && (std::isdigit(static_cast<unsigned char>(_s[_p])) || _s[_p] == '.')) ++_p;
        const std::string t(_s.substr(start, _p - start));
        try {
            return std::stod(t);
        } catch (...) {
            return 0;
        }
    }

    // Balanced parentheses nest, so "(a(b)c)" yields "a(b)c". A backslash keeps the next byte as
    // it is, with no translation of escapes like \n or octal codes. A string with no closing ')'
    // runs to the end of the buffer.
    std::optional<Obj> literalString() {
        ++_p;
        std::string out;
        int nest = 1;
        while (_p < _s.size()) {
            const char c = _s[_p++];
            if (c == '\\' && _p < _s.size()) {
                out += _s[_p++]; // escapes do not matter for what is read here
            } else if (c == '(') {
                ++nest;
                out += c;
            } else if (c == ')') {
                if (--nest == 0) break;
                out += c;
            } else {
                out += c;
            }
        }
        Obj o;
        o.v = Str{out};
        return o;
    }

    std::string_view _s;
    std::size_t _p;
};

// Decompresses in 64 KiB chunks until the stream ends or zlib stops. Partial output from a
// truncated or damaged stream is returned, not thrown away. Nothing is returned only when an error
// other than a buffer error produced no bytes at all.
std::optional<std::string> inflate(std::string_view in) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    std::string out;
    char buf[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = ::inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break; // truncated data: keep what came out
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END && rc != Z_BUF_ERROR && out.empty()) return std::nullopt;
    return out;
}

// Undoes PNG row predictors (Predictor >= 10) in place; false on a malformed buffer.
bool unpredictPng(std::string& data, int columns, int colors, int bpc) {
    // Each row is one filter-type byte followed by rowLen bytes. bpp is the byte distance to the
    // matching sample on the left, at least 1 for depths under 8 bits. For example, Columns 5,
    // Colors 1 and BPC 8 give rowLen 5, so each input row is 6 bytes.
    const int bpp = std::max(1, colors * bpc / 8);
    const std::size_t rowLen = (static_cast<std::size_t>(columns) * colors * bpc + 7) / 8;
    if (rowLen == 0) return false;
    // Trailing bytes that do not fill a whole row are dropped.
    const std::size_t rows = data.size() / (rowLen + 1);
    std::string out(rows * rowLen, '\0');
    std::string prev(rowLen, '\0');
    for (std::size_t r = 0; r < rows; ++r) {
        const auto* in = reinterpret_cast<const unsigned char*>(data.data() + r * (rowLen + 1));
        const int type = in[0];
        auto* cur = reinterpret_cast<unsigned char*>(out.data() + r * rowLen);
        const auto* up = reinterpret_cast<const unsigned char*>(prev.data());
        for (std::size_t i = 0; i < rowLen; ++i) {
            const int x = in[1 + i];
            const int left = i >= static_cast<std::size_t>(bpp) ? cur[i - bpp] : 0;
            const int above = up[i];
            const int ul = i >= static_cast<std::size_t>(bpp) ? up[i - bpp] : 0;
            int v = x;
            // The filter byte selects PNG None, Sub, Up, Average or Paeth. Any other value fails
            // the whole buffer.
            switch (type) {
            case 0: break;
            case 1: v = x + left; break;
            case 2: v = x + above; break;
            case 3: v = x + (left + above) / 2; break;
            case 4: {
                const int p = left + above - ul;
                const int pa = std::abs(p - left), pb = std::abs(p - above), pc = std::abs(p - ul);
                // Paeth ties prefer left, then above, then upper-left.
                v = x + (pa <= pb && pa <= pc ? left : pb <= pc ? above : ul);
                break;
            }
            default: return false;
            }
            // Storing into unsigned char wraps the sum modulo 256, as PNG arithmetic requires.
            cur[i] = static_cast<unsigned char>(v);
        }
        // For the first row, "above" is the all-zero row set up before the loop.
        prev.assign(reinterpret_cast<const char*>(cur), rowLen);
    }
    data = std::move(out);
    return true;
}

} // namespace

// ---- the document ------------------------------------------------------------------------------

struct PdfImageReader::Impl {
    // The mapping is owned here and released in the destructor; `file` views it.
    void* map = nullptr;
    std::size_t size = 0;
    std::string_view file;
    // Object number -> where its body starts in `file`, or in a decoded object stream.
    struct Where {
        const std::string_view* buffer = nullptr;
        std::size_t offset = 0;
    };
    std::map<int, Where> objects;
    // Decoded object streams stay here for the reader's whole lifetime, because Where entries and
    // stream views point into them. The string_views are allocated on the heap so their addresses
    // survive vector growth.
    std::vector<std::unique_ptr<std::string>> objectStreams;
    std::vector<std::unique_ptr<std::string_view>> views;
    // Holds the page's resources, box and rotation after inheriting from its ancestors. The box
    // defaults to 612 × 792 points.
    struct Page {
        Obj dict;
        Obj resources;
        double box[4] = {0, 0, 612, 792};
        int rotate = 0;
    };
    std::vector<Page> pages;

    ~Impl() {
        if (map) ::munmap(map, size);
    }

    // Parses the object body at offset. When the object is a dictionary followed by `stream`, its
    // data is attached. The declared Length is used only when it is nonzero, fits in the buffer
    // and does not pass the next "endstream"; otherwise the data runs up to that keyword or to the
    // end of the buffer.
    std::optional<Obj> parseAt(const std::string_view* buf, std::size_t offset) const {
        Lexer lx(*buf, offset);
        auto o = lx.next();
        if (!o) return std::nullopt;
        if (o->dict()) {
            const auto save = lx.pos();
            if (auto start = lx.streamStart()) {
                std::size_t len = 0;
                if (auto it = o->dict()->find("Length"); it != o->dict()->end()) {
                    Obj l = it->second;
                    // Length may be an indirect reference. Resolving it can lead to a parseAt of
                    // another object.
                    if (l.ref()) l = resolve(l, 1);
                    if (l.num() && *l.num() >= 0) len = static_cast<std::size_t>(*l.num());
                }
                const auto end = buf->find("endstream", *start);
                if (len == 0 || *start + len > buf->size() || (end != std::string_view::npos && *start + len > end))
                    len = end == std::string_view::npos ? buf->size() - *start : end - *start;
                o->isStream = true;
                o->stream = buf->substr(*start, len);
            } else {
                lx.seek(save);
            }
        }
        return o;
    }

    // Follows references for up to 16 steps, so a loop of references ends instead of spinning.
    // After 16 steps the reference itself is returned. A missing or unparsable target gives null.
    Obj resolve(Obj o, int depth = 0) const {
        while (o.ref() && depth++ < 16) {
            auto it = objects.find(o.ref()->num);
            if (it == objects.end()) return {};
            auto parsed = parseAt(it->second.buffer, it->second.offset);
            if (!parsed) return {};
            o = std::move(*parsed);
        }
        return o;
    }

    // The value is resolved before it is returned. A non-dictionary or a missing key gives null.
    Obj get(const Obj& dict, std::string_view key) const {
        const auto* d = dict.dict();
        if (!d) return {};
        auto it = d->find(key);
        return it == d->end() ? Obj{} : resolve(it->second);
    }

    // Flate-decoded stream data (several Flate filters in a row are fine); nothing for any
    // other filter. `rest` receives the filters left after the Flate ones.
    std::optional<std::string> decodeFlate(const Obj& stream, std::vector<std::string>* rest = nullptr,
                                           Obj* restParams = nullptr) const {
        // Filter may be one name or an array. With an array, DecodeParms is paired by index only
        // when it is an array too. A single filter takes DecodeParms as it is.
        std::vector<std::string> filters;
        std::vector<Obj> params;
        const Obj f = get(stream, "Filter");
        const Obj p = get(stream, "DecodeParms");
        if (f.name()) {
            filters.push_back(*f.name());
            params.push_back(p);
        } else if (f.array()) {
            for (std::size_t i = 0; i < f.array()->size(); ++i) {
                const Obj n = resolve((*f.array())[i]);
                if (!n.name()) return std::nullopt;
                filters.push_back(*n.name());
                params.push_back(p.array() && i < p.array()->size() ? resolve((*p.array())[i]) : Obj{});
            }
        }
        std::string data(stream.stream);
        std::size_t i = 0;
        // Flate filters are applied from the front of the list; "Fl" is the short form of
        // FlateDecode.
        for (; i < filters.size() && (filters[i] == "FlateDecode" || filters[i] == "Fl"); ++i) {
            auto out = inflate(data);
            if (!out) return std::nullopt;
            data = std::move(*out);
            const Obj pred = get(params[i], "Predictor");
            // PNG predictors (10 and above) are undone, with Columns, Colors and BitsPerComponent
            // defaulting to 1, 1 and 8. Predictor 2 (TIFF), or any other value above 1, is
            // refused.
            if (pred.num() && *pred.num() >= 10) {
                auto num = [&](const char* k, int dflt) {
                    const Obj v = get(params[i], k);
                    return v.num() ? static_cast<int>(*v.num()) : dflt;
                };
                if (!unpredictPng(data, num("Columns", 1), num("Colors", 1), num("BitsPerComponent", 8)))
                    return std::nullopt;
            } else if (pred.num() && *pred.num() > 1) {
                return std::nullopt;
            }
        }
        // With `rest`, the caller decides what the leftover filters mean. Without it, any
        // non-Flate filter left over makes the result nothing.
        if (rest) rest->assign(filters.begin() + static_cast<std::ptrdiff_t>(i), filters.end());
        else if (i < filters.size()) return std::nullopt;
        // restParams receives the parameters of the first filter that is left.
        if (restParams && i < params.size()) *restParams = params[i];
        return data;
    }

    void index() {
        // Every `N G obj` in the file, later ones winning (incremental updates append).
        std::size_t p = 0;
        while ((p = file.find("obj", p)) != std::string_view::npos) {
            const std::size_t at = p;
            p += 3;
            // The text before "obj" must be a number, white space, a number and white space. So
            // "endobj" and words like "objective" are passed over, while "12 0 obj" records object
            // 12 with its body starting right after "obj".
            if (at + 3 < file.size() && !isWhite(file[at + 3]) && !isDelim(file[at + 3])) continue;
            std::size_t q = at;
            while (q > 0 && isWhite(file[q - 1])) --q;
            std::size_t genEnd = q;
            while (q > 0 && std::isdigit(static_cast<unsigned char>(file[q - 1]))) --q;
            if (q == genEnd || q == 0 || !isWhite(file[q - 1])) continue;
            std::size_t r = q - 1;
            while (r > 0 && isWhite(file[r - 1])) --r;
            std::size_t numEnd = r;
            while (r > 0 && std::isdigit(static_cast<unsigned char>(file[r - 1]))) --r;
            // The object number must be at the start of the file or follow white space or a
            // delimiter, so "x12 0 obj" is not taken.
            if (r == numEnd || (r > 0 && !isWhite(file[r - 1]) && !isDelim(file[r - 1]))) continue;
            const int num = std::atoi(std::string(file.substr(r, numEnd - r)).c_str());
            objects[num] = {&file, at + 3};
        }
        // Objects kept inside object streams.
        std::vector<int> streams;
        // Object streams are listed first. They are decoded in the next loop, which adds entries
        // to `objects`.
        for (const auto& [num, where] : objects) {
            Lexer lx(file, where.offset);
            auto o = lx.next();
            if (o && o->dict()) {
                auto it = o->dict()->find("Type");
                if (it != o->dict()->end() && it->second.name() && *it->second.name() == "ObjStm")
                    streams.push_back(num);
            }
        }
        for (int s : streams) {
            auto o = parseAt(&file, objects[s].offset);
            if (!o || !o->isStream) continue;
            auto data = decodeFlate(*o);
            const Obj n = get(*o, "N"), first = get(*o, "First");
            if (!data || !n.num() || !first.num()) continue;
            objectStreams.push_back(std::make_unique<std::string>(std::move(*data)));
            views.push_back(std::make_unique<std::string_view>(*objectStreams.back()));
            const std::string_view* buf = views.back().get();
            Lexer lx(*buf);
            // The decoded data starts with N pairs of object number and offset, with offsets
            // relative to First. So the pair (7, 20) with First 50 puts object 7 at byte 70 of the
            // decoded data.
            for (int k = 0; k < static_cast<int>(*n.num()); ++k) {
                auto on = lx.next();
                auto off = lx.next();
                if (!on || !off || !on->num() || !off->num()) break;
                const int num = static_cast<int>(*on->num());
                // A plain object of the same number is a later update of it.
                if (!objects.count(num)) objects[num] = {buf, static_cast<std::size_t>(*first.num() + *off->num())};
            }
        }
    }

    Obj catalog() const {
        // The last trailer (classic or cross-reference stream) names the root.
        std::size_t t = file.rfind("trailer");
        if (t != std::string_view::npos) {
            Lexer lx(file, t + 7);
            if (auto d = lx.next(); d && d->dict()) {
                Obj root = get(*d, "Root");
                if (root.dict()) return root;
            }
        }
        // Used when no trailer gives a usable root. The root named by the highest-numbered XRef
        // stream wins; when there is none, the lowest-numbered Catalog object is used.
        Obj found;
        for (const auto& [num, where] : objects) {
            Lexer lx(*where.buffer, where.offset);
            auto o = lx.next();
            if (!o || !o->dict()) continue;
            const Obj type = get(*o, "Type");
            if (type.name() && *type.name() == "XRef") {
                Obj root = get(*o, "Root");
                if (root.dict()) found = root;
            } else if (type.name() && *type.name() == "Catalog" && !found.dict()) {
                found = *o;
            }
        }
        return found;
    }

    // Walks the page tree depth first. `inherited` is passed by value, so each branch carries its
    // ancestors' Resources, box and Rotate down to its leaves, and any node without Kids counts as
    // a page. `seen` skips kid references already visited, so a tree that points back into itself
    // does not repeat pages. The walk stops at depth 32 or after 100000 pages.
    void collectPages(const Obj& node, Page inherited, int depth, std::set<int>& seen) {
        if (depth > 32 || !node.dict() || pages.size() > 100000) return;
        if (Obj r = get(node, "Resources"); r.dict()) inherited.resources = r;
        // CropBox is read after MediaBox, so when both are valid the crop box wins. Corners are
        // sorted so that box[0] ≤ box[2] and box[1] ≤ box[3]; for example, [612 792 0 0] becomes 0
        // 0 612 792.
        for (const char* key : {"MediaBox", "CropBox"}) {
            const Obj b = get(node, key);
            if (b.array() && b.array()->size() == 4) {
                double v[4];
                bool ok = true;
                for (int i = 0; i < 4; ++i) {
                    const Obj n = resolve((*b.array())[i]);
                    ok = ok && n.num();
                    v[i] = n.num() ? *n.num() : 0;
                }
                if (ok) {
                    inherited.box[0] = std::min(v[0], v[2]);
                    inherited.box[1] = std::min(v[1], v[3]);
                    inherited.box[2] = std::max(v[0], v[2]);
                    inherited.box[3] = std::max(v[1], v[3]);
                }
            }
        }
        if (Obj rot = get(node, "Rotate"); rot.num())
            inherited.rotate = ((static_cast<int>(*rot.num()) % 360) + 360) % 360;
        const Obj kids = get(node, "Kids");
        if (kids.array()) {
            for (const auto& k : *kids.array())
                if (!k.ref() || seen.insert(k.ref()->num).second) collectPages(resolve(k), inherited, depth + 1, seen);
        } else {
            inherited.dict = node;
            pages.push_back(std::move(inherited));
        }
    }

    // ---- content ------------------------------------------------------------------------------

    struct Scan {
        int images = 0;
        bool other = false; // text, drawings, inline images, shadings: anything but one picture
        Obj image;
        Affine ctm;
    };

    // Interprets only what decides whether the page is one picture. q, Q and cm track the current
    // matrix. Do looks up XObjects and recurses into forms up to depth 4, using each form's Matrix
    // and Resources. Any text or painting operator sets `other`. Scanning stops once `other` is
    // set or a second image is seen.
    void scanContent(std::string_view content, const Obj& resources, const Affine& base, Scan& scan, int depth) const {
        Lexer lx(content);
        std::vector<Obj> operands;
        std::vector<Affine> stack;
        Affine ctm = base;
        // Takes the last n operands as numbers. Too few operands, or one that is not a number,
        // makes cm be ignored.
        auto nums = [&](std::size_t n, double* out) {
            if (operands.size() < n) return false;
            for (std::size_t i = 0; i < n; ++i) {
                const auto* v = operands[operands.size() - n + i].num();
                if (!v) return false;
                out[i] = *v;
            }
            return true;
        };
        while (!lx.atEnd() && !scan.other && scan.images <= 1) {
            auto o = lx.next();
            // An unreadable token ends the scan and marks the page as more than one picture.
            if (!o) {
                scan.other = true;
                return;
            }
            if (!o->op()) {
                operands.push_back(std::move(*o));
                continue;
            }
            const std::string& op = o->op()->s;
            if (op == "q") {
                stack.push_back(ctm);
            } else if (op == "Q") {
                // A Q with no matching q is ignored.
                if (!stack.empty()) {
                    ctm = stack.back();
                    stack.pop_back();
                }
            } else if (op == "cm") {
                double m[6];
                // The new matrix is applied before the current one: a point goes through m first
                // and then through ctm.
                if (nums(6, m)) ctm = Affine{m[0], m[1], m[2], m[3], m[4], m[5]}.then(ctm);
            } else if (op == "Do") {
                if (operands.empty() || !operands.back().name()) {
                    scan.other = true;
                    return;
                }
                const Obj x = get(get(resources, "XObject"), *operands.back().name());
                const Obj sub = get(x, "Subtype");
                if (sub.name() && *sub.name() == "Image") {
                    if (++scan.images == 1) {
                        scan.image = x;
                        scan.ctm = ctm;
                    }
                } else if (sub.name() && *sub.name() == "Form" && x.isStream && depth < 4) {
                    Affine m;
                    const Obj mat = get(x, "Matrix");
                    if (mat.array() && mat.array()->size() == 6) {
                        double v[6];
                        for (int i = 0; i < 6; ++i) {
                            const Obj n = resolve((*mat.array())[i]);
                            v[i] = n.num() ? *n.num() : 0;
                        }
                        m = Affine{v[0], v[1], v[2], v[3], v[4], v[5]};
                    }
                    const Obj res = get(x, "Resources");
                    auto data = decodeFlate(x);
                    if (!data) {
                        scan.other = true;
                        return;
                    }
                    scanContent(*data, res.dict() ? res : resources, m.then(ctm), scan, depth + 1);
                } else {
                    scan.other = true;
                }
            } else if (op == "Tj" || op == "TJ" || op == "'" || op == "\"" || op == "BI" || op == "sh" || op == "f" ||
                       op == "F" || op == "f*" || op == "S" || op == "s" || op == "B" || op == "B*" || op == "b" ||
                       op == "b*") {
                scan.other = true;
            }
            // Operands belong to a single operator, so they are dropped after each one.
            operands.clear();
        }
    }

    // Returns the page size as shown, and also the image when the content draws exactly one image
    // and nothing else. A bad index, or a content stream that cannot be decoded, gives nothing. A
    // page with other content still gets its size.
    std::optional<PageLayout> layout(int index) const {
        if (index < 0 || index >= static_cast<int>(pages.size())) return std::nullopt;
        const Page& pg = pages[static_cast<std::size_t>(index)];
        const double x0 = pg.box[0], y0 = pg.box[1], x1 = pg.box[2], y1 = pg.box[3];
        PageLayout out;
        Affine toShown; // default user space -> the page as shown, origin top-left
        switch (pg.rotate) {
        case 90: toShown = {0, 1, 1, 0, -y0, -x0}; break;
        case 180: toShown = {-1, 0, 0, 1, x1, -y0}; break;
        case 270: toShown = {0, -1, -1, 0, y1, x1}; break;
        default: toShown = {1, 0, 0, -1, -x0, y1}; break;
        }
        // For 90 and 270 the box is turned sideways, so a 612 × 792 box rotated 90 is 792 wide and
        // 612 high.
        const bool sideways = pg.rotate == 90 || pg.rotate == 270;
        out.width = sideways ? y1 - y0 : x1 - x0;
        out.height = sideways ? x1 - x0 : y1 - y0;

        std::string content;
        const Obj contents = get(pg.dict, "Contents");
        // Content streams are joined with newlines, so a token at the end of one cannot run into
        // the start of the next. Any part that is not a stream, or that uses a filter other than
        // Flate, makes the whole layout nothing.
        auto append = [&](const Obj& s) {
            if (!s.isStream) return false;
            auto d = decodeFlate(s);
            if (!d) return false;
            content += *d;
            content += '\n';
            return true;
        };
        if (contents.array()) {
            for (const auto& c : *contents.array())
                if (!append(resolve(c))) return std::nullopt;
        } else if (contents.isStream) {
            if (!append(contents)) return std::nullopt;
        }
        Scan scan;
        scanContent(content, pg.resources, Affine{}, scan, 0);
        // Pages with anything besides a single image get only their size.
        if (scan.other || scan.images != 1) return out;

        const Obj& im = scan.image;
        PageImage img;
        const Obj w = get(im, "Width"), h = get(im, "Height"), bpc = get(im, "BitsPerComponent");
        // Width and Height must be at least 1, since they are the divisors in toPage below.
        if (!w.num() || !h.num() || *w.num() < 1 || *h.num() < 1) return out;
        img.width = static_cast<int>(*w.num());
        img.height = static_cast<int>(*h.num());
        img.bitsPerComponent = bpc.num() ? static_cast<int>(*bpc.num()) : 8;
        const Obj mask = get(im, "ImageMask");
        const Obj cs = get(im, "ColorSpace");
        // components stays 0 for colour spaces not recognised here, such as Indexed or Separation,
        // and for image masks.
        img.components = 0;
        if (cs.name()) {
            const auto& n = *cs.name();
            img.components = n == "DeviceGray" || n == "CalGray" || n == "G" ? 1
                             : n == "DeviceRGB" || n == "RGB"                ? 3
                             : n == "DeviceCMYK" || n == "CMYK"              ? 4
                                                                             : 0;
        } else if (cs.array() && !cs.array()->empty()) {
            const Obj fam = resolve((*cs.array())[0]);
            // For ICCBased, the component count is the N of the profile stream.
            if (fam.name() && *fam.name() == "ICCBased" && cs.array()->size() > 1) {
                const Obj n = get(resolve((*cs.array())[1]), "N");
                img.components = n.num() ? static_cast<int>(*n.num()) : 0;
            } else if (fam.name() && (*fam.name() == "CalGray" || *fam.name() == "CalRGB")) {
                img.components = *fam.name() == "CalGray" ? 1 : 3;
            }
        }
        if (std::holds_alternative<bool>(mask.v) && std::get<bool>(mask.v)) img.components = 0;
        // Only the first Decode value is checked. A first value above 0.5, as in [1 0], marks the
        // samples as inverted.
        if (const Obj dec = get(im, "Decode"); dec.array() && dec.array()->size() >= 2) {
            const Obj first = resolve((*dec.array())[0]);
            img.inverted = first.num() && *first.num() > 0.5;
        }
        // Picture pixel (u, v) -> unit square (u / W, 1 - v / H) -> page -> shown.
        img.toPage = Affine{1.0 / img.width, 0, 0, -1.0 / img.height, 0, 1}.then(scan.ctm).then(toShown);

        std::vector<std::string> rest;
        // The stream is kept as raw samples when only Flate filters were applied, and as JPEG when
        // exactly one DCT filter is left. Any other filter chain leaves encoding and data unset,
        // while the image's geometry is still returned.
        if (auto data = decodeFlate(im, &rest)) {
            if (rest.empty()) {
                img.encoding = "raw";
                img.data = std::move(*data);
            } else if (rest.size() == 1 && (rest[0] == "DCTDecode" || rest[0] == "DCT")) {
                img.encoding = "jpeg";
                img.data = std::move(*data);
            }
        }
        out.image = std::move(img);
        return out;
    }
};

std::shared_ptr<const PdfImageReader> PdfImageReader::open(const std::string& path) {
    // The whole file is mapped read-only. The descriptor is closed right after mmap because a
    // mapping stays valid on its own. A missing or empty file, a failed map, a parse exception or
    // a document with no pages all give nullptr.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
        ::close(fd);
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->size = static_cast<std::size_t>(st.st_size);
    impl->map = ::mmap(nullptr, impl->size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (impl->map == MAP_FAILED) {
        // map is cleared so that Impl's destructor does not try to unmap MAP_FAILED.
        impl->map = nullptr;
        return nullptr;
    }
    impl->file = std::string_view(static_cast<const char*>(impl->map), impl->size);
    // Exceptions thrown while parsing malformed data end the open with nullptr instead of
    // escaping.
    try {
        impl->index();
        const Obj cat = impl->catalog();
        std::set<int> seen;
        // The traversal starts from the catalog's Pages with the default box, no rotation and no
        // resources.
        impl->collectPages(impl->get(cat, "Pages"), Impl::Page{}, 0, seen);
    } catch (const std::exception&) {
        return nullptr;
    }
    if (impl->pages.empty()) return nullptr;
    return std::shared_ptr<const PdfImageReader>(new PdfImageReader(std::move(impl)));
}

PdfImageReader::PdfImageReader(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}
PdfImageReader::~PdfImageReader() = default;

int PdfImageReader::pageCount() const { return static_cast<int>(_impl->pages.size()); }

std::optional<PageLayout> PdfImageReader::layout(int pageIndex) const {
    // Exceptions from parsing the page's objects give nothing, the same as a page whose content
    // cannot be decoded.
    try {
        return _impl->layout(pageIndex);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
