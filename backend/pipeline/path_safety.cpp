/*
 * Turns metadata values, uploaded names and folder templates into path segments and relative
 * folders, and compares resolved paths with a root. sanitizeSegment does the core work, and both
 * safeFileName and renderFolder end in it. folderName and folderKey reduce different spellings of
 * one value to a shared name or key, and reuseExistingFolders uses that key to map a rendered
 * folder onto folders already on disk. uniqueName picks a free name inside a folder. fromUtf8,
 * toUtf8 and join keep every conversion between text and path in UTF-8 on every platform.
 */
#include "pipeline/path_safety.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace fs = std::filesystem;

namespace paths {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not valid.
size_t utf8Length(std::string_view s, size_t i) {
    // The lead byte sets the length: 0xxxxxxx gives one byte, 110xxxxx two, 1110xxxx three and
    // 11110xxx four. A stray continuation byte (10xxxxxx) or a byte of 0xF8 and above gives 0.
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // A sequence that runs past the end of s is invalid, so a character cut off at the end of the
    // value is rejected instead of being read past the end.
    if (n == 0 || i + n > s.size()) return 0;
    // Every following byte must be 10xxxxxx. For example, 0xC3 0x28 fails here because 0x28 & 0xC0
    // is 0.
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    // Lead bytes 0xC0 and 0xC1 can only encode code points below 0x80, so two-byte sequences
    // starting with them are refused.
    if (n == 2 && c < 0xC2) return 0; // overlong
    return n;
}

// Only the part before the first dot is compared, with trailing spaces removed and letters
// upper-cased. So "con", "Nul.txt" and "LPT1 .pdf" all match.
bool isReservedDeviceName(const std::string& segment) {
    std::string base = segment.substr(0, segment.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    std::string up;
    for (char c : base) up.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    static const std::array<const char*, 4> plain = {"CON", "PRN", "AUX", "NUL"};
    for (const char* r : plain)
        if (up == r) return true;
    // COM or LPT followed by exactly one digit: "com1" and "LPT9" match, "COM0" matches too, and
    // "COM10" does not because its size is 5.
    if (up.size() == 4 && (up.rfind("COM", 0) == 0 || up.rfind("LPT", 0) == 0) &&
        std::isdigit(static_cast<unsigned char>(up[3])))
        return true;
    return false;
}

void trimEnds(std::string& s) {
    // Windows drops trailing dots and spaces, which would make two names collide.
    while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
    // Leading spaces are stripped after the trailing run. So "  a. " becomes "a", and "  . "
    // becomes empty.
    size_t start = s.find_first_not_of(' ');
    s = start == std::string::npos ? std::string() : s.substr(start);
}

} // namespace

// Works through the value one UTF-8 sequence at a time. Invalid bytes and the single-byte
// characters in the forbidden set become '_', and every other sequence is copied whole, so the
// output is valid UTF-8 even when the input is not.
std::string sanitizeSegment(std::string_view value, size_t maxBytes) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size();) {
        size_t n = utf8Length(value, i);
        // Each invalid byte is replaced on its own and the scan resumes at the very next byte, so
        // 0xFF 0x41 gives "_A".
        if (n == 0) {
            out.push_back('_');
            ++i;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(value[i]);
        // Only one-byte characters are tested: control characters, DEL and the characters Windows
        // forbids in names. This also turns '/' and '\' into '_', so a value can never add a
        // folder level.
        if (n == 1 && (c < 0x20 || c == 0x7F ||
                       std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos)) {
            out.push_back('_');
        } else {
            out.append(value.substr(i, n));
        }
        i += n;
    }
    trimEnds(out);
    // Leading dots would make "..", "." or hidden entries.
    for (char& c : out) {
        if (c != '.') break;
        c = '_';
    }
    if (out.size() > maxBytes) {
        // The cut moves back over continuation bytes so that no multi-byte character is split.
        // With maxBytes 3 and "ab\xC3\xA9" (4 bytes), out[3] is a continuation byte, so cut
        // becomes 2 and "ab" is kept.
        size_t cut = maxBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
        // Trimmed again because the cut can leave a trailing dot or space.
        trimEnds(out);
    }
    // An empty result becomes "Unknown". This comes from empty input or from input made only of
    // dots and spaces.
    if (out.empty()) return "Unknown";
    // A reserved device name gets a leading '_', so "CON" becomes "_CON".
    if (isReservedDeviceName(out)) out = "_" + out;
    return out;
}

// Keeps only the part after the last '/' or '\'. A ".pdf" suffix in any letter case is removed
// before sanitising and added back in lower case, so "dir\Scan.PDF" gives "Scan.pdf".
std::string safeFileName(std::string_view name) {
    size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name = name.substr(slash + 1);
    std::string stem(name);
    std::string lower;
    for (char c : stem) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".pdf") == 0) stem.resize(stem.size() - 4);
    std::string safe = sanitizeSegment(stem, 150);
    // An empty stem, or one made only of dots and spaces, sanitises to "Unknown"; such a file
    // becomes "document.pdf" instead. For example, "x/.pdf" gives "document.pdf", while a file
    // really named "Unknown.pdf" keeps its name.
    if (safe == "Unknown" && stem.find_first_not_of(" ._") == std::string::npos) safe = "document";
    return safe + ".pdf";
}

// Strings are returned without JSON quotes. Null gives "", which renderFolder then shows as
// "Unknown". Any other value gives its JSON text from dumpJson.
std::string valueText(const Json& value) {
    if (value.is_null()) return "";
    if (value.is_string()) return value.get<std::string>();
    return dumpJson(value);
}

// Each run of spaces, underscores, tabs or line breaks becomes one '_', and runs at the start or
// end are dropped, so "  a _ b  " gives "a_b". No other character changes; '/' is left for
// sanitizeSegment to replace.
std::string folderName(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    bool gap = false;
    for (char c : value) {
        if (c == ' ' || c == '_' || c == '\t' || c == '\r' || c == '\n') {
            gap = true;
            continue;
        }
        if (gap && !out.empty()) out.push_back('_');
        gap = false;
        out.push_back(c);
    }
    return out;
}

// Trailing dots and underscores are stripped after folderName, so "Smith." and "smith_" share the
// key "smith". Letters are lowered byte by byte with std::tolower.
std::string folderKey(std::string_view name) {
    std::string key = folderName(name);
    while (!key.empty() && (key.back() == '.' || key.back() == '_')) key.pop_back();
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

std::vector<std::string> segments(std::string_view relative) {
    std::vector<std::string> out;
    size_t start = 0;
    // The loop runs while start is at most size(), so the part after the last '/' is taken. Empty
    // parts from "//" or from a leading or trailing '/' are skipped.
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        if (end > start) out.emplace_back(relative.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Builds two things side by side: `current` as a disk path and `out` as "/"-separated text. Each
// segment is chosen from what exists under `current`.
std::string reuseExistingFolders(const fs::path& root, const std::string& relative) {
    std::string out;
    fs::path current = root;
    bool onDisk = true; // below a folder that does not exist yet nothing can match
    for (const auto& segment : segments(relative)) {
        std::string chosen = segment;
        if (onDisk) {
            std::error_code ec;
            // A name that already is a directory is used without listing the folder. An error
            // while checking counts as "not a directory".
            if (!fs::is_directory(current / fromUtf8(segment), ec)) {
                const std::string key = folderKey(segment);
                std::string match;
                // An error while listing ends the scan quietly and leaves no match.
                for (fs::directory_iterator it(current, ec), stop; !ec && it != stop; it.increment(ec)) {
                    std::error_code typeEc;
                    // Symlinks are skipped even when they point to a directory, because
                    // is_directory follows links.
                    if (!it->is_directory(typeEc) || it->is_symlink(typeEc)) continue;
                    const std::string name = toUtf8(it->path().filename());
                    // The review folder is never a document's archive folder, however spelled.
                    if (out.empty() && name == kManualReview) continue;
                    // The smallest name wins, so the choice does not depend on listing order.
                    if (folderKey(name) == key && (match.empty() || name < match)) match = name;
                }
                // After a segment finds no match, all deeper segments are new as well, so they are
                // copied as given without touching the disk.
                if (!match.empty()) chosen = match;
                else onDisk = false;
            }
        }
        current /= fromUtf8(chosen);
        if (!out.empty()) out += "/";
        out += chosen;
    }
    return out;
}

// Splits the template on either separator and drops empty and "." parts. Each {key} is replaced by
// its sanitised value, and literal text around it is sanitised together with the whole segment.
// For example, "Organized_Archives/{type}/{vendor} x", with type missing and vendor "A/B", gives
// "Unknown/A_B x".
std::string renderFolder(const std::string& folderStructure, const Json& metadata) {
    std::vector<std::string> segments;
    std::string seg;
    auto flush = [&] {
        if (!seg.empty() && seg != ".") segments.push_back(seg);
        seg.clear();
    };
    for (char c : folderStructure) {
        if (c == '/' || c == '\\') flush();
        else seg.push_back(c);
    }
    flush();
    // The template names the archive folder itself first; everything lives below it.
    if (!segments.empty() && segments.front() == kArchiveFolder) segments.erase(segments.begin());

    std::string folder;
    for (const auto& s : segments) {
        std::string rendered;
        for (size_t i = 0; i < s.size();) {
            if (s[i] == '{') {
                size_t end = s.find('}', i);
                // A '{' with no closing '}' is copied as literal text.
                if (end != std::string::npos) {
                    std::string key = s.substr(i + 1, end - i - 1);
                    std::string text = metadata.contains(key) ? valueText(metadata[key]) : "";
                    // Missing keys and values made only of whitespace both render as "Unknown", so
                    // no level comes out empty.
                    if (text.find_first_not_of(" \t\r\n") == std::string::npos) text = "Unknown";
                    // A value is never allowed to add a level: separators become underscores.
                    rendered += sanitizeSegment(folderName(text));
                    i = end + 1;
                    continue;
                }
            }
            rendered.push_back(s[i++]);
        }
        std::string safe = sanitizeSegment(rendered);
        // Any spelling of the review folder (on a case-insensitive disk too) is kept apart from it.
        if (folder.empty() && folderKey(safe) == folderKey(kManualReview)) safe += "_";
        if (!folder.empty()) folder += "/";
        folder += safe;
    }
    return folder;
}

bool plainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Both paths are resolved with weakly_canonical and then compared element by element. Any
// resolution error counts as outside.
bool isInside(const fs::path& path, const fs::path& root, bool allowRoot) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(path, ec);
    if (ec) return false;
    fs::path r = fs::weakly_canonical(root, ec);
    if (ec) return false;
    auto pit = p.begin();
    // Each element of root must equal the element in the same place in path.
    for (auto rit = r.begin(); rit != r.end(); ++rit, ++pit) {
        if (rit->empty()) continue; // trailing separator of root
        if (pit == p.end() || *pit != *rit) return false;
    }
    while (pit != p.end() && pit->empty()) ++pit;
    return allowRoot || pit != p.end();
}

std::string uniqueName(const fs::path& folder, const std::string& name,
                       const std::function<bool(const fs::path&)>& taken) {
    // symlink_status looks at the link itself, so a dangling symlink still counts as taken.
    auto free = [&](const std::string& candidate) {
        fs::path p = folder / fromUtf8(candidate);
        std::error_code ec;
        return !fs::exists(fs::symlink_status(p, ec)) && !(taken && taken(p));
    };
    if (free(name)) return name;
    std::string stem = name, ext;
    // The extension runs from the last dot unless that dot comes first. So "a.tar.gz" gives "a.tar
    // (1).gz", and ".env" gives ".env (1)".
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        stem = name.substr(0, dot);
        ext = name.substr(dot);
    }
    // Counts upward with no limit until a free name turns up.
    for (int n = 1;; ++n) {
        std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
        if (free(candidate)) return candidate;
    }
}

fs::path fromUtf8(const std::string& text) {
    // Going through char8_t makes the bytes be read as UTF-8 on every platform, not in the native
    // narrow encoding.
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string toUtf8(const fs::path& path) {
    auto u8 = path.u8string();
    return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
}

// Empty parts are skipped, so a leading or doubled '/' never makes the result absolute or adds an
// empty element.
fs::path join(const fs::path& base, const std::string& relative) {
    fs::path out = base;
    std::string seg;
    for (size_t i = 0; i <= relative.size(); ++i) {
        if (i == relative.size() || relative[i] == '/') {
            if (!seg.empty()) out /= fromUtf8(seg);
            seg.clear();
        } else {
            seg.push_back(relative[i]);
        }
    }
    return out;
}

} // namespace paths
