// Folder templates and the values filled into them decide where a file lands. Whatever the
// template (once the schema accepts it) and whatever the model extracted, the folder stays
// inside the archive, below Manual_Review's level, one plain segment per level; file names
// stay one plain segment ending in .pdf.
#include "config/schema.h"
#include "http/http_util.h"
#include "pipeline/path_safety.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void checkSegment(const std::string& s) {
    if (s.empty() || s == "." || s == ".." || s.find_first_of("/\\:") != std::string::npos) std::abort();
    if (s.back() == '.' || s.back() == ' ') std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Input: template, newline, then either a JSON object of values or one raw value.
    std::string in(reinterpret_cast<const char*>(data), size);
    size_t nl = in.find('\n');
    std::string tmpl = in.substr(0, nl);
    std::string rest = nl == std::string::npos ? std::string() : in.substr(nl + 1);
    Json values = http::jsonDepth(rest) > http::kMaxJsonDepth ? Json() : Json::parse(rest, nullptr, false);
    if (values.is_discarded() || !values.is_object()) {
        values = Json::object();
        values["document_type"] = rest;
        values["vendor_name"] = rest;
    }
    Json body = Json::object();
    body["industry"] = "Fuzz";
    body["incoming_dir"] = "./Incoming";
    Json fields = Json::object();
    for (const auto& [k, _] : values.items()) fields[k] = "x";
    if (fields.empty()) fields["document_type"] = "x";
    body["fields_to_extract"] = fields;
    body["folder_structure"] = tmpl;
    Schema s;
    if (!schema::parse(body, s)) {
        std::string folder = paths::renderFolder(s.folderStructure, values);
        size_t start = 0;
        bool first = true;
        while (!folder.empty() && start <= folder.size()) {
            size_t slash = folder.find('/', start);
            std::string seg = folder.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            checkSegment(seg);
            if (first && seg == paths::kManualReview) std::abort();
            first = false;
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
    }
    std::string name = paths::safeFileName(rest);
    checkSegment(name);
    if (name.size() < 4 || name.substr(name.size() - 4) != ".pdf") std::abort();
    return 0;
}
