// The docked assistant's plain logic (no widgets): its status line and prompts, what the
// latest event tells, the entries it shows and opens, and the way back to the dashboard's
// own entries.
#include "screens/dashboard/assistant_dock.h"

#include "screens/dashboard/dashboard_assistant_panel.h"
#include "utils/field_text.h"
#include "widgets/assistant_prompts.h"

#include <algorithm>

using nlohmann::ordered_json;

namespace {
// Only log messages containing this phrase are treated as filing events by analyseEvent.
const QString kOrganized = QStringLiteral("Successfully organized");
} // namespace

// Unknown or empty watcher statuses fall through to "Monitoring folders"; while processing with no
// file name, the text reads "Extracting: PDF document".
QString DashboardAssistantPanel::statusText(const QString& watcherStatus, const QString& currentFile) {
    if (watcherStatus == QLatin1String("paused")) return QStringLiteral("Watcher paused");
    if (watcherStatus == QLatin1String("scanning")) return QStringLiteral("Scanning folders");
    if (watcherStatus == QLatin1String("processing"))
        return QStringLiteral("Extracting: ") + (currentFile.isEmpty() ? QStringLiteral("PDF document") : currentFile);
    return QStringLiteral("Monitoring folders");
}

// This covers the same cases as statusText: paused is muted, scanning and processing are accent,
// and anything else is success.
Ink DashboardAssistantPanel::statusInk(const QString& watcherStatus) {
    if (watcherStatus == QLatin1String("paused")) return Ink::Muted;
    if (watcherStatus == QLatin1String("scanning") || watcherStatus == QLatin1String("processing")) return Ink::Accent;
    return Ink::Success;
}

QStringList DashboardAssistantPanel::suggestedPrompts(const QString& industry) {
    // The four sets are legal, finance, healthcare and a general set, in that order;
    // AssistantPrompts::forIndustry picks one for the industry.
    static const AssistantPrompts::Sets sets{
        {QStringLiteral("Summarize active contracts and NDAs."), QStringLiteral("Which filings need manual review?"),
         QStringLiteral("List total retainer values across matters."),
         QStringLiteral("Find clauses mentioning indemnification.")},
        {QStringLiteral("What is the total billed across all receipts?"),
         QStringLiteral("Show invoices with low extraction confidence."),
         QStringLiteral("List vendor expenses by tax category."), QStringLiteral("Find tax forms processed recently.")},
        {QStringLiteral("List clinical referrals and lab reports."),
         QStringLiteral("Which healthcare records need review?"), QStringLiteral("Summarize billed co-pay totals."),
         QStringLiteral("Find documents from specific departments.")},
        {QStringLiteral("Summarize recent invoices and total billed."),
         QStringLiteral("Show documents with low confidence."), QStringLiteral("Do we have any new leases?"),
         QStringLiteral("Which properties have pending documents?")},
    };
    return AssistantPrompts::forIndustry(industry, sets);
}

// Example: "Successfully organized a.pdf -> Organized_Archives/Invoices/a.pdf" gives subfolder
// "Invoices" and file "a.pdf". Only the piece after the first "->" is read, backslashes count as
// separators, and a path without a slash leaves both fields unset.
DashboardAssistantPanel::EventPreview DashboardAssistantPanel::analyseEvent(const LogEntry& log) {
    EventPreview preview;
    preview.message = log.message;
    preview.time = log.timestamp;
    preview.organized = log.message.contains(kOrganized);
    if (!preview.organized) return preview;
    const QStringList pieces = log.message.split(QStringLiteral("->"));
    if (pieces.size() < 2) return preview;
    QString path = pieces[1].trimmed();
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList segments = path.split(QLatin1Char('/'));
    if (segments.size() < 2) return preview;
    preview.subfolder = segments[segments.size() - 2];
    preview.fileName = segments.last();
    return preview;
}

// Without a latest log the preview stays empty; otherwise listed files whose subfolder matches the
// event's subfolder, ignoring case, become its matches.
void DashboardAssistantPanel::setInputs(const Inputs& inputs, const QList<FileEntry>& files) {
    EventPreview preview;
    if (inputs.latestLog) preview = analyseEvent(*inputs.latestLog);
    if (preview.subfolder) {
        for (const FileEntry& file : files)
            if (file.subfolder.compare(*preview.subfolder, Qt::CaseInsensitive) == 0) preview.matches.append(file);
    }
    // The preview is completed before _apply, so a file filed a moment ago is already among the
    // entries it shows.
    _completePreview(preview);
    _apply(inputs, std::move(preview));
}

namespace {

// An entry the dashboard's list does not hold (yet): named by its file, no document of the backend.
FileEntry entryNamed(const QString& name, QString routedPath, QString timestamp, QString subfolder) {
    FileEntry entry;
    entry.id = name;
    entry.name = name;
    entry.originalName = name;
    entry.status = QStringLiteral("completed");
    entry.routedPath = std::move(routedPath);
    entry.timestamp = std::move(timestamp);
    entry.source = QStringLiteral("history");
    entry.subfolder = std::move(subfolder);
    return entry;
}

} // namespace

// Nothing is added when the event lacks a subfolder or file name, or when a match already has that
// exact name (case-sensitive); otherwise an entry is built from the event and put first.
void DashboardAssistantPanel::_completePreview(EventPreview& preview) {
    if (!preview.subfolder || !preview.fileName) return;
    for (const FileEntry& entry : preview.matches)
        if (entry.name == *preview.fileName) return;
    // Filed a moment ago: the dashboard's next file list will have it.
    preview.matches.prepend(
        entryNamed(*preview.fileName,
                   QStringLiteral("Organized_Archives/") + *preview.subfolder + QLatin1Char('/') + *preview.fileName,
                   QStringLiteral("Just now"), *preview.subfolder));
}

// A citation without a name becomes "Unknown PDF". Metadata keeps the citation's key order, and
// null values are flagged as null fields.
FileEntry DashboardAssistantPanel::entryForCitation(const ordered_json& citation) {
    FileEntry entry = entryNamed(AssistantChat::textMember(citation, "name").value_or(QStringLiteral("Unknown PDF")),
                                 AssistantChat::textMember(citation, "path").value_or(QString()),
                                 QStringLiteral("AI Synced"), QStringLiteral("Archives"));
    if (citation.is_object()) {
        const auto it = citation.find("metadata");
        if (it != citation.end() && it->is_object())
            for (auto field = it->begin(); field != it->end(); ++field)
                entry.metadata.append(
                    {QString::fromStdString(field.key()), FieldText::jsonText(field.value()), field->is_null()});
    }
    return entry;
}

// Null fields go back to JSON null and all others to their text, so entryForCitation can read the
// result back with its null flags intact.
ordered_json DashboardAssistantPanel::citationForEntry(const FileEntry& entry) {
    ordered_json metadata = ordered_json::object();
    for (const MetaField& field : entry.metadata.fields())
        metadata[field.key.toStdString()] = field.isNull ? ordered_json() : ordered_json(field.text.toStdString());
    ordered_json citation{{"name", entry.name.toStdString()}};
    // The file on disk where the entry knows it, else where it was filed.
    const QString path = entry.absolutePath.value_or(QString()).isEmpty() ? entry.routedPath : *entry.absolutePath;
    if (!path.isEmpty()) citation["path"] = path.toStdString();
    citation["metadata"] = std::move(metadata);
    return citation;
}

namespace AssistantDock {

// The opened entry is looked up first by id and name together, then by its routed path against
// each entry's absolute or routed path; the first hit found is the one returned.
FileEntry resolve(const FileEntry& opened, const QList<FileEntry>& entries) {
    const auto find = [&entries](auto matches) -> const FileEntry* {
        const auto it = std::find_if(entries.begin(), entries.end(), matches);
        return it == entries.end() ? nullptr : &*it;
    };
    const QString& path = opened.routedPath;
    const FileEntry* listed = nullptr;
    if (!opened.id.isEmpty())
        listed = find([&opened](const FileEntry& e) { return e.id == opened.id && e.name == opened.name; });
    if (!listed && !path.isEmpty())
        listed = find([&path](const FileEntry& e) { return e.absolutePath == path || e.routedPath == path; });
    FileEntry resolved = listed ? *listed : opened;
    if (!listed) resolved.documentId.reset(); // a file name, not a document id of the backend
    return resolved;
}

} // namespace AssistantDock
