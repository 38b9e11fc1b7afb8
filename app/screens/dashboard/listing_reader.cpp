/*
 * Turns a listing or record body, read as a stream of JSON events, into an ArchiveListing or a
 * DocumentRecord without building a tree. The Reader keeps a stack of frames for the containers it
 * is inside and a slot chosen by the last key. Each scalar is routed by the top frame and that
 * slot. Opening brackets push frames, and closing brackets pop them and store the finished folder,
 * record, metadata or source pages. A nested value that appears where a text belongs is captured
 * whole and handed on as its JSON text. The first shape error is kept and returned as false, and
 * run throws it.
 */
#include "screens/dashboard/listing_reader.h"

#include "screens/dashboard/listing_values.h"
#include "utils/json_events.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using ListingValues::qs;
using ListingValues::Slot;
using nlohmann::ordered_json;

namespace {

// One scalar value as the records keep it: none for null, else its text form.
struct Scalar {
    // Defaults to null, so Scalar{} is the value of a JSON null.
    bool isNull = true;
    bool isString = false;
    // A view only: it is copied into _routedUtf8 or turned into a QString before the event
    // returns.
    std::string_view utf8; // a string's bytes
    QString text;          // the text form of anything else
};

// Receives the parse events in document order. After the last event, only listing, record and
// shapeError are read by run and by the ListingReader functions.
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

    bool null() override { return _capture.active() ? captured(ordered_json()) : scalar(Scalar{}); }
    bool boolean(bool value) override {
        if (_capture.active()) return captured(ordered_json(value));
        return scalar({false, false, {}, value ? QStringLiteral("true") : QStringLiteral("false")});
    }
    bool integer(std::int64_t value) override {
        if (_capture.active()) return captured(ordered_json(value));
        return scalar({false, false, {}, QString::number(value)});
    }
    bool unsignedInteger(std::uint64_t value) override {
        if (_capture.active()) return captured(ordered_json(value));
        return scalar({false, false, {}, QString::number(value)});
    }
    bool real(double value) override {
        if (_capture.active()) return captured(ordered_json(value));
        // The decoded value's own text form (2.0 stays "2.0", 2.50 becomes "2.5").
        return scalar({false, false, {}, qs(ordered_json(value).dump())});
    }
    // The bytes stay a view so that textOf can later choose between a shared QString and a fresh
    // one, depending on the slot.
    bool string(std::string_view value) override {
        if (_capture.active()) return captured(ordered_json(std::string(value)));
        return scalar({false, true, value, {}});
    }

    // Inside a capture, a key names the next captured member. Otherwise it sets _slot for the
    // value that follows.
    bool key(std::string_view name) override {
        if (_capture.active()) {
            _capture.key(name);
            return true;
        }
        switch (top()) {
        case Frame::Skip: return true;
        case Frame::Top:
            _slot = ListingValues::topSlot(name);
            // Only a folder listing reads its folders. In other roots the member is ignored, and
            // an array there is pushed as Skip.
            if (_slot == Slot::Folders && _root != Root::Folder) _slot = Slot::Ignored;
            return true;
        // A record key first empties what an earlier copy of the same key set, so the last
        // occurrence wins, even when it is null.
        case Frame::Record: _slot = ListingValues::recordSlot(name); return clearSlot();
        case Frame::Folder: _slot = ListingValues::folderSlot(name); return true;
        case Frame::Metadata:
            // Metadata keys come from _shared, so two copies of the same key share one buffer, and
            // setMetaField can spot repeats by comparing constData.
            _metaKey = _shared.get(name);
            _slot = Slot::MetaField;
            return true;
        // Under field_sources each key names a field, and its value then gives that field's page.
        case Frame::Sources: _metaKey = _shared.get(name); return true;
        case Frame::Source: _slot = name == "page" ? Slot::SourcePage : Slot::Ignored; return true;
        // Reached in Files, Folders and None, where a key can only mean the body has the wrong
        // shape.
        default: return fail("key outside an object");
        }
    }

    bool startObject() override { return startNested(true); }
    bool startArray() override { return startNested(false); }
    bool endObject() override { return endNested(); }
    bool endArray() override { return endNested(); }

private:
    // What the reader is inside: None before the root, Top for the listing object, Files and
    // Folders for the lists, Skip for any value that is not read.
    enum class Frame : quint8 { None, Top, Files, Folders, Record, Folder, Metadata, Sources, Source, Skip };
    Frame top() const { return _frames.empty() ? Frame::None : _frames.back(); }

    // Only the first message is kept. The false return goes back to the event source.
    bool fail(const char* what) {
        if (shapeError.empty()) shapeError = std::string("Unexpected reply shape: ") + what;
        return false;
    }

    // A key given again replaces what its first value set, also with null.
    bool clearSlot() {
        // A new routed_path invalidates the saved bytes, so a later absolute_path is never matched
        // against an older value.
        if (_slot == Slot::RoutedPath) _routedValid = false;
        if (_slot == Slot::Id) _current.id.reset(), _current.idText.reset();
        else if (_slot == Slot::Metadata) _current.metadata.reset();
        else if (_slot == Slot::FieldSources) _current.sourcePages.clear();
        else if (std::optional<QString>* text = textSlot()) text->reset();
        return true;
    }

    // The optional text field of the current record that the slot names, or nullptr for Id,
    // Metadata, FieldSources and Ignored.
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
        // A non-string already carries its text form, and it is never shared.
        if (!v.isString) return v.text;
        return share ? _shared.get(v.utf8) : qs(v.utf8);
    }

    // A value where the current frame and key put it.
    bool scalar(const Scalar& v) {
        switch (top()) {
        case Frame::Skip: return true;
        // A scalar as the whole body means the root is not an object.
        case Frame::None: return fail(_root != Root::Record ? "archive listing" : "document record");
        case Frame::Top:
            // At the top, a null files or folders member empties that list. For example, "files":
            // 3 fails, while "files": null leaves no files.
            if (_slot == Slot::Files && !v.isNull) return fail("files");
            if (_slot == Slot::Folders && !v.isNull) return fail("folders");
            if (_slot == Slot::Files) listing.files.clear();
            if (_slot == Slot::Folders) listing.folders.clear();
            return true;
        // A scalar directly inside the files or folders array is not a record.
        case Frame::Files: return fail("document record");
        case Frame::Folders: return fail("folder record");
        case Frame::Record:
            // A null stores none, so it removes the field.
            setRecordText(v.isNull ? std::nullopt : std::optional<QString>(textFor(v)), v.isString);
            return true;
        case Frame::Folder:
            // A null name or path becomes an empty QString, since folder fields are not optional.
            if (_slot == Slot::FolderName) _folder.name = v.isNull ? QString() : textOf(v, false);
            if (_slot == Slot::FolderPath) _folder.path = v.isNull ? QString() : textOf(v, false);
            return true;
        case Frame::Metadata: setMetaField(v.isNull, v.isNull ? QString() : textOf(v, false)); return true;
        // This runs for any scalar under a field_sources key, not only null, and gives page 0.
        case Frame::Sources: setSourcePage(0); return true; // null: not in the document
        case Frame::Source:
            // Only numbers and booleans are read, through their text. For example, 3 gives 3, -1
            // gives 0 through the max, and 2.5 gives 0 because "2.5" is not an integer. A string
            // leaves the page at the 0 set when the object opened.
            if (_slot == Slot::SourcePage && !v.isString && !v.isNull) _sourcePage = std::max(0, v.text.toInt());
            return true;
        }
        return true;
    }

    // A field given twice keeps its first place and takes the last page.
    void setSourcePage(int page) {
        // Keys are compared by buffer, which works because _metaKey always comes from _shared.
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
        // When absolute_path has the same bytes as this record's routed_path, it reuses that
        // QString. This only happens when routed_path comes first; otherwise a separate copy is
        // made.
        if (v.isString && _slot == Slot::AbsolutePath && _routedValid && _routedUtf8 == v.utf8)
            return *_current.routedPath;
        if (_slot == Slot::RoutedPath) {
            // A routed_path that is not a string, such as a number, cannot be matched, so the
            // saved bytes are marked stale.
            _routedValid = v.isString;
            if (v.isString) _routedUtf8.assign(v.utf8);
        }
        return textOf(v, false);
    }

    void setRecordText(std::optional<QString> text, bool isString) {
        // idText keeps any text form, but id is set only for a JSON string. For example, "id": 42
        // gives idText "42" and no id.
        if (_slot == Slot::Id) {
            _current.idText = text;
            _current.id = isString ? std::move(text) : std::nullopt;
        } else if (std::optional<QString>* slot = textSlot()) {
            *slot = std::move(text);
        }
        // A `metadata` that is not an object counts as none (cleared at its key).
    }

    // Appends or overwrites one metadata field; null values are kept and flagged rather than
    // dropped.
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

    // Shared by objects and arrays. Whether a container is read, skipped, captured or rejected
    // depends on the frame and slot it opens in.
    bool startNested(bool object) {
        if (_capture.active()) return captured(object ? ordered_json::object() : ordered_json::array());
        switch (top()) {
        case Frame::Skip: return push(Frame::Skip);
        case Frame::None:
            // The root must be an object. With a record root, that object is the record itself, so
            // it pushes Record and not Top.
            if (!object) return fail(_root != Root::Record ? "archive listing" : "document record");
            if (_root == Root::Record) return beginRecord();
            return push(Frame::Top);
        case Frame::Top:
            // files and folders must be arrays. The list is emptied first, so a repeated key keeps
            // only its last array.
            if (_slot == Slot::Files || _slot == Slot::Folders) {
                if (object) return fail(_slot == Slot::Files ? "files" : "folders");
                if (_slot == Slot::Files) listing.files.clear();
                else listing.folders.clear();
                return push(_slot == Slot::Files ? Frame::Files : Frame::Folders);
            }
            // Any other container at the top is skipped whole.
            return push(Frame::Skip);
        case Frame::Files:
            if (!object) return fail("document record");
            return beginRecord();
        case Frame::Folders:
            if (!object) return fail("folder record");
            // Each folder element starts from an empty FolderRecord, which is appended when it
            // closes.
            _folder = FolderRecord();
            return push(Frame::Folder);
        case Frame::Record:
            // Only an object counts as metadata. It starts a fresh field list with room for eight.
            if (_slot == Slot::Metadata && object) {
                _fields = QList<MetaField>();
                _fields.reserve(8);
                return push(Frame::Metadata);
            }
            if (_slot == Slot::FieldSources && object) {
                _sources.clear();
                return push(Frame::Sources);
            }
            // A non-object metadata or field_sources, or any container under an ignored key, is
            // skipped.
            if (_slot == Slot::Metadata || _slot == Slot::FieldSources || _slot == Slot::Ignored)
                return push(Frame::Skip);
            // Any other record field that holds a container keeps that container as its JSON text.
            return beginCapture(object);
        case Frame::Sources:
            // A list where a field's source belongs records page 0, and its contents are skipped.
            if (!object) {
                setSourcePage(0);
                return push(Frame::Skip);
            }
            // Reset so that a source object with no usable page records 0.
            _sourcePage = 0;
            return push(Frame::Source);
        // Containers inside a source object are not read.
        case Frame::Source: return push(Frame::Skip);
        case Frame::Folder:
            // An unknown folder member is skipped, while a nested name or path is captured as
            // text.
            if (_slot == Slot::Ignored) return push(Frame::Skip);
            return beginCapture(object);
        // A nested metadata value is kept as its JSON text.
        case Frame::Metadata: return beginCapture(object);
        }
        return true;
    }

    bool endNested() {
        // A captured value, once whole, goes where the frame below it puts a value.
        if (_capture.active()) return _capture.end() ? scalar({false, false, {}, _capture.text()}) : true;
        const Frame frame = top();
        // Captures never push frames, so the frame popped here is the one this bracket opened.
        _frames.pop_back();
        switch (frame) {
        case Frame::Record: return endRecord();
        // The folder is stored only when its object closes, after all its members are read.
        case Frame::Folder: listing.folders.append(std::move(_folder)); return true;
        case Frame::Metadata:
            _current.metadata = Metadata(std::move(_fields));
            // From here the record frame waits for its next key.
            _slot = Slot::Ignored;
            return true;
        case Frame::Source: setSourcePage(_sourcePage); return true;
        case Frame::Sources:
            // The collected pages move into the record, and _sources starts empty for the next
            // field_sources.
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

    // _routedValid is reset because the saved routed bytes belong to the previous record.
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
        // For example, a record with no name, original_name "a.pdf" and no status is indexed as
        // "a.pdf" with status "completed". Its path falls back from routed to absolute to plain
        // path.
        r.searchText =
            FileEntry::makeSearchText(r.name           ? *r.name
                                      : r.originalName ? *r.originalName
                                                       : unknown,
                                      r.routedPath     ? *r.routedPath
                                      : r.absolutePath ? *r.absolutePath
                                      : r.path         ? *r.path
                                                       : QString(),
                                      r.status ? *r.status : completed, r.metadata ? *r.metadata : Metadata());
        // A record root keeps its single record; in a listing, each record is appended in order.
        if (_root == Root::Record) record = std::move(r);
        else listing.files.append(std::move(r));
        return true;
    }

    // ---- a nested value where a text belongs: kept as its JSON text ----

    bool beginCapture(bool object) {
        // From here on, every event goes to _capture until its end() reports that the outer
        // bracket has closed.
        _capture.begin(object);
        return true;
    }

    bool captured(ordered_json value) {
        _capture.add(std::move(value));
        return true;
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
    ListingValues::Capture _capture;
    ListingValues::SharedTexts _shared;
};

// Shape errors are checked first, so when both a shape error and a JSON error are set, the shape
// message is thrown.
void run(Reader& reader, QByteArrayView body) {
    const JsonEventsResult read = readJsonEvents(std::string_view(body.data(), size_t(body.size())), reader);
    if (!reader.shapeError.empty()) throw std::runtime_error(reader.shapeError);
    if (!read.ok) throw std::runtime_error("The backend's answer is not valid JSON: " + read.error);
}

} // namespace

namespace ListingReader {

// Root History: the folders member is ignored and only files are filled.
ArchiveListing readHistory(QByteArrayView body) {
    Reader reader(Reader::Root::History);
    run(reader, body);
    return std::move(reader.listing);
}

// Root Folder: both the folders and files lists are read.
ArchiveListing readFolder(QByteArrayView body) {
    Reader reader(Reader::Root::Folder);
    run(reader, body);
    return std::move(reader.listing);
}

// Root Record: the body must be a single object, which becomes the returned record.
DocumentRecord readRecord(QByteArrayView json) {
    Reader reader(Reader::Root::Record);
    run(reader, json);
    return std::move(reader.record);
}

} // namespace ListingReader
