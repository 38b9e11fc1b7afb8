/*
 * Checks an extraction's field values against the page texts and settles which values, sources and
 * confidence a document keeps. check searches the pages for each schema field's value through
 * value_locator. When a model produced the extraction and a rules extraction is given, model
 * values not found on the page give way to the rules' located ones, and the confidence drops to
 * the share of values the page confirms. sourcesAfterEdit keeps those source records only for
 * values a person left unchanged.
 */
#include "pipeline/field_evidence.h"

#include "pipeline/value_locator.h"
#include "util/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace field_evidence {

namespace {

using field_values::Kind;

bool isConfidence(const std::string& key) { return key == "confidence_score"; }

using strings::lower;

// A category the document is sorted into rather than a value printed on it ("Lease" for a
// rental agreement): not finding it on the page says nothing against it.
bool isClassification(const std::string& key, const std::string& instruction) {
    // Plain substring tests, so "document_type" and "subcategory" both count, as does any
    // instruction that mentions a category.
    const auto k = lower(key), i = lower(instruction);
    return k.find("type") != std::string::npos || k.find("category") != std::string::npos ||
           k.find("kind") != std::string::npos || i.find("category") != std::string::npos;
}

std::string instructionOf(const nlohmann::ordered_json& fields, const std::string& key) {
    auto it = fields.find(key);
    return it != fields.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The value as text, or "" when there is none.
std::string valueText(const nlohmann::ordered_json& metadata, const std::string& key) {
    if (!metadata.is_object() || !metadata.contains(key)) return {};
    const auto& v = metadata[key];
    if (v.is_string()) return v.get<std::string>();
    // Numbers become their JSON text (42.5 gives "42.5"); booleans, null and missing keys count as
    // no value.
    if (v.is_number()) return v.dump();
    return {};
}

// "0" for an amount the instructions ask for when there is none.
bool isZeroAmount(Kind kind, const std::string& value) {
    if (kind != Kind::Amount) return false;
    auto a = field_values::normalizeAmount(value);
    // Only "0.00" or "-0.00" after normalising count as zero; an amount that does not normalise
    // does not.
    return a && (*a == "0.00" || *a == "-0.00");
}

// "Total amount" from "total_amount".
std::string labelOf(const std::string& key) {
    std::string s = key;
    std::replace(s.begin(), s.end(), '_', ' ');
    if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
}

std::optional<FieldSource> sourceOf(const Extraction& ex, const std::string& key, const value_locator::Query& q,
                                    const std::vector<PageText>& pages) {
    if (q.value.empty()) return std::nullopt;
    // The extractor's own source is used only when the locator confirms it still holds the value
    // on these pages; otherwise the pages are searched anew.
    if (auto it = ex.sources.find(key); it != ex.sources.end() && value_locator::holds(it->second, q, pages))
        return it->second;
    return value_locator::locate(q, pages);
}

int confidenceOf(const nlohmann::ordered_json& metadata) {
    if (!metadata.is_object() || !metadata.contains("confidence_score")) return 0;
    const auto& v = metadata["confidence_score"];
    const double d = v.is_number() ? v.get<double>() : 0;
    // Non-numbers give 0; numbers are floored and clamped, so 87.9 gives 87 and 140 gives 100,
    // while NaN or infinity gives 0.
    return std::isfinite(d) ? static_cast<int>(std::clamp(std::floor(d), 0.0, 100.0)) : 0;
}

} // namespace

// No source gives JSON null; otherwise each box's coordinates are rounded, so 12.34 becomes 12.3.
Json sourceJson(const std::optional<FieldSource>& source) {
    if (!source) return nullptr;
    Json boxes = Json::array();
    for (const auto& b : source->boxes) {
        Json box = Json::array();
        // Tenths of a point are plenty for a highlight and keep the records small.
        for (double v : b) box.push_back(std::round(v * 10) / 10);
        boxes.push_back(box);
    }
    Json j = Json::object();
    j["page"] = source->page;
    j["boxes"] = boxes;
    return j;
}

bool fromModel(const Extraction& ex) { return ex.engine != "heuristic" && ex.engine != "none" && !ex.engine.empty(); }

Checked check(const nlohmann::ordered_json& fields, const Extraction& ex, const Extraction* rules,
              const std::vector<PageText>& pages, int threshold) {
    Checked out;
    out.engine = ex.engine;
    // Cross-checking happens only with a rules extraction and a model engine; otherwise values
    // pass through and only their sources are located.
    const bool model = rules && fromModel(ex);
    int fromModelCount = 0, fromRulesCount = 0, checkable = 0, confirmed = 0;
    bool invented = false;
    std::string engines;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const std::string& key = it.key();
        if (isConfidence(key)) continue;
        const std::string instruction = instructionOf(fields, key);
        const Kind kind = field_values::kindOf(key, instruction);
        const bool category = isClassification(key, instruction);
        value_locator::Query q{valueText(ex.metadata, key), kind, key};
        Json value = ex.metadata.is_object() && ex.metadata.contains(key) ? Json(ex.metadata[key]) : Json(nullptr);
        std::optional<FieldSource> source = sourceOf(ex, key, q, pages);
        // A field's engine stays empty when nothing was found, which keeps it out of both counts
        // below.
        std::string engine = q.value.empty() ? "" : ex.engine;

        if (model) {
            // A model value is trusted when the page holds it, or when it is a category or a zero
            // amount the page need not show.
            const bool trusted = q.value.empty() || source || category || isZeroAmount(kind, q.value);
            if (!trusted) {
                invented = true;
                out.warnings.push_back(labelOf(key) + " " + q.value + " from the model is not in the document");
            }
            // If the rules' value is not on the page either, an untrusted model value stays in
            // place and still counts as invented.
            if (!trusted || q.value.empty()) {
                value_locator::Query rq{valueText(rules->metadata, key), kind, key};
                auto rsource = sourceOf(*rules, key, rq, pages);
                // The rules' value when they read it on the page; an empty model field also
                // takes a category the rules inferred.
                if (!rq.value.empty() && (rsource || q.value.empty())) {
                    value = rules->metadata[key];
                    source = rsource;
                    engine = rules->engine;
                    if (!trusted)
                        out.warnings.push_back(labelOf(key) + ": the rules' value " + rq.value + " is used instead");
                }
            }
            if (engine == ex.engine) ++fromModelCount;
            if (!engine.empty() && engine != ex.engine) ++fromRulesCount;
            const std::string finalText = value.is_string() ? value.get<std::string>() : std::string();
            // Only string values the page should show are checkable: categories and zero amounts
            // are left out.
            if (!finalText.empty() && !category && !isZeroAmount(kind, finalText)) {
                ++checkable;
                if (source) ++confirmed;
            }
            if (!engines.empty()) engines += ", ";
            engines += key + " (" + (engine.empty() ? std::string("not found") : engine) + ")";
        }
        out.metadata[key] = value;
        out.sources[key] = sourceJson(source);
    }

    int confidence = confidenceOf(ex.metadata);
    if (model) {
        if (fromModelCount == 0) {
            // The model gave nothing usable: the rules' reading stands on its own.
            confidence = confidenceOf(rules->metadata);
            out.engine = rules->engine;
        } else {
            // The model's score is one cue; the share of its values the page confirms is the other.
            const int evidence = checkable > 0 ? 100 * confirmed / checkable : 50;
            confidence = std::min(confidence, evidence);
            if (fromRulesCount > 0) out.engine = ex.engine + " + " + rules->engine;
        }
        // Any invented value keeps the document below the threshold: with 75, the score is at most
        // 74 even when the rules took over.
        if (invented) confidence = std::min(confidence, threshold - 1);
        // The per-field engine list is recorded only when the result mixes engines or the model
        // invented something.
        if (fromRulesCount > 0 || invented) out.fieldEngines = engines;
    }
    // Keep the schema's order, with confidence_score where the schema has it (last otherwise).
    Json ordered = Json::object();
    for (auto it = fields.begin(); it != fields.end(); ++it)
        ordered[it.key()] = isConfidence(it.key()) ? Json(confidence) : out.metadata[it.key()];
    if (!ordered.contains("confidence_score")) ordered["confidence_score"] = confidence;
    out.metadata = std::move(ordered);
    out.confidence = confidence;
    return out;
}

// A source stays only for a key whose edited value equals the earlier one; a changed value or a
// new key gets null, as the old boxes no longer show it.
Json sourcesAfterEdit(const Json& metadata, const Json& before, const Json& beforeSources) {
    Json out = Json::object();
    if (!metadata.is_object()) return out;
    for (const auto& [key, value] : metadata.items()) {
        if (isConfidence(key) || key == "ocr_used") continue;
        const bool same = before.is_object() && before.contains(key) && before[key] == value;
        out[key] =
            same && beforeSources.is_object() && beforeSources.contains(key) ? beforeSources[key] : Json(nullptr);
    }
    return out;
}

} // namespace field_evidence
