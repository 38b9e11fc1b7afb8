#pragma once

// The pieces the listing reader (listing_reader.cpp) is made of: where each member it
// reads goes, the texts a listing repeats (made once), and nested values kept as their
// JSON text.

#include <QString>

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ListingValues {

QString qs(std::string_view s);

// Where a member's value goes: a list of the listing, a field of a record or a folder, a
// metadata value or the page it was read on; Ignored for members that are not read.
enum class Slot : unsigned char {
    Ignored,
    Files,
    Folders,
    Id,
    Name,
    OriginalName,
    Status,
    Metadata,
    RoutedPath,
    AbsolutePath,
    Path,
    Timestamp,
    Subfolder,
    FolderName,
    FolderPath,
    MetaField,
    FieldSources,
    SourcePage,
};

// The slot of a member by its name: of the listing's top object, of a document record,
// of a folder record.
Slot topSlot(std::string_view name);
Slot recordSlot(std::string_view name);
Slot folderSlot(std::string_view name);

// Texts made once per reply and shared by every record that repeats them.
class SharedTexts {
public:
    const QString& get(std::string_view utf8);

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> _texts;
};

// A nested value (an object or a list) read where a text belongs, kept as its JSON
// text. Started at its opening bracket, it takes every event inside it until end()
// says its closing bracket came.
class Capture {
public:
    bool active() const { return !_open.empty(); }
    void begin(bool object);
    void key(std::string_view name) { _key = name; }
    // A scalar, or a nested object or list that then stays open until its end().
    void add(nlohmann::ordered_json value);
    // Closes the innermost open value; true when that was the captured value itself.
    bool end();
    QString text() const { return qs(_value.dump()); }

private:
    nlohmann::ordered_json _value;
    std::vector<nlohmann::ordered_json*> _open;
    std::string _key;
};

} // namespace ListingValues
