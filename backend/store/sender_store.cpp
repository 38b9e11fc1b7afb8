// Store: learned sender profiles and the page texts they are learned from.
#include "store/store.h"
#include "util/time_util.h"

namespace {

// The last column counts the rows of sender_documents that link to each profile. readProfile reads
// this count as column 8.
const char* kProfileColumns =
    "p.id, p.name, p.document_type, p.marks, p.fields, p.confirmed, p.created_at, p.last_used, "
    "(SELECT COUNT(*) FROM sender_documents d WHERE d.profile_id = p.id)";

SenderProfileRow readProfile(Statement& s) {
    SenderProfileRow r;
    r.id = s.integer(0);
    r.name = s.text(1);
    r.documentType = s.text(2);
    // Parsing does not throw here. A marks text that is not a JSON array, including one that fails
    // to parse, becomes an empty array.
    r.marks = Json::parse(s.text(3), nullptr, false);
    if (!r.marks.is_array()) r.marks = Json::array();
    // In the same way, fields that are not a JSON object become an empty object.
    r.fields = Json::parse(s.text(4), nullptr, false);
    if (!r.fields.is_object()) r.fields = Json::object();
    r.confirmed = s.integer(5);
    r.createdAt = s.text(6);
    r.lastUsed = s.text(7);
    r.documents = s.integer(8);
    return r;
}

} // namespace

std::vector<SenderProfileRow> Store::senderProfiles() {
    std::lock_guard lock(_rmu);
    // This reads through the read connection under _rmu. Ordering by id keeps the list in the
    // order the profiles were created.
    auto s = _r->prepare(std::string("SELECT ") + kProfileColumns + " FROM sender_profiles p ORDER BY p.id");
    std::vector<SenderProfileRow> out;
    while (s.step()) out.push_back(readProfile(s));
    return out;
}

std::optional<SenderProfileRow> Store::senderProfile(int64_t id) {
    std::lock_guard lock(_rmu);
    auto s = _r->prepare(std::string("SELECT ") + kProfileColumns + " FROM sender_profiles p WHERE p.id=?1");
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    return readProfile(s);
}

int64_t Store::saveSenderProfile(const SenderProfileRow& row) {
    std::lock_guard lock(_wmu);
    // An id of 0 means the profile has not been stored yet, so it is inserted. Parameter ?6 then
    // sets last_used and created_at to the same timestamp. Any other id updates the row and leaves
    // created_at as it was.
    const bool fresh = row.id == 0;
    auto s = _w->prepare(fresh ? "INSERT INTO sender_profiles (name, document_type, marks, fields, confirmed, "
                                 "last_used, created_at) VALUES (?1,?2,?3,?4,?5,?6,?6)"
                               : "UPDATE sender_profiles SET name=?1, document_type=?2, marks=?3, fields=?4, "
                                 "confirmed=?5, last_used=?6 WHERE id=?7");
    s.bind(1, row.name)
        .bind(2, row.documentType)
        .bind(3, dumpJson(row.marks))
        .bind(4, dumpJson(row.fields))
        .bind(5, row.confirmed)
        .bind(6, localTimestamp());
    if (!fresh) s.bind(7, row.id);
    s.run();
    // An insert returns the new rowid. An update returns the id it was given.
    return fresh ? _w->lastInsertId() : row.id;
}

bool Store::deleteSenderProfile(int64_t id) {
    std::lock_guard lock(_wmu);
    _w->prepare("DELETE FROM sender_profiles WHERE id=?1").bind(1, id).run();
    // Returns false when no profile had the id. Its sender_documents rows are removed by ON DELETE
    // CASCADE, because Store turns foreign_keys on for the write connection.
    return _w->changes() > 0;
}

int64_t Store::deleteAllSenderProfiles() {
    std::lock_guard lock(_wmu);
    Transaction tx(*_w);
    _w->exec("DELETE FROM sender_documents");
    _w->exec("DELETE FROM sender_profiles");
    // changes() reports only the last statement, so the count is of profiles removed, not of link
    // rows.
    const int64_t gone = _w->changes();
    tx.commit();
    return gone;
}

void Store::noteSenderDocument(int64_t profileId, int64_t docId) {
    std::lock_guard lock(_wmu);
    Transaction tx(*_w);
    // INSERT OR IGNORE keeps a single row when a document is linked twice, since the pair is the
    // primary key. last_used is refreshed either way, and both writes commit together.
    _w->prepare("INSERT OR IGNORE INTO sender_documents (profile_id, doc_id) VALUES (?1,?2)")
        .bind(1, profileId)
        .bind(2, docId)
        .run();
    _w->prepare("UPDATE sender_profiles SET last_used=?1 WHERE id=?2")
        .bind(1, localTimestamp())
        .bind(2, profileId)
        .run();
    tx.commit();
}
