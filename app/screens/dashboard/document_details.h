#pragma once

#include "screens/dashboard/dashboard_state.h"

#include <nlohmann/json.hpp>

#include <optional>

// What the details dialog shows of one record: a snapshot taken when it opens.
struct DocumentDetails {
    QString name;       // "Unknown PDF" when the record has none
    QString path;       // kNoPath when the record has none
    QString status;     // "pending_review" when the record has none
    QString processed;  // "N/A" when the record has none
    QString confidence; // the text of metadata confidence_score, "0" when missing
    Metadata metadata;
    SourcePages sourcePages; // the page each value was read on, when the record says
    // The backend's document id, only when the record names a document there (a text id,
    // not a placeholder or an inbox entry): the actions need it.
    std::optional<QString> documentId;

    static const QString kNoPath; // "Manual Review Queue"

    static DocumentDetails fromEntry(const FileEntry& entry);
    // A document record or a dashboard file entry as JSON (the docked assistant's files).
    static DocumentDetails fromRecord(const nlohmann::ordered_json& record);

    // The page (from 1) `key`'s value was read on; 0 when unknown or not in the document.
    int sourcePageOf(const QString& key) const;
    // The ring's fill 0..100: the confidence as a whole number, else 0.
    int confidencePercent() const;
    // "Completed", "Pending review", or the status as capitalised words ("In Queue").
    QString statusLabel() const;
    bool isCompleted() const { return status == QLatin1String("completed"); }
    bool canReprocess() const { return path != kNoPath; }
};
