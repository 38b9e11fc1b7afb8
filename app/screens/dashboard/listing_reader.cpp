#include "screens/dashboard/listing_reader.h"

#include "utils/json_events.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

using nlohmann::ordered_json;

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Texts made once per reply and shared by every record that repeats them.
class SharedTexts {
public:
    const QString& get(std::string_view utf8) {
        if (const auto it = _texts.find(utf8); it != _texts.end()) return it->second;
        return _texts.emplace(std::string(utf8), qs(utf8)).first->second;
    }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> _texts;
};

// One scalar value as the records keep it: none for null, else its text form.
struct Scalar {
    bool isNull = true;
    bool isString = false;
    std::string_view utf8; // a string's bytes
    QString text;          // the text form of anything else
};

class Reader final : public JsonEventHandler {
public:
    // What the body is: the recursive listing (its folders are not read), a folder's
    // listing, or one record.
    enum class Root { History, Folder, Record };
    explicit Reader(Root root) : _root(root) {}

    ArchiveListing listing;
    DocumentRecord record; // the record read when the root is a record
    std::string shapeError;

    // ---- events ----

    bool null() override { return inCapture() ? captureValue(ordered_json()) : scalar(Scalar{}); }
    bool boolean(bool value) override {
        if (inCapture()) return captureValue(ordered_json(value));
        return scalar({false, false, {}, value ? QStringLiteral("true") : QStringLiteral("false")});
    }
    bool integer(std::int64_t value) override {
        if (inCapture()) return captureValue(ordered_json(value));
        return scalar({false, false, {}, QString::number(value)});
    }
    bool unsignedInteger(std::uint64_t value) override {
        if (inCapture()) return captureValue(ordered_json(value));
        return scalar({false, false, {}, QString::number(value)});
    }
    bool real(double value) override {
        if (inCapture()) return captureValue(ordered_json(value));
        // The decoded value's own text form (2.0 stays "2.0", 2.50 becomes "2.5").
        return scalar({false, false, {}, qs(ordered_json(value).dump())});
    }
    bool string(std::string_view value) override {
        if (inCapture()) return captureValue(ordered_json(std::string(value)));
        return scalar({false, true, value, {}});
    }

    bool key(std::string_view name) override {
        switch (top()) {
        case Frame::Capture: _captureKey = name; return true;
        case Frame::Skip: return true;
        case Frame::Top:
            _slot = topSlot(name);
            if (_slot == Slot::Folders && _root != Root::Folder) _slot = Slot::Ignored;
            return true;
        case Frame::Record: _slot = recordSlot(name); return clearSlot();
        case Frame::Folder: _slot = folderSlot(name); return true;
        case Frame::Metadata:
            _metaKey = _shared.get(name);
            _slot = Slot::MetaField;
            return true;
        case Frame::Sources: _metaKey = _shared.get(name); return true;
        case Frame::Source: _slot = name == "page" ? Slot::SourcePage : Slot::Ignored; return true;
        default: return fail("key outside an object");
        }
    }

    bool startObject() override { return startNested(true); }
    bool startArray() override { return startNested(false); }
    bool endObject() override { return endNested(); }
    bool endArray() override { return endNested(); }

private:
    enum class Frame : quint8 { None, Top, Files, Folders, Record, Folder, Metadata, Sources, Source, Skip, Capture };
    enum class Slot : quint8 {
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

    Frame top() const { return _frames.empty() ? Frame::None : _frames.back(); }
    bool inCapture() const { return top() == Frame::Capture; }

    bool fail(const char* what) {
        if (shapeError.empty()) shapeError = std::string("Unexpected reply shape: ") + what;
        return false;
    }

    static Slot topSlot(std::string_view name) {
        if (name == "files") return Slot::Files;
        if (name == "folders") return Slot::Folders;
        return Slot::Ignored;
    }
    static Slot recordSlot(std::string_view name) {
        switch (name.size()) {
        case 2: return name == "id" ? Slot::Id : Slot::Ignored;
        case 4:
            if (name == "name") return Slot::Name;
            return name == "path" ? Slot::Path : Slot::Ignored;
        case 6: return name == "status" ? Slot::Status : Slot::Ignored;
        case 8: return name == "metadata" ? Slot::Metadata : Slot::Ignored;
        case 9:
            if (name == "timestamp") return Slot::Timestamp;
            return name == "subfolder" ? Slot::Subfolder : Slot::Ignored;
        case 11: return name == "routed_path" ? Slot::RoutedPath : Slot::Ignored;
        case 13:
            if (name == "original_name") return Slot::OriginalName;
            if (name == "field_sources") return Slot::FieldSources;
            return name == "absolute_path" ? Slot::AbsolutePath : Slot::Ignored;
        default: return Slot::Ignored;
        }
    }
    static Slot folderSlot(std::string_view name) {
        if (name == "name") return Slot::FolderName;
        if (name == "path") return Slot::FolderPath;
        return Slot::Ignored;
    }

    // A key given again replaces what its first value set, also with null.
    bool clearSlot() {
        if (_slot == Slot::RoutedPath) _routedValid = false;
        if (_slot == Slot::Id) _current.id.reset(), _current.idText.reset();
        else if (_slot == Slot::Metadata) _current.metadata.reset();
        else if (_slot == Slot::FieldSources) _current.sourcePages.clear();
        else if (std::optional<QString>* text = textSlot()) text->reset();
        return true;
    }

    std::optional<QString>* textSlot() {
        switch (_slot) {
        case Slot::Name: return &_current.name;
        case Slot::OriginalName: return &_current.originalName;
        case Slot::Status: return &_current.status;
        case Slot::RoutedPath: return &_current.routedPath;
        case Slot::AbsolutePath: return &_current.absolutePath;
        case Slot::Path: return &_current.path;
        case Slot::Timestamp: return &_current.timestamp;
        case Slot::Subfolder: return &_current.subfolder;
        default: return nullptr;
        }
    }

    // Shared texts are few (keys, statuses) so the table stays small and hot; values
    // are mostly unique and made as they come.
    QString textOf(const Scalar& v, bool share) {
        if (!v.isString) return v.text;
        return share ? _shared.get(v.utf8) : qs(v.utf8);
    }

    // A value where the current frame and key put it.
    bool scalar(const Scalar& v) {
        switch (top()) {
        case Frame::Capture: return true; // handled by the events
        case Frame::Skip: return true;
        case Frame::None: return fail(_root != Root::Record ? "archive listing" : "document record");
        case Frame::Top:
            if (_slot == Slot::Files && !v.isNull) return fail("files");
            if (_slot == Slot::Folders && !v.isNull) return fail("folders");
            if (_slot == Slot::Files) listing.files.clear();
            if (_slot == Slot::Folders) listing.folders.clear();
            return true;
        case Frame::Files: return fail("document record");
        case Frame::Folders: return fail("folder record");
        case Frame::Record:
            setRecordText(v.isNull ? std::nullopt : std::optional<QString>(textFor(v)), v.isString);
            return true;
        case Frame::Folder:
            if (_slot == Slot::FolderName) _folder.name = v.isNull ? QString() : textOf(v, false);
            if (_slot == Slot::FolderPath) _folder.path = v.isNull ? QString() : textOf(v, false);
            return true;
        case Frame::Metadata: setMetaField(v.isNull, v.isNull ? QString() : textOf(v, false)); return true;
        case Frame::Sources: setSourcePage(0); return true; // null: not in the document
        case Frame::Source:
            if (_slot == Slot::SourcePage && !v.isString && !v.isNull) _sourcePage = std::max(0, v.text.toInt());
            return true;
        }
        return true;
    }

    // A field given twice keeps its first place and takes the last page.
    void setSourcePage(int page) {
        for (auto& [key, p] : _sources) {
            if (key.constData() == _metaKey.constData()) {
                p = page;
                return;
            }
        }
        _sources.append({_metaKey, page});
    }

    // Texts of a record's own fields: statuses repeat, the rest is shared when it
    // repeats the record's routed path (the absolute path usually does).
    QString textFor(const Scalar& v) {
        if (_slot == Slot::Status) return textOf(v, true);
        if (v.isString && _slot == Slot::AbsolutePath && _routedValid && _routedUtf8 == v.utf8)
            return *_current.routedPath;
        if (_slot == Slot::RoutedPath) {
            _routedValid = v.isString;
            if (v.isString) _routedUtf8.assign(v.utf8);
        }
        return textOf(v, false);
    }

    void setRecordText(std::optional<QString> text, bool isString) {
        if (_slot == Slot::Id) {
            _current.idText = text;
            _current.id = isString ? std::move(text) : std::nullopt;
        } else if (std::optional<QString>* slot = textSlot()) {
            *slot = std::move(text);
        }
        // A `metadata` that is not an object counts as none (cleared at its key).
    }

    void setMetaField(bool isNull, QString text) {
        // A key given twice keeps its first place and takes the last value.
        for (MetaField& f : _fields) {
            if (f.key.constData() == _metaKey.constData()) {
                f.text = std::move(text);
                f.isNull = isNull;
                return;
            }
        }
        _fields.append({_metaKey, std::move(text), isNull});
    }

    bool startNested(bool object) {
        switch (top()) {
        case Frame::Capture: return captureValue(object ? ordered_json::object() : ordered_json::array());
        case Frame::Skip: return push(Frame::Skip);
        case Frame::None:
            if (!object) return fail(_root != Root::Record ? "archive listing" : "document record");
            if (_root == Root::Record) return beginRecord();
            return push(Frame::Top);
        case Frame::Top:
            if (_slot == Slot::Files || _slot == Slot::Folders) {
                if (object) return fail(_slot == Slot::Files ? "files" : "folders");
                if (_slot == Slot::Files) listing.files.clear();
                else listing.folders.clear();
                return push(_slot == Slot::Files ? Frame::Files : Frame::Folders);
            }
            return push(Frame::Skip);
        case Frame::Files:
            if (!object) return fail("document record");
            return beginRecord();
        case Frame::Folders:
            if (!object) return fail("folder record");
            _folder = FolderRecord();
            return push(Frame::Folder);
        case Frame::Record:
            if (_slot == Slot::Metadata && object) {
                _fields = QList<MetaField>();
                _fields.reserve(8);
                return push(Frame::Metadata);
            }
            if (_slot == Slot::FieldSources && object) {
                _sources.clear();
                return push(Frame::Sources);
            }
            if (_slot == Slot::Metadata || _slot == Slot::FieldSources || _slot == Slot::Ignored)
                return push(Frame::Skip);
            return beginCapture(object);
        case Frame::Sources:
            if (!object) {
                setSourcePage(0);
                return push(Frame::Skip);
            }
            _sourcePage = 0;
            return push(Frame::Source);
        case Frame::Source: return push(Frame::Skip);
        case Frame::Folder:
            if (_slot == Slot::Ignored) return push(Frame::Skip);
            return beginCapture(object);
        case Frame::Metadata: return beginCapture(object);
        }
        return true;
    }

    bool endNested() {
        const Frame frame = top();
        _frames.pop_back();
        switch (frame) {
        case Frame::Capture: return endCapture();
        case Frame::Record: return endRecord();
        case Frame::Folder: listing.folders.append(std::move(_folder)); return true;
        case Frame::Metadata:
            _current.metadata = Metadata(std::move(_fields));
            _slot = Slot::Ignored;
            return true;
        case Frame::Source: setSourcePage(_sourcePage); return true;
        case Frame::Sources:
            _current.sourcePages = std::move(_sources);
            _sources = SourcePages();
            _slot = Slot::Ignored;
            return true;
        default: return true;
        }
    }

    bool push(Frame frame) {
        _frames.push_back(frame);
        return true;
    }

    bool beginRecord() {
        _current = DocumentRecord();
        _routedValid = false;
        return push(Frame::Record);
    }

    bool endRecord() {
        DocumentRecord& r = _current;
        // The texts the merge will show for this record (its fallbacks), made searchable now.
        static const QString unknown = QStringLiteral("Unknown File");
        static const QString completed = QStringLiteral("completed");
        r.searchText =
            FileEntry::makeSearchText(r.name           ? *r.name
                                      : r.originalName ? *r.originalName
                                                       : unknown,
                                      r.routedPath     ? *r.routedPath
                                      : r.absolutePath ? *r.absolutePath
                                      : r.path         ? *r.path
                                                       : QString(),
                                      r.status ? *r.status : completed, r.metadata ? *r.metadata : Metadata());
        if (_root == Root::Record) record = std::move(r);
        else listing.files.append(std::move(r));
        return true;
    }

    // ---- a nested value where a text belongs: kept as its JSON text ----

    bool beginCapture(bool object) {
        _capture = object ? ordered_json::object() : ordered_json::array();
        _captureStack.assign(1, &_capture);
        return push(Frame::Capture);
    }

    bool captureValue(ordered_json value) {
        ordered_json& parent = *_captureStack.back();
        const bool nested = value.is_structured();
        ordered_json* added;
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            added = &parent.back();
        } else {
            added = &(parent[_captureKey] = std::move(value));
        }
        if (nested) {
            _captureStack.push_back(added);
            _frames.push_back(Frame::Capture);
        }
        return true;
    }

    bool endCapture() {
        _captureStack.pop_back();
        if (!_captureStack.empty()) return true;
        Scalar v{false, false, {}, qs(_capture.dump())};
        // The frame below is where the value belongs.
        return scalar(v);
    }

    Root _root;
    std::vector<Frame> _frames;
    Slot _slot = Slot::Ignored;
    DocumentRecord _current;
    std::string _routedUtf8; // the bytes of this record's routed path, while _routedValid
    bool _routedValid = false;
    QList<MetaField> _fields;
    QString _metaKey; // also the field key inside field_sources
    SourcePages _sources;
    int _sourcePage = 0;
    FolderRecord _folder;
    ordered_json _capture;
    std::vector<ordered_json*> _captureStack;
    std::string _captureKey;
    SharedTexts _shared;
};

void run(Reader& reader, QByteArrayView body) {
    const JsonEventsResult read = readJsonEvents(std::string_view(body.data(), size_t(body.size())), reader);
    if (!reader.shapeError.empty()) throw std::runtime_error(reader.shapeError);
    if (!read.ok) throw std::runtime_error("The backend's answer is not valid JSON: " + read.error);
}

} // namespace

namespace ListingReader {

ArchiveListing readHistory(QByteArrayView body) {
    Reader reader(Reader::Root::History);
    run(reader, body);
    return std::move(reader.listing);
}

ArchiveListing readFolder(QByteArrayView body) {
    Reader reader(Reader::Root::Folder);
    run(reader, body);
    return std::move(reader.listing);
}

DocumentRecord readRecord(QByteArrayView json) {
    Reader reader(Reader::Root::Record);
    run(reader, json);
    return std::move(reader.record);
}

} // namespace ListingReader
