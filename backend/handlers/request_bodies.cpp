#include "handlers/request_bodies.h"

#include "http/http_util.h"

std::optional<FileMetadataBody> fileMetadataBody(const httplib::Request& req, httplib::Response& res) {
    auto body = http::jsonObjectBody(req, res);
    if (!body) return std::nullopt;
    auto name = http::stringMember(*body, "filename", res);
    if (!name) return std::nullopt;
    if (!body->contains("metadata") || !(*body)["metadata"].is_object()) {
        http::sendError(res, 422, "'metadata' is required and must be an object.");
        return std::nullopt;
    }
    return FileMetadataBody{*name, std::move((*body)["metadata"])};
}

bool plainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
           name.find('\0') == std::string::npos;
}
