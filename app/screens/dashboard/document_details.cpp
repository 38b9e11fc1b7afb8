/*
 * Turns either a dashboard file entry or a raw JSON record into the fixed snapshot the details
 * dialog shows, filling a default for every missing or empty field and keeping the backend id only
 * when it names a real document. Both builders share the same fallback chains and placeholder
 * test; the remaining methods derive display values from the finished snapshot.
 */
#include "screens/dashboard/document_details.h"

#include "utils/field_text.h"

#include <QRegularExpression>

#include <algorithm>

using nlohmann::ordered_json;

namespace {

const QString kConfidenceKey = QStringLiteral("confidence_score");

// Placeholder ids the merge makes up for archive documents without one: "[#1a2b3]".
bool isPlaceholderId(const QString& id) {
    // Only five lowercase hex digits between "[#" and "]" match, so "[#1a2b3]" is a placeholder
    // and "[#1A2B3]" or "[#1a2b3c]" is not.
    static const QRegularExpression placeholder(QStringLiteral("^\\[#[0-9a-f]{5}\\]$"));
    return placeholder.match(id).hasMatch();
}

// Empty texts count as missing: a record with an empty path has no file to re-process.
QString orDefault(const std::optional<QString>& value, const QString& fallback) {
    return value && !value->isEmpty() ? *value : fallback;
}

// Returns the first candidate that is present and non-empty, in the order given.
QString firstPresent(std::initializer_list<std::optional<QString>> values, const QString& fallback) {
    for (const auto& v : values)
        if (v && !v->isEmpty()) return *v;
    return fallback;
}

} // namespace

const QString DocumentDetails::kNoPath = QStringLiteral("Manual Review Queue");

DocumentDetails DocumentDetails::fromEntry(const FileEntry& e) {
    DocumentDetails d;
    d.name = firstPresent({e.name, e.originalName}, QStringLiteral("Unknown PDF"));
    // The routed path wins over the absolute path; with neither, kNoPath also turns off
    // re-processing through canReprocess().
    d.path = firstPresent({e.routedPath, e.absolutePath}, kNoPath);
    d.status = orDefault(e.status, QStringLiteral("pending_review"));
    d.processed = orDefault(e.timestamp, QStringLiteral("N/A"));
    d.metadata = e.metadata;
    d.sourcePages = e.sourcePages;
    d.confidence = e.metadata.text(kConfidenceKey).value_or(QStringLiteral("0"));
    if (e.documentId && !e.documentId->isEmpty() && !e.isQueued() && !isPlaceholderId(*e.documentId))
        d.documentId = e.documentId;
    return d;
}

DocumentDetails DocumentDetails::fromRecord(const ordered_json& record) {
    DocumentRecord r;
    // A non-object record leaves every field unset, so the result is all defaults and has no
    // document id.
    if (record.is_object()) r = DocumentRecord::fromJson(record);
    DocumentDetails d;
    d.name = firstPresent({r.name, r.originalName}, QStringLiteral("Unknown PDF"));
    d.path = firstPresent({r.routedPath, r.absolutePath, r.path}, kNoPath);
    d.status = orDefault(r.status, QStringLiteral("pending_review"));
    d.processed = orDefault(r.timestamp, QStringLiteral("N/A"));
    d.metadata = r.metadata.value_or(Metadata());
    d.sourcePages = r.sourcePages;
    d.confidence = d.metadata.text(kConfidenceKey).value_or(QStringLiteral("0"));
    // Inbox entries ("queue_…") and placeholders name no document on the backend.
    const auto source = record.is_object() ? record.find("source") : record.end();
    const bool queued =
        record.is_object() && source != record.end() && source->is_string() && source->get<std::string>() == "queue";
    // Either marker of an inbox entry, a "queue" source or an "in_queue" status, keeps the id out.
    if (r.id && !r.id->isEmpty() && !queued && d.status != QLatin1String("in_queue") && !isPlaceholderId(*r.id))
        d.documentId = r.id;
    return d;
}

int DocumentDetails::sourcePageOf(const QString& key) const {
    // Linear scan; the first entry with the key wins.
    for (const auto& [k, page] : sourcePages)
        if (k == key) return page;
    return 0;
}

int DocumentDetails::confidencePercent() const {
    const auto whole = FieldText::parseWholeNumber(confidence);
    // The whole number is clamped, so "150" gives 100 and "-5" gives 0; text that does not parse
    // gives 0.
    return whole ? int(std::clamp<long long>(*whole, 0, 100)) : 0;
}

QString DocumentDetails::statusLabel() const {
    if (status == QLatin1String("completed")) return QStringLiteral("Completed");
    if (status == QLatin1String("pending_review")) return QStringLiteral("Pending review");
    return FieldText::formatFieldName(status, FieldText::EmptyPieces::Drop);
}
